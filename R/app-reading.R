# The app's form for one reading: its inputs, the call of wbgt() they make
# and what the page shows of the result.

# The units the form offers for each kind, as wbgt() names them, labelled
# as messages label them.
form_units <- function(kind) {
  units <- names(unit_kinds[[kind]]$units)
  units <- switch(kind, temperature = c("C", "F"), pressure = c("hPa", "inHg", "kPa"),
                  units)
  stats::setNames(units, vapply(units, unit_label, "", kind))
}

# The form: ids under the namespace `id`.
reading_ui <- function(id) {
  ns <- shiny::NS(id)
  number <- function(name, label, value = NA, ...) {
    shiny::numericInput(ns(name), label, value, ...)
  }
  with_unit <- function(name, label, value, kind) {
    shiny::div(class = "row g-2",
               shiny::div(class = "col-7", number(name, label, value)),
               shiny::div(class = "col-5",
                          picker(ns(paste0(name, "_unit")), "Unit",
                                             form_units(kind))))
  }
  bslib::layout_column_wrap(
    width = "300px",
    bslib::card(
      bslib::card_header("When and where"),
      shiny::textInput(ns("date"), "Date (YYYY-MM-DD)", format(Sys.Date())),
      shiny::textInput(ns("time"), "Time (HH:MM, the end of the averaging interval)", "12:00"),
      picker(ns("tz"), "Time zone", app_time_zones()),
      number("latitude", "Latitude (degrees north)", 36.1, min = -90, max = 90),
      number("longitude", "Longitude (degrees east)", -79.95, min = -180, max = 360),
      number("elevation", "Elevation (m)", 0)
    ),
    bslib::card(
      bslib::card_header("Weather"),
      shiny::radioButtons(ns("sun"), "Sun",
                          c("Measured irradiance" = "solar", "Cloud cover" = "cloud",
                            "Shade or indoors" = "shade")),
      shiny::conditionalPanel("input.sun == 'solar'", ns = ns,
                              number("solar", "Global irradiance (W/m\u00b2)", 800, min = 0)),
      shiny::conditionalPanel("input.sun == 'cloud'", ns = ns,
                              number("cloud", "Cloud cover (oktas, 0 = clear to 8 = overcast)",
                                     2, min = 0, max = 8, step = 1)),
      shiny::conditionalPanel("input.sun == 'shade'", ns = ns, shiny::p(
        "Computed with no sunlight at all: this assumes no direct or reflected",
        "sun reaches the place and no hot surface radiates onto it.")),
      number("averaging", "Averaging interval (minutes)", 10, min = 1, max = 1440),
      with_unit("air_temperature", "Air temperature", 30, "temperature"),
      shiny::radioButtons(ns("humidity"), "Humidity as",
                          c("Relative humidity (%)" = "relative_humidity",
                            "Dew point (in the air temperature's unit)" = "dew_point"),
                          inline = TRUE),
      number("humidity_value", "Humidity", 50),
      with_unit("wind_speed", "Wind speed", 2, "wind"),
      number("wind_height", "Height of the wind measurement (m)", 10, min = 0.1),
      with_unit("pressure", "Pressure (empty: from the elevation)", NA, "pressure"),
      shiny::actionButton(ns("compute"), "Compute", class = "btn-primary")
    ),
    bslib::card(
      bslib::card_header("WBGT"),
      guidance_inputs(ns),
      shiny::div(`aria-live` = "polite", shiny::uiOutput(ns("result")))
    )
  )
}

reading_server <- function(id) {
  shiny::moduleServer(id, function(input, output, session) {
    follow_browser_tz(session)
    reading <- shiny::eventReactive(input$compute, {
      collect_conditions(reading_wbgt(shiny::reactiveValuesToList(input)))
    })
    output$result <- shiny::renderUI({
      r <- reading()
      shiny::tagList(condition_tags(r), if (!is.null(r$value)) reading_tags(r$value, input))
    })
  })
}

