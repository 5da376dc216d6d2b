# Warnings for the common unit mistakes of weather data.

warn_unit_mistakes <- function(pressure, humidity, humidity_name,
                               air_temperature, solar, call) {
  finite <- function(x) x[is.finite(x)]
  p <- finite(pressure)
  if (length(p) > 0 && (min(p) < 300 || max(p) > 1100)) {
    outside <- p[p < 300 | p > 1100]
    warn(sprintf(paste0("`pressure` has %s outside 300 to 1100 hPa ",
                        "(e.g. %s): pressure must be in hPa; was it given ",
                        "in kPa or Pa?"),
                 count_of(length(outside), "value"),
                 format(outside[1])), call, "tarnu_warning_units")
  }
  if (humidity_name == "relative_humidity") {
    h <- finite(humidity)
    if (length(h) > 0 && max(h) <= 1) {
      warn(paste0("`relative_humidity` is never above 1: it must be in ",
                  "percent (0 to 100); was it given as a fraction?"), call,
           "tarnu_warning_units")
    }
  }
  temperatures <- list(air_temperature = air_temperature)
  if (humidity_name == "dew_point") temperatures$dew_point <- humidity
  for (name in names(temperatures)) {
    t <- finite(temperatures[[name]])
    if (length(t) > 0 && max(t) > 60) {
      warn(sprintf(paste0("`%s` has values above 60 \u00b0C (up to %s): it ",
                          "must be in \u00b0C; was it given in kelvin or ",
                          "\u00b0F?"), name, format(max(t))), call, "tarnu_warning_units")
    }
  }
  s <- finite(solar)
  if (length(s) > 0 && max(s) > 1500) {
    warn(sprintf(paste0("`solar` has values above 1500 W/m\u00b2 (up to %s): ",
                        "it must be an irradiance in W/m\u00b2; was an energy ",
                        "sum (J/m\u00b2 or Wh/m\u00b2) given?"),
                 format(max(s))), call, "tarnu_warning_units")
  }
}

