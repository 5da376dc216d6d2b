# The app's station file: its columns mapped to the quantities, the rows
# computed through the observation pipeline under the file's column names,
# and what the page shows of them.

# The quantities a station file can hold, with the kind of unit each is
# given in (see unit_kinds; "cloud" for the cover, NA for none).
file_quantities <- function() {
  c(time = NA, latitude = NA, longitude = NA, quantity_kinds,
    humidity_kinds[c("relative_humidity", "dew_point")], cloud_cover = "cloud")
}

# The units of a kind, as the unit pickers offer them.
kind_units <- function(kind) {
  if (kind == "cloud") names(cloud_cover_units) else names(unit_kinds[[kind]]$units)
}

# The unit a column-name ending names among the units of `kind` ("f",
# "m_s", "inhg", "w_m2"); NA when it names none.
ending_unit <- function(suffix, kind) {
  if (kind == "cloud") {
    found <- match(tolower(suffix), names(cloud_cover_units))
    return(names(cloud_cover_units)[found])
  }
  unit <- match_unit(suffix, kind)
  if (is.na(unit)) unit <- match_unit(gsub("_", "/", suffix), kind)
  unit
}

# The columns of a file guessed for each quantity, by name: a column named
# as the quantity (the argument of wbgt()), or as the quantity followed by
# "_" and a unit of its kind ("air_temperature_f", "wind_speed_mph",
# "latitude_deg_north"). A list by quantity of list(column, unit), column
# "" when none fits, unit the guessed one or the first of the kind.
guess_mapping <- function(columns) {
  lower <- tolower(columns)
  lapply(stats::setNames(nm = names(file_quantities())), function(q) {
    kind <- file_quantities()[[q]]
    for (i in seq_along(columns)) {
      exact <- lower[i] == q
      prefixed <- startsWith(lower[i], paste0(q, "_"))
      if (!exact && !prefixed) next
      if (is.na(kind)) return(list(column = columns[i], unit = NA_character_))
      unit <- if (exact) kind_units(kind)[1] else
        ending_unit(substring(lower[i], nchar(q) + 2), kind)
      if (!is.na(unit)) return(list(column = columns[i], unit = unit))
    }
    list(column = "", unit = if (is.na(kind)) NA_character_ else kind_units(kind)[1])
  })
}

# The instants of the times of a file: ISO 8601 with an offset ("Z",
# "+05:30", "-0500") or without one, read in `tz`; NA where unreadable.
parse_file_times <- function(x, tz) {
  x <- trimws(as.character(x))
  offset <- regmatches(x, regexpr("(Z|[+-][0-9]{2}:?[0-9]{2})$", x))
  has_offset <- grepl("(Z|[+-][0-9]{2}:?[0-9]{2})$", x)
  clock <- sub("(Z|[+-][0-9]{2}:?[0-9]{2})$", "", x)
  clock <- sub("T", " ", clock, fixed = TRUE)
  out <- rep(as.POSIXct(NA, tz = "UTC"), length(x))
  formats <- c("%Y-%m-%d %H:%M:%OS", "%Y-%m-%d %H:%M", "%Y/%m/%d %H:%M:%OS", "%Y/%m/%d %H:%M")
  seconds <- rep(NA_real_, length(x))
  for (f in formats) {
    todo <- is.na(seconds)
    if (!any(todo)) break
    local <- !has_offset[todo]
    s <- numeric(sum(todo))
    s[local] <- as.numeric(as.POSIXct(clock[todo][local], tz = tz, format = f))
    s[!local] <- as.numeric(as.POSIXct(clock[todo][!local], tz = "UTC", format = f))
    seconds[todo] <- s
  }
  if (any(has_offset)) {
    o <- sub(":", "", offset)
    minutes <- ifelse(o == "Z", 0, (as.integer(substr(o, 2, 3)) * 60 + as.integer(substr(o, 4, 5))) *
                        ifelse(substr(o, 1, 1) == "-", -1, 1))
    seconds[has_offset] <- seconds[has_offset] - minutes * 60
  }
  .POSIXct(seconds, tz = tz)
}

# Reads a station file: a data frame of its columns as text and numbers,
# or an error (class tarnu_error_io) saying why it cannot be used.
read_station_file <- function(path, name = basename(path)) {
  data <- tryCatch(
    utils::read.csv(path, check.names = FALSE, stringsAsFactors = FALSE,
                    strip.white = TRUE, na.strings = c("", "NA")),
    error = function(e) abort_io("Cannot read the file", name, conditionMessage(e)),
    warning = function(w) abort_io("Cannot read the file", name, conditionMessage(w)))
  if (nrow(data) == 0 || ncol(data) < 2) {
    abort_io("Cannot use the file", name,
             "it needs a header line and at least one row of two or more columns, separated by commas")
  }
  data
}

