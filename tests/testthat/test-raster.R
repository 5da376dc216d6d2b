test_that("longitudes from 0 to 360 are wrapped to -180 to 180", {
  expect_identical(tarnu:::wrap_longitude(c(0, 180, 180.5, 277.5, 359.75, 360, -180, -82.5, 360.5, NA, NaN)),
                   c(0, 180, -179.5, -82.5, -0.25, 0, -180, -82.5, 360.5, NA, NaN))
  east <- wbgt(as.POSIXct("2024-07-15 19:00", tz = "UTC"), latitude = 36.1,
               longitude = c(280.05, 360, 190), solar = 800, air_temperature = 33,
               relative_humidity = 55, wind_speed = 3, averaging_minutes = 60)
  west <- wbgt(as.POSIXct("2024-07-15 19:00", tz = "UTC"), latitude = 36.1,
               longitude = c(280.05 - 360, 0, -170), solar = 800,
               air_temperature = 33, relative_humidity = 55, wind_speed = 3,
               averaging_minutes = 60)
  expect_identical(east, west)
  expect_identical(east$status, c(0L, 0L, 0L))
})
