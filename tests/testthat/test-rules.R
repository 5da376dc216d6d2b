# The rules of the observation pipeline, through every front end: each case
# is one observation, given to wbgt(), to wbgt_table() (as the model's
# columns) and to wbgt_raster() (as a grid of one cell and one time step),
# with the status and the message each must give, in the names each front
# end's user knows.

# Madrid, a hot July afternoon (13:00 local, 11:00 UTC) unless a case says
# otherwise; values in the model's units.
madrid <- list(time = as.POSIXct("2024-07-15 11:00", tz = "UTC"), latitude = 40.4,
               longitude = -3.7, solar = 800, air_temperature = 31,
               relative_humidity = 35, wind_speed = 2.5, pressure = 950)

rule_cases <- list(
  list(name = "night irradiance", set = list(time = as.POSIXct("2024-07-15 00:00", tz = "UTC")),
       status = 5L,
       wbgt = "implausible input: solar is 800 W/m\u00b2 while the sun is below the horizon for the whole averaging interval (are the times in the right time zone?)",
       table = "implausible input: solar_w_m2 is 800 W/m\u00b2 while the sun is below the horizon for the whole averaging interval (are the times in the right time zone?)",
       raster = "ssrd while the sun is below the horizon"),
  list(name = "an energy sum as irradiance", set = list(solar = 3e6), status = 5L,
       wbgt = "implausible input: solar is 3e+06 W/m\u00b2, more than reaches the top of the atmosphere at that time and place (an energy sum given as an irradiance, or a wrong time?)",
       table = "implausible input: solar_w_m2 is 3e+06 W/m\u00b2, more than",
       raster = "ssrd more than reaches the top of the atmosphere"),
  list(name = "degrees F as C", set = list(air_temperature = 95), status = 5L,
       wbgt = "implausible input: air_temperature is 95 \u00b0C, outside -90 to 60 \u00b0C (it looks like \u00b0F; set `temperature_unit = \"F\"`)",
       table = "implausible input: air_temperature_c is 95 \u00b0C, outside -90 to 60 \u00b0C (it looks like \u00b0F; convert `air_temperature_c` to \u00b0C)",
       raster = "t2m outside -90 to 60 \u00b0C", fix = "set `units = c(t2m = \"F\")`"),
  list(name = "kelvin as C", set = list(air_temperature = 304), status = 5L,
       wbgt = "implausible input: air_temperature is 304 \u00b0C, outside -90 to 60 \u00b0C (it looks like K; set `temperature_unit = \"K\"`)",
       table = "implausible input: air_temperature_c is 304 \u00b0C, outside",
       raster = "t2m outside -90 to 60 \u00b0C", fix = "set `units = c(t2m = \"K\")`"),
  list(name = "inHg as hPa", set = list(pressure = 28.1), status = 5L,
       wbgt = "implausible input: pressure is 28.1 hPa, outside 300 to 1100 hPa (it looks like inHg; set `pressure_unit = \"inHg\"`)",
       table = "implausible input: pressure_hpa is 28.1 hPa, outside 300 to 1100 hPa",
       raster = "sp outside 300 to 1100 hPa", fix = "set `units = c(sp = \"inHg\")`"),
  # hPa stated as Pa (the table has no unit to state: its row is plausible)
  list(name = "hPa labelled Pa", set = list(pressure = 950), units = list(pressure_unit = "Pa"),
       raster_units = c(sp = "Pa"), status = 5L, table_status = 0L,
       wbgt = "implausible input: pressure is 950 Pa, outside 300 to 1100 hPa (it looks like hPa; set `pressure_unit = \"hPa\"`)",
       table = "ok", raster = "sp outside 300 to 1100 hPa", fix = "set `units = c(sp = \"hPa\")`"),
  list(name = "km/h as m/s", set = list(wind_speed = 150), status = 5L,
       wbgt = "implausible input: wind_speed is 150 m/s, above 100 m/s (it looks like km/h; set `wind_unit = \"km/h\"`)",
       table = "implausible input: wind_speed_m_s is 150 m/s, above 100 m/s",
       raster = "above 100 m/s"),
  list(name = "NaN is missing", set = list(air_temperature = NaN), status = 1L,
       wbgt = "missing input: air_temperature", table = "missing input: air_temperature_c",
       raster = "missing input: t2m"),
  list(name = "NA is missing", set = list(relative_humidity = NA_real_), status = 1L,
       wbgt = "missing input: relative_humidity", table = "missing input: relative_humidity_percent",
       raster = "missing input: r2"),
  list(name = "night offset of a pyranometer", set = list(solar = -3), status = 0L,
       wbgt = "ok", table = "ok", raster = NULL),
  list(name = "irradiance far below 0", set = list(solar = -8), status = 2L,
       wbgt = "invalid input: solar must be finite and not below -5 W/m\u00b2 (values from -5 to 0 are taken as 0)",
       table = "invalid input: solar_w_m2 must be finite and not below -5 W/m\u00b2",
       raster = "invalid input: ssrd must be finite and not below -5"),
  list(name = "humidity far above saturation", set = list(relative_humidity = 120), status = 2L,
       wbgt = "invalid input: relative_humidity must be from 0 to 105 percent (values above 100 are taken as 100)",
       table = "invalid input: relative_humidity_percent must be from 0 to 105 percent",
       raster = "invalid input: r2 must be from 0 to 105 percent")
)