# The WBGT of the rows of `data` under the mapping `m` (as guess_mapping()
# gives it, edited) and the page's settings `s` (tz, latitude, longitude,
# elevation, wind_height, averaging): a wbgt() result whose messages name
# the file's columns.
station_wbgt <- function(data, m, s) {
  column <- function(q) if (nzchar(m[[q]]$column)) data[[m[[q]]$column]]
  numeric_column <- function(q) {
    x <- column(q)
    if (!is.null(x) && !is.numeric(x) && !all(is.na(x))) {
      abort(sprintf("The column `%s` (%s) must hold numbers.", m[[q]]$column,
                    gsub("_", " ", q)), argument = m[[q]]$column)
    }
    if (is.null(x)) x else as.double(x)
  }
  required <- c("time", "air_temperature", "wind_speed")
  for (q in required) {
    if (is.null(column(q))) abort(sprintf("Choose the column of %s.", gsub("_", " ", q)),
                                  argument = q)
  }
  humidity <- c("relative_humidity", "dew_point")[!vapply(
    c("relative_humidity", "dew_point"), function(q) is.null(column(q)), NA)]
  if (length(humidity) != 1) {
    abort("Choose the column of either the relative humidity or the dew point.",
          argument = "relative_humidity")
  }
  sun <- c("solar", "cloud_cover")[!vapply(c("solar", "cloud_cover"),
                                            function(q) is.null(column(q)), NA)]
  if (length(sun) != 1) {
    abort("Choose the column of either the irradiance or the cloud cover.",
          argument = "solar")
  }
  time <- parse_file_times(column("time"), s$tz)
  n <- nrow(data)
  # a site field left empty is a missing value: the rows fail, naming it
  site <- function(q) {
    if (!is.null(column(q))) return(numeric_column(q))
    v <- as.double(s[[q]])
    rep(if (length(v) == 1) v else NA_real_, n)
  }
  values <- list(time = as.numeric(time), latitude = site("latitude"),
                 longitude = site("longitude"), solar = numeric_column(sun),
                 pressure = numeric_column("pressure"),
                 air_temperature = numeric_column("air_temperature"),
                 humidity = numeric_column(humidity), wind_speed = numeric_column("wind_speed"),
                 wind_height = as.double(s$wind_height), urban = 0,
                 averaging_minutes = as.double(s$averaging),
                 vertical_temperature_difference = 0)
  units <- list(air_temperature = m$air_temperature$unit, wind_speed = m$wind_speed$unit,
                vertical_temperature_difference = m$air_temperature$unit)
  if (sun == "solar") units$solar <- m$solar$unit
  if (humidity == "dew_point") units$humidity <- m$dew_point$unit
  if (is.null(values$pressure)) {
    values$pressure <- standard_pressure(as.double(s$elevation))
  } else {
    units$pressure <- m$pressure$unit
  }
  if (sun == "cloud_cover") {
    values$solar <- cloud_estimate(values$time, values$latitude, values$longitude,
                                   values$averaging_minutes, values$solar,
                                   m$cloud_cover$unit, NULL, unplaced = 0,
                                   name = m$cloud_cover$column)
  }
  names <- argument_names(humidity)
  for (q in intersect(names(file_quantities()), names(names))) {
    if (!is.null(column(q))) names[[q]] <- m[[q]]$column
  }
  names[[humidity]] <- names[["humidity"]] <- m[[humidity]]$column
  if (sun == "cloud_cover") names[["solar"]] <- m$cloud_cover$column
  names[c(calendar_fields, "time")] <- m$time$column
  fix <- function(quantity, unit) {
    if (quantity == "humidity" && unit == "1") return("give it in percent")
    kind <- if (quantity == "humidity") "temperature" else quantity_kinds[[quantity]]
    sprintf("choose %s as the unit of `%s`", unit_label(unit, kind), names[[quantity]])
  }
  obs <- observations(values, n, units, humidity, names, fix = fix,
                      shared = identical(units$humidity, units$air_temperature))
  res <- run_observations(obs, chunk_size = 1e5)
  obs$values$time <- NULL
  notes <- attr(res, "notes")
  without_peak_warning(report_notes(notes, obs, n, NULL,
                                    hint = "see the failed rows on the page"),
                       sun == "cloud_cover")
  out <- new_wbgt_result(res, row_messages(res$cause, obs, notes),
                         result_keys(NULL, time, values$latitude,
                                     wrap_longitude(values$longitude)),
                         values$air_temperature, input_unit = units$air_temperature,
                         unit = units$air_temperature)
  if (sun == "cloud_cover") out <- with_estimated_solar(out, values$solar)
  out
}

