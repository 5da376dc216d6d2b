#' A browser app for the WBGT of a reading or of a station file
#'
#' Starts a web page, served from this R session, for people who do not
#' write R: a safety officer with a hand-held reading, a coach before
#' practice, a nurse with the airport station's file.
#'
#' The page has two parts:
#' \describe{
#'   \item{One reading}{a form for the date, time and time zone (by default
#'     the browser's), the site (latitude, longitude and elevation), the sun
#'     (a measured irradiance, the cloud cover in oktas, or shade/indoors),
#'     the air temperature, the relative humidity or the dew point, and the
#'     wind speed with the height it was measured at, each with its unit.
#'     It shows the WBGT and its parts as [wbgt()] computes them, the
#'     heat-stress category in its colour under the chosen scheme
#'     ([heat_stress_category()]) and the work/rest advice of
#'     [heat_stress_guidance()] for the chosen workload, acclimatisation and
#'     clothing. A pressure left empty is taken from the elevation by the
#'     standard atmosphere (1013.25 hPa at sea level,
#'     `1013.25 * (1 - 0.0065 * h / 288.15)^5.25588`). Shade or indoors is
#'     computed with no solar irradiance at all, which assumes that no
#'     sunlight reaches the place, directly or reflected, and that no hot
#'     surface (a furnace, a sunlit roof) radiates onto it.}
#'   \item{A station file}{a CSV file of observations, one row per time, up
#'     to `app_upload_mb` MB. Its columns are mapped to the quantities by
#'     their names and the units the names end in (`air_temperature_f`,
#'     `wind_speed_mph`, `pressure_inhg`, `solar_w_m2`, ...); every mapping
#'     and unit can be changed on the page, as can the time zone of times
#'     written without an offset, the averaging interval, the site and the
#'     wind height. It shows the results, their [summary()], their
#'     [plot()], the guidance per hour and offers the results as a CSV
#'     file (numbers with 17 significant digits, which read back as the
#'     same doubles; missing values empty). Rows that fail give their message in the file's column names.
#'     The included [greensboro] year is there as an example.}
#' }
#' Errors are shown on the page as the package's messages. Every file the
#' page uses (Bootstrap, its scripts) is served by the app itself: the page
#' works without an internet connection.
#'
#' The app needs the suggested packages shiny and bslib.
#'
#' @param port The port to listen on (on 127.0.0.1); `NULL` for a free one.
#' @param launch.browser Open the page in the browser?
#' @return Nothing; it runs until the app is stopped (Ctrl+C or Esc).
#' @seealso [wbgt()], [heat_stress_guidance()].
#' @export
#' @examples
#' if (interactive()) run_app()
run_app <- function(port = NULL, launch.browser = interactive()) {
  call <- sys.call()
  missing_packages <- app_packages[!vapply(app_packages, requireNamespace, NA,
                                           quietly = TRUE)]
  if (length(missing_packages) > 0) {
    abort(sprintf("The app needs the %s %s: install %s.",
                  ngettext(length(missing_packages), "package", "packages"),
                  paste(missing_packages, collapse = " and "),
                  ngettext(length(missing_packages), "it", "them")),
          call, class = "tarnu_error_dependency")
  }
  old <- options(shiny.maxRequestSize = app_upload_mb * 1024^2)
  on.exit(options(old), add = TRUE)
  shiny::runApp(shiny::shinyApp(app_ui(), app_server), port = port,
                host = "127.0.0.1", launch.browser = launch.browser)
}

# The packages the app needs beyond the package's own.
app_packages <- c("shiny", "bslib")

# The largest station file the page takes, MB.
app_upload_mb <- 30

# The page: a navigation bar with the reading, the station file and a
# short note on what is computed.
app_ui <- function() {
  bslib::page_navbar(
    title = "WBGT",
    theme = bslib::bs_theme(version = 5),
    lang = "en",
    header = shiny::tags$head(
      shiny::tags$meta(name = "viewport", content = "width=device-width, initial-scale=1"),
      shiny::tags$style(app_css),
      shiny::tags$script(app_js)
    ),
    bslib::nav("One reading", reading_ui("reading")),
    bslib::nav("Station file", file_ui("file"))
  )
}