# The observation of a case as each front end takes it.
case_values <- function(case) utils::modifyList(madrid, case$set)

via_wbgt <- function(v, units = list()) {
  do.call(wbgt, c(v, wind_height = 10, averaging_minutes = 60, units))
}

via_table <- function(v) {
  t <- as.POSIXlt(v$time, tz = "UTC")
  wbgt_table(data.frame(
    year = t$year + 1900, month = t$mon + 1, day = t$mday, hour = t$hour,
    minute = t$min, gmt_offset_hours = 0, averaging_minutes = 60, urban = 0,
    latitude_deg_north = v$latitude, longitude_deg_east = v$longitude,
    solar_w_m2 = v$solar, pressure_hpa = v$pressure,
    air_temperature_c = v$air_temperature,
    relative_humidity_percent = v$relative_humidity, wind_speed_m_s = v$wind_speed,
    wind_height_m = 10, vertical_temperature_difference_c = 0))
}

# A grid of one cell centred on the site, one time step; the variables in
# the model's units, stated as a reanalysis file states them.
via_raster <- function(v, units = NULL) {
  cell <- function(value, unit) {
    r <- terra::rast(nrows = 1, ncols = 1, xmin = v$longitude - 0.125,
                     xmax = v$longitude + 0.125, ymin = v$latitude - 0.125,
                     ymax = v$latitude + 0.125, crs = "EPSG:4326")
    terra::values(r) <- value
    terra::units(r) <- unit
    r
  }
  stated <- c(t2m = "degC", r2 = "%", si10 = "m s-1", ssrd = "W m-2", sp = "hPa")
  stated[names(units)] <- units
  grids <- list(t2m = cell(v$air_temperature, stated[["t2m"]]), r2 = cell(v$relative_humidity, "%"),
                si10 = cell(v$wind_speed, "m s-1"), ssrd = cell(v$solar, "W m-2"),
                sp = cell(v$pressure, stated[["sp"]]))
  wbgt_raster(grids, air_temperature = "t2m", relative_humidity = "r2",
              wind_speed = "si10", solar = "ssrd", pressure = "sp", time = v$time,
              wind_height = 10, averaging_minutes = 60, outputs = c("status", "wbgt_c"))
}