# The included Greensboro year as a station file would give it: times as
# local standard time, columns named with their units.
example_station <- function() {
  g <- tarnu::greensboro
  data.frame(time = format(g$time, "%Y-%m-%d %H:%M"), solar_w_m2 = g$ghi_w_m2,
             air_temperature_c = g$air_temperature_c, dew_point_c = g$dew_point_c,
             wind_speed_m_s = g$wind_speed_m_s, pressure_hpa = g$pressure_hpa,
             check.names = FALSE)
}
example_site <- list(name = "greensboro.csv", tz = "Etc/GMT+5", latitude = 36.1,
                     longitude = -79.95, elevation = 273)

# The page of the station file.
file_ui <- function(id) {
  ns <- shiny::NS(id)
  shiny::tagList(bslib::layout_column_wrap(
    width = "320px",
    bslib::card(
      bslib::card_header("Station file"),
      shiny::fileInput(ns("upload"), sprintf("CSV file (up to %d MB)", app_upload_mb),
                       accept = c(".csv", "text/csv")),
      shiny::p("One row per time; a header line names the columns. Columns named",
               "as the quantities with their unit (air_temperature_f, wind_speed_mph,",
               "pressure_inhg, solar_w_m2, dew_point_c, ...) are mapped on their own."),
      shiny::actionButton(ns("example"), "Use the Greensboro example year"),
      shiny::uiOutput(ns("file_message")),
      picker(ns("tz"), "Time zone of times without an offset",
                         app_time_zones()),
      shiny::numericInput(ns("averaging"), "Averaging interval (minutes)", 60, min = 1),
      shiny::numericInput(ns("latitude"), "Latitude (without a column)", 36.1),
      shiny::numericInput(ns("longitude"), "Longitude (without a column)", -79.95),
      shiny::numericInput(ns("elevation"),
                          "Elevation (m; gives the pressure by the standard atmosphere without a column)", 0),
      shiny::numericInput(ns("wind_height"), "Height of the wind measurement (m)", 10)
    ),
    bslib::card(
      bslib::card_header("Columns"),
      shiny::uiOutput(ns("mapping")),
      guidance_inputs(ns),
      shiny::actionButton(ns("compute"), "Compute", class = "btn-primary")
    )),
    bslib::card(
      bslib::card_header("Results"),
      shiny::div(`aria-live` = "polite", shiny::uiOutput(ns("results"))),
      shiny::downloadButton(ns("download"), "Download the results (CSV)")
    ),
    bslib::card(bslib::card_header("Plot"),
                shiny::plotOutput(ns("plot"), height = "360px"))
  )
}