app_server <- function(input, output, session) {
  reading_server("reading")
  file_server("file")
}

# Styles: the category badge, and tables that scroll sideways on a narrow
# screen.
app_css <- "
.category { display: inline-block; padding: .25em .6em; border-radius: .3em;
  border: 1px solid #888; font-weight: 600; }
.wbgt-value { font-size: 2.4rem; font-weight: 700; }
.table-scroll, pre { overflow-x: auto; max-width: 100%; }
pre.advice { white-space: pre-wrap; }
.table-scroll td { white-space: nowrap; }
.app-error { color: #a4161a; font-weight: 600; white-space: pre-wrap; }
.app-warning { color: #7a4b00; white-space: pre-wrap; }
"

# The browser's time zone, sent once the session is connected: the default
# of the time-zone pickers.
app_js <- "
$(document).on('shiny:connected', function() {
  var tz = Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  Shiny.setInputValue('browser_tz', tz);
});
"

# Sets the picker "tz" of a module to the browser's time zone once it is
# known.
follow_browser_tz <- function(session) {
  root <- session$rootScope()
  shiny::observeEvent(root$input$browser_tz, {
    tz <- root$input$browser_tz
    if (tz %in% OlsonNames()) shiny::updateSelectInput(session, "tz", selected = tz)
  }, once = TRUE)
}

# The time zones the pickers offer: R's, with UTC first.
app_time_zones <- function() c("UTC", setdiff(sort(OlsonNames()), "UTC"))

# Pressure (hPa) at an elevation (m) in the standard atmosphere: 1013.25 hPa
# and 288.15 K at sea level, a lapse rate of 6.5 K/km.
standard_pressure <- function(elevation_m) {
  1013.25 * (1 - 0.0065 * elevation_m / 288.15)^5.25588
}

# Runs `expr`, collecting its warnings: list(value, error, warnings), with
# the conditions' messages; `value` is NULL after an error.
collect_conditions <- function(expr) {
  warnings <- character()
  value <- tryCatch(
    withCallingHandlers(expr, warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }),
    error = function(e) structure(conditionMessage(e), class = "app_error")
  )
  if (inherits(value, "app_error")) {
    return(list(value = NULL, error = unclass(value), warnings = warnings))
  }
  list(value = value, error = NULL, warnings = warnings)
}

# The messages of collect_conditions() as page elements.
condition_tags <- function(x) {
  shiny::tagList(
    if (!is.null(x$error)) shiny::div(class = "app-error", role = "alert", x$error),
    lapply(x$warnings, function(w) shiny::div(class = "app-warning", w))
  )
}

# A category of `scheme` (a factor of length 1, as heat_stress_category()
# gives it) as a badge in the scheme's colour, with dark or light text.
category_badge <- function(category, scheme) {
  if (is.na(category)) return(shiny::span(class = "category", "no category"))
  colour <- heat_stress_schemes[[scheme]]$colours[as.integer(category)]
  rgb <- grDevices::col2rgb(colour)
  light <- sum(c(0.299, 0.587, 0.114) * rgb) > 150
  shiny::span(class = "category",
              style = sprintf("background:%s;color:%s", colour,
                              if (light) "#000" else "#fff"),
              as.character(category))
}

# The pickers of the heat-stress scheme and of the person the guidance is
# for, under the namespace `ns`.
guidance_inputs <- function(ns) {
  shiny::tagList(
    picker(ns("scheme"), "Category scheme",
                       stats::setNames(names(heat_stress_schemes),
                                       vapply(heat_stress_schemes, `[[`, "", "title"))),
    picker(ns("workload"), "Workload", names(workload_rates),
                       selected = "moderate"),
    shiny::checkboxInput(ns("acclimatized"), "Acclimatised to the heat", TRUE),
    picker(ns("clothing"), "Clothing", names(clothing_adjustments))
  )
}

# The NIOSH guidance for the result `w` with the choices of guidance_inputs().
app_guidance <- function(w, input) {
  heat_stress_guidance(w, input$workload, acclimatized = isTRUE(input$acclimatized),
                       clothing = input$clothing, scheme = input$scheme)
}

# A drop-down list: the browser's own, which keyboards, screen readers and
# phones know.
picker <- function(...) shiny::selectInput(..., selectize = FALSE)
