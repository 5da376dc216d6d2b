test_that("saturation vapour pressure is the native value in either unit", {
  native <- .Call(tarnu:::tarnu_esat, c(273.15, 253.15, 253.15), c(0, 0, 1))
  expect_identical(saturation_vapor_pressure(c(0, -20)), native[1:2])
  expect_identical(saturation_vapor_pressure(c(273.15, 253.15), unit = "kelvin"), native[1:2])
  expect_identical(saturation_vapor_pressure(-20, over = "ice"), native[3])
  expect_identical(saturation_vapor_pressure(c(-20, -20), over = c("water", "ice")),
                   native[2:3])
  expect_identical(saturation_vapor_pressure(c(a = 0))[["a"]], native[1])
})

test_that("uncomputable temperatures are NA and bad arguments are errors", {
  expect_identical(saturation_vapor_pressure(c(NA, -300, Inf, 20))[1:3], rep(NA_real_, 3))
  expect_identical(saturation_vapor_pressure(0L), saturation_vapor_pressure(0))
  expect_error(saturation_vapor_pressure("20"), "`temperature` must be numeric")
  expect_error(saturation_vapor_pressure(20, over = "steam"), "`over` must be")
  expect_error(saturation_vapor_pressure(20, unit = "fahrenheit"), "`unit` must be")
  expect_error(saturation_vapor_pressure(1:3, over = c("water", "ice")), "`over` has length 2")
})

test_that("specific humidity gives the relative humidity of its vapour pressure", {
  # q = 0.015 kg/kg at p = 1000 hPa: e = 0.015 * 1000 / (0.622 + 0.378 * 0.015)
  # = 15 / 0.62767 = 23.8979 hPa; es(30 °C) = 42.6048 hPa (single precision),
  # RH = 100 * 23.8979 / 42.6048 = 56.092 percent
  rh <- tarnu:::relative_humidity_from_specific(0.015, 1000, 30)
  expect_equal(rh, 56.092, tolerance = 1e-5)
  expect_equal(saturation_vapor_pressure(30), 42.6048, tolerance = 1e-6)
  expect_identical(rh, 100 * (0.015 * 1000 / (0.622 + 0.378 * 0.015)) /
                     saturation_vapor_pressure(30))
  # a missing input gives NA, an uncomputable one NaN; recycled inputs
  expect_identical(
    tarnu:::relative_humidity_from_specific(c(NA, NaN, 0.015, 0.015, 0.015),
                                            c(1000, 1000, NA, 1000, 1000),
                                            c(30, 30, 30, -300, 30)),
    c(NA, NaN, NA, NaN, rh))
})

test_that("a specific humidity goes through the pipeline as its relative humidity", {
  # one summer afternoon and rows with a missing or impossible input; the
  # specific humidity in g/kg with the pressure in Pa, converted first
  q <- c(15, NA, 15, -1)
  pressure <- c(1e5, 1e5, NA, 1e5)
  rh <- 100 * (q / 1000 * pressure / 100 / (0.622 + 0.378 * q / 1000)) /
    saturation_vapor_pressure(30)
  chunk <- function(humidity) {
    list(time = as.numeric(as.POSIXct("2024-07-15 19:00", tz = "UTC")),
         averaging_minutes = 60, urban = FALSE, latitude = 36.1, longitude = -79.95,
         solar = 800, pressure = pressure, air_temperature = 30, humidity = humidity,
         wind_speed = 3, wind_height = 10, vertical_temperature_difference = 0)
  }
  given <- function(humidity, units) {
    list(time = "instant", humidity = humidity, units = units, implausible = "fail")
  }
  specific <- tarnu:::observation_chunk(
    chunk(q), 4, given("specific_humidity", list(humidity = "g/kg", pressure = "Pa")))
  relative <- tarnu:::observation_chunk(
    chunk(rh), 4, given("relative_humidity", list(pressure = "Pa")))
  attr(specific, "notes") <- attr(relative, "notes") <- NULL
  expect_identical(specific, relative)
  expect_identical(specific$status, c(0L, 1L, 1L, 2L))

  # the unit table reads the spellings of climate files
  expect_identical(vapply(c("1", "kg kg-1", "kg/kg", "g kg-1", "G/KG"), tarnu:::match_unit, "",
                          kind = "specific_humidity", USE.NAMES = FALSE),
                   c("kg/kg", "kg/kg", "kg/kg", "g/kg", "g/kg"))
  # a row that fails for its humidity says what a specific humidity must give
  obs <- tarnu:::observations(chunk(q), 4, list(), "specific_humidity",
                              c(tarnu:::argument_names("huss"), humidity = "huss"),
                              function(...) "")
  expect_match(tarnu:::row_messages(specific$cause, obs)[4],
               "invalid input: huss must be nonnegative and give at most 105 percent relative humidity",
               fixed = TRUE)
})