# The WBGT of the form's values `r` (a list of the inputs): a wbgt() result
# in the unit of the air temperature, with the attribute "pressure_note"
# when the pressure came from the elevation.
reading_wbgt <- function(r) {
  time <- reading_time(r$date, r$time, r$tz)
  pressure <- r$pressure
  note <- NULL
  if (is.null(pressure) || is.na(pressure)) {
    pressure <- standard_pressure(r$elevation)
    note <- sprintf("Pressure %.1f hPa, from the elevation of %s m by the standard atmosphere.",
                    pressure, format(r$elevation))
    r$pressure_unit <- "hPa"
  }
  args <- list(time = time, latitude = r$latitude, longitude = r$longitude,
               air_temperature = r$air_temperature, wind_speed = r$wind_speed,
               pressure = pressure, wind_height = r$wind_height,
               averaging_minutes = r$averaging, temperature_unit = r$air_temperature_unit,
               wind_unit = r$wind_speed_unit, pressure_unit = r$pressure_unit,
               output_unit = r$air_temperature_unit)
  args[[r$humidity]] <- r$humidity_value
  switch(r$sun, solar = args$solar <- r$solar, cloud = args$cloud_cover <- r$cloud,
         shade = args$solar <- 0)
  args <- lapply(args, function(x) if (is.null(x)) NA_real_ else x)
  structure(do.call(wbgt, args), pressure_note = note)
}

# The instant of a date "YYYY-MM-DD", a clock time "HH:MM" and a time zone;
# an error naming the field when it cannot be read.
reading_time <- function(date, time, tz) {
  if (is.null(tz) || !tz %in% OlsonNames()) {
    abort("Choose a time zone.", argument = "tz")
  }
  day <- if (is.character(date) && length(date) == 1) {
    as.Date(trimws(date), format = "%Y-%m-%d", optional = TRUE)
  }
  if (length(day) != 1 || is.na(day)) {
    abort(sprintf("The date must be written as YYYY-MM-DD (such as 2024-07-15), not \"%s\".",
                  paste(date, collapse = " ")), argument = "date")
  }
  if (!is.character(time) || !grepl("^ *[0-9]{1,2}:[0-9]{2} *$", time)) {
    abort(sprintf("The time must be written as HH:MM (such as 14:30), not \"%s\".", time),
          argument = "time")
  }
  clock <- sprintf("%05s", trimws(time))
  out <- as.POSIXct(paste(format(day), clock), tz = tz, format = "%Y-%m-%d %H:%M")
  # a clock time skipped by daylight saving time is moved by R: it does not
  # exist
  if (is.na(out) || format(out, "%H:%M") != sub(" ", "0", clock)) {
    abort(sprintf("%s %s does not exist in the time zone %s.", format(day),
                  trimws(time), tz), argument = "time")
  }
  out
}

# What the page shows of the result `w` of reading_wbgt(): the WBGT, the
# category in its colour, the parts, and the guidance in words.
reading_tags <- function(w, input) {
  unit <- result_unit(w)
  label <- temperature_suffixes[[unit]]
  value <- w[[result_column(w, "wbgt")]]
  if (w$status != 0L) {
    return(shiny::div(class = "app-error", role = "alert", w$status_message))
  }
  category <- heat_stress_category(w, input$scheme)
  parts <- c("globe_temperature", "natural_wet_bulb", "psychrometric_wet_bulb")
  shiny::tagList(
    shiny::div(class = "wbgt-value", id = "wbgt-value",
               `data-value` = format(value, digits = 17),
               sprintf("%.1f %s", value, label)),
    shiny::p(category_badge(category, input$scheme), " ",
             heat_stress_schemes[[input$scheme]]$title),
    shiny::tags$table(class = "table table-sm", shiny::tags$tbody(
      lapply(parts, function(p) shiny::tags$tr(
        shiny::tags$th(gsub("_", " ", p)),
        shiny::tags$td(sprintf("%.1f %s", w[[result_column(w, p)]], label)))),
      shiny::tags$tr(shiny::tags$th("wind speed at 2 m"),
                     shiny::tags$td(sprintf("%.1f m/s", w$estimated_wind_speed_m_s))),
      if (!is.null(w$estimated_solar_w_m2)) shiny::tags$tr(
        shiny::tags$th("estimated irradiance"),
        shiny::tags$td(sprintf("%.0f W/m\u00b2", w$estimated_solar_w_m2)))
    )),
    if (!is.null(attr(w, "pressure_note"))) shiny::p(attr(w, "pressure_note")),
    shiny::tags$pre(class = "advice",
                    paste(utils::capture.output(print(app_guidance(w, input))),
                          collapse = "\n"))
  )
}