# The value of an expression and the conditions of class tarnu_warning it
# signalled (muffled).
with_warnings <- function(expr) {
  got <- list()
  value <- withCallingHandlers(expr, tarnu_warning = function(w) {
    got[[length(got) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = got)
}

test_that("every front end applies the same rules, in its user's names", {
  for (case in rule_cases) {
    v <- case_values(case)
    w <- with_warnings(via_wbgt(v, case$units))$value
    expect_identical(w$status, case$status, label = paste("wbgt:", case$name))
    expect_identical(w$status_message, case$wbgt, label = paste("wbgt:", case$name))
    t <- with_warnings(via_table(v))$value
    table_status <- if (is.null(case$table_status)) case$status else case$table_status
    expect_identical(t$status, table_status, label = paste("table:", case$name))
    expect_true(startsWith(t$status_message, case$table), label = paste("table:", case$name))
    # the same results (or the same failure) from the two front ends
    if (table_status == case$status) expect_identical(w$wbgt_c, t$wbgt_c, label = case$name)
  }
})

test_that("the grid front end applies the same rules, in the names of its variables", {
  skip_if_not_installed("terra")
  for (case in rule_cases) {
    v <- case_values(case)
    got <- with_warnings(via_raster(v, case$raster_units))
    expect_identical(as.integer(terra::values(got$value$status))[1], case$status,
                     label = paste("raster:", case$name))
    expect_identical(as.vector(terra::values(got$value$wbgt_c)),
                     with_warnings(via_wbgt(v, case$units))$value$wbgt_c,
                     label = paste("raster:", case$name))
    messages <- vapply(got$warnings, conditionMessage, "")
    if (!is.null(case$raster)) {
      expect_true(any(grepl(case$raster, messages, fixed = TRUE)),
                  label = paste("raster:", case$name))
    }
    if (!is.null(case$fix)) {
      units <- Filter(function(w) inherits(w, "tarnu_warning_units"), got$warnings)
      expect_identical(units[[1]]$fix, case$fix, label = paste("raster:", case$name))
    }
  }
})

test_that("compute = the usual statuses; the unit warnings stay", {
  v <- case_values(rule_cases[[1]])
  got <- with_warnings(do.call(wbgt, c(v, wind_height = 10, averaging_minutes = 60,
                                       implausible = "compute")))
  expect_identical(got$value$status, 0L)
  expect_true(any(vapply(got$warnings, inherits, NA, "tarnu_warning_time_zone")))
})

test_that("unit strings are matched in any case and in the spellings of metadata", {
  base <- via_wbgt(madrid)
  spellings <- list(
    list(temperature_unit = "f", air_temperature = 31 * 9 / 5 + 32),
    list(temperature_unit = "Fahrenheit", air_temperature = 31 * 9 / 5 + 32),
    list(temperature_unit = "deg_C"), list(temperature_unit = "DEGC"),
    list(wind_unit = "MPH", wind_speed = 2.5 / 0.44704),
    list(wind_unit = "km/hr", wind_speed = 9), list(wind_unit = "m s-1"),
    list(wind_unit = "m s**-1"), list(wind_unit = "KT", wind_speed = 2.5 * 3600 / 1852),
    list(pressure_unit = "inhg", pressure = 950 / 33.86388640341),
    list(pressure_unit = "mbar"), list(pressure_unit = "PA", pressure = 95000)
  )
  for (s in spellings) {
    got <- do.call(wbgt, utils::modifyList(c(madrid, wind_height = 10, averaging_minutes = 60), s))
    expect_equal(got$wbgt_c, base$wbgt_c, tolerance = 1e-6, label = s[[1]])
  }
  err <- expect_error(do.call(wbgt, c(madrid, wind_height = 10, averaging_minutes = 60,
                                      wind_unit = "furlongs/fortnight")),
                      "`wind_unit` must be one of \"m/s\", \"km/h\", \"mph\", \"knots\"",
                      class = "tarnu_error_units")
  expect_identical(err$argument, "wind_unit")
})

test_that("leaving out wind_height or averaging_minutes is an error that says what they mean", {
  err <- expect_error(do.call(wbgt, madrid), class = "tarnu_error_argument")
  expect_identical(err$argument, c("wind_height", "averaging_minutes"))
  expect_match(conditionMessage(err), "`wind_height` is missing: give the height of the wind measurement in m \\(10 for")
  expect_match(conditionMessage(err), "`averaging_minutes` is missing: .*\\(60 for hourly means")
})

test_that("the included data fail none of the rules, and a wrong time zone warns", {
  g <- greensboro
  year <- function(time) {
    with_warnings(wbgt(time, 36.1, -79.95, solar = g$ghi_w_m2,
                       air_temperature = g$air_temperature_c, dew_point = g$dew_point_c,
                       wind_speed = g$wind_speed_m_s, pressure = g$pressure_hpa,
                       wind_height = 10, averaging_minutes = 60))
  }
  right <- year(g$time)
  expect_identical(sum(right$value$status != 0L), 0L)
  expect_length(right$warnings, 0)
  relabelled <- year(as.POSIXct(format(g$time), tz = "UTC"))
  tz <- Filter(function(w) inherits(w, "tarnu_warning_time_zone"), relabelled$warnings)
  expect_length(tz, 1)
  expect_identical(tz[[1]]$offset_hours, -5)
  expect_match(conditionMessage(tz[[1]]), "^irradiance peaks about 5 hours before solar noon")
  s <- surfrad
  got <- with_warnings(wbgt(s$time, s$latitude_deg_north, s$longitude_deg_east,
                            solar = s$ghi_w_m2, air_temperature = s$air_temperature_c,
                            relative_humidity = s$relative_humidity_percent,
                            wind_speed = s$wind_speed_m_s, pressure = s$pressure_hpa,
                            wind_height = 10, averaging_minutes = 1))
  expect_identical(sum(got$value$status != 0L), 0L)
  expect_identical(vapply(got$warnings, function(w) class(w)[1], ""), "tarnu_warning_solar")
  expect_match(conditionMessage(got$warnings[[1]]), "^`solar` is below 0 in 2409 rows \\(down to -2.8 W/m")
})
