test_that("the plot method draws a small result", {
  times <- as.POSIXct("1989-06-26 06:00", tz = "Etc/GMT+5") + 3600 * 0:11
  res <- suppressWarnings(wbgt(times, latitude = 36.1, longitude = -79.95,
                               solar = c(seq(100, 900, length.out = 11), NA),
                               air_temperature = 28:39, relative_humidity = 60,
                               wind_speed = 1, averaging_minutes = 60))
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  for (scheme in c("nws", "military", "navy")) {
    expect_identical(plot(res, scheme = scheme), res)
  }
  expect_silent(plot(res[3:5, ], scheme = NULL, legend = NULL))
  expect_error(plot(res[, 1:3]), NA)
})