file_server <- function(id) {
  shiny::moduleServer(id, function(input, output, session) {
    state <- shiny::reactiveValues(data = NULL, name = NULL, message = NULL)
    follow_browser_tz(session)
    shiny::observeEvent(input$upload, {
      read <- collect_conditions(read_station_file(input$upload$datapath, input$upload$name))
      state$data <- read$value
      state$name <- input$upload$name
      state$message <- read
    })
    shiny::observeEvent(input$example, {
      state$data <- example_station()
      state$name <- example_site$name
      state$message <- NULL
      for (f in c("latitude", "longitude", "elevation")) {
        shiny::updateNumericInput(session, f, value = example_site[[f]])
      }
      shiny::updateSelectInput(session, "tz", selected = example_site$tz)
    })
    output$file_message <- shiny::renderUI({
      m <- state$message
      if (is.null(m)) return(NULL)
      if (!is.null(state$data)) {
        return(shiny::tagList(condition_tags(m), shiny::p(sprintf(
          "%s: %s, %s.", state$name, count_of(nrow(state$data), "row"),
          count_of(ncol(state$data), "column")))))
      }
      condition_tags(m)
    })
    output$mapping <- shiny::renderUI({
      if (is.null(state$data)) return(shiny::p("Upload a file first."))
      mapping_inputs(session$ns, names(state$data), guess_mapping(names(state$data)))
    })
    result <- shiny::eventReactive(input$compute, {
      shiny::req(state$data)
      m <- lapply(stats::setNames(nm = names(file_quantities())), function(q) {
        list(column = input[[paste0("col_", q)]] %||% "",
             unit = input[[paste0("unit_", q)]] %||% NA_character_)
      })
      collect_conditions({
        w <- station_wbgt(state$data, m, shiny::reactiveValuesToList(input))
        list(w = w, guidance = if (any(w$status == 0L)) app_guidance(w, input))
      })
    })
    output$results <- shiny::renderUI({
      r <- result()
      shiny::tagList(condition_tags(r), if (!is.null(r$value)) results_tags(r$value, input))
    })
    output$plot <- shiny::renderPlot({
      r <- result()
      shiny::req(r$value, any(r$value$w$status == 0L))
      plot(r$value$w, scheme = input$scheme)
    })
    output$download <- shiny::downloadHandler(
      filename = function() sub("(\\.csv)?$", "-wbgt.csv", state$name %||% "results"),
      content = function(file) {
        r <- result()
        shiny::req(r$value)
        write_results_csv(r$value$w, file)
      }
    )
  })
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The pickers of the column and unit of each quantity, preset to `guess`.
mapping_inputs <- function(ns, columns, guess) {
  choices <- c("(none)" = "", columns)
  lapply(names(file_quantities()), function(q) {
    kind <- file_quantities()[[q]]
    shiny::div(class = "row g-2",
      shiny::div(class = if (is.na(kind)) "col-12" else "col-7",
                 picker(ns(paste0("col_", q)), gsub("_", " ", q), choices,
                                    selected = guess[[q]]$column)),
      if (!is.na(kind)) shiny::div(class = "col-5",
        picker(ns(paste0("unit_", q)), paste("unit of", gsub("_", " ", q)),
                           kind_units(kind), selected = guess[[q]]$unit)))
  })
}

# The result as a table for the page and the download: times in ISO 8601
# with their offset.
results_frame <- function(w) {
  d <- as.data.frame(w)
  d$time <- format(d$time, "%Y-%m-%dT%H:%M:%S%z")
  d
}

# Writes the rows of a computed file (a wbgt() result `w`) to `file` as
# the page shows them, in CSV (numbers with 17 significant digits, missing
# values empty): under a temporary name in the same folder first, renamed
# into place once it holds every byte. Errors of class tarnu_error_io.
write_results_csv <- function(w, file) {
  bytes <- csv_bytes(results_frame(w), eol = "\n")
  write_whole(file, function(tmp) writeBin(bytes, tmp), length(bytes))
}

# The page's view of a computed file `r` (list(w, guidance)): the count of
# failed rows, the failed rows with their messages, the first rows, the
# summary and the guidance per hour.
results_tags <- function(r, input, shown = 24L) {
  w <- r$w
  failed <- which(w$status != 0L)
  d <- results_frame(w)
  table <- function(x, id) {
    shiny::div(class = "table-scroll", id = id, html_table(x))
  }
  shiny::tagList(
    shiny::p(id = "failed-count", `data-failed` = length(failed),
             sprintf("%s computed, %s failed.", count_of(nrow(w) - length(failed), "row"),
                     count_of(length(failed), "row"))),
    if (length(failed) > 0) shiny::tagList(
      shiny::h6("Failed rows"),
      table(data.frame(row = failed, time = d$time[failed],
                       message = w$status_message[failed])[seq_len(min(length(failed), 50)), ],
            "failed-rows")),
    shiny::h6(sprintf("First %d rows", min(shown, nrow(d)))),
    table(utils::head(d, shown), "result-rows"),
    shiny::h6("Summary"),
    shiny::tags$pre(paste(utils::capture.output(print(summary(w, scheme = input$scheme))),
                          collapse = "\n")),
    if (!is.null(r$guidance)) shiny::tagList(
      shiny::h6("Guidance per hour"),
      shiny::tags$pre(paste(utils::capture.output(print(r$guidance, n = shown)),
                            collapse = "\n")))
  )
}

# A data frame as an HTML table (the values escaped by the tags).
html_table <- function(x) {
  text <- format(x, digits = 6)
  cells <- function(values, tag) lapply(values, tag)
  shiny::tags$table(
    class = "table table-sm",
    shiny::tags$thead(shiny::tags$tr(cells(names(x), shiny::tags$th))),
    shiny::tags$tbody(lapply(seq_len(nrow(text)), function(i) {
      shiny::tags$tr(cells(unlist(text[i, ], use.names = FALSE), shiny::tags$td))
    }))
  )
}
