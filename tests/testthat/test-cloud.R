# Irradiance estimated from the sun's position and cloud cover, alone and
# as the irradiance of wbgt().

utc <- function(x) as.POSIXct(x, tz = "UTC")
haurwitz_by_hand <- function(mu) ifelse(mu > 0, 1098 * mu * exp(-0.059 / mu), 0)

test_that("the clear sky follows Haurwitz at zeniths worked by hand, and is 0 with the sun down", {
  mu <- c(1, 0.5, cos(60.5 * pi / 180), 0.01, 0, -0.2)
  expect_equal(tarnu:::haurwitz(mu), haurwitz_by_hand(mu), tolerance = 1e-14)
  expect_equal(tarnu:::haurwitz(1), 1098 * exp(-0.059))  # 1035.09 W/m²
  expect_equal(tarnu:::haurwitz(0.5), 549 * exp(-0.118))
  expect_identical(tarnu:::haurwitz(NA_real_), NA_real_)

  # night, an hour wholly before sunrise, and the polar night at noon
  night <- clear_sky_irradiance(
    utc(c("2024-07-15 05:00", "2024-07-15 09:00", "2024-12-21 12:00")),
    latitude = c(36.1, 36.1, 80), longitude = c(-79.95, -79.95, 0),
    averaging_minutes = c(0, 60, 60))
  expect_identical(night, c(0, 0, 0))
})

test_that("the sun is where NOAA's SURFRAD files put it, refraction included", {
  # NOAA's apparent zenith angle of the middle of each minute: an
  # independent sun
  s <- surfrad[surfrad$solar_zenith_deg < 88, ]
  s <- s[seq(1, nrow(s), by = 7), ]
  est <- clear_sky_irradiance(s$time - 30, s$latitude_deg_north,
                              s$longitude_deg_east, averaging_minutes = 0)
  noaa <- haurwitz_by_hand(cos(s$solar_zenith_deg * pi / 180))
  # W/m²: NOAA rounds to 0.01 degrees; without refraction, or with the sun
  # 30 s off, the difference passes 1 W/m²
  expect_lt(max(abs(est - noaa)), 0.25)
  expect_gt(max(est), 400)
})

test_that("the interval mean is the mean over the sun's path through the interval", {
  # a one-second sum of instantaneous values against the quadrature, for an
  # hour across sunrise, a noon hour, a minute, a whole day, and an hour in
  # which the sun's right ascension passes 180 degrees (12:36 UTC)
  ends <- utc(c("2024-06-21 10:30", "2024-06-21 17:30", "2024-03-20 16:01",
                "2024-09-01 05:00", "2024-09-22 13:00"))
  minutes <- c(60, 60, 1, 1440, 60)
  for (i in seq_along(ends)) {
    steps <- ends[i] - minutes[i] * 60 + (seq_len(minutes[i] * 60) - 0.5)
    fine <- mean(clear_sky_irradiance(steps, 36.1, -79.95, 0))
    expect_equal(clear_sky_irradiance(ends[i], 36.1, -79.95, minutes[i]), fine,
                 tolerance = 0.01 / fine, label = format(ends[i]))
  }
  # the sunrise hour is not the value of its middle or its end
  sunrise <- clear_sky_irradiance(ends[1] - c(0, 1800, 0), 36.1, -79.95, c(60, 0, 0))
  expect_gt(abs(sunrise[1] - sunrise[2]), 1)
})

test_that("cloud dims the clear sky after Kasten and Czeplak, in oktas, fractions or percent", {
  noon <- utc("2024-07-15 17:00")
  clear <- clear_sky_irradiance(noon, 36.1, -79.95, 60)
  oktas <- clear_sky_irradiance(noon, 36.1, -79.95, 60, cloud_cover = c(0, 4, 8))
  expect_equal(oktas / clear, c(1, 1 - 0.75 * 0.5^3.4, 0.25))
  cover <- c(0, 1, 2.5, 5, 7, 8, NA)
  by_okta <- clear_sky_irradiance(noon, 36.1, -79.95, 60, cloud_cover = cover)
  expect_equal(clear_sky_irradiance(noon, 36.1, -79.95, 60, cloud_cover = cover / 8,
                                    cloud_cover_unit = "fraction"), by_okta)
  expect_equal(clear_sky_irradiance(noon, 36.1, -79.95, 60, cloud_cover = cover * 12.5,
                                    cloud_cover_unit = "percent"), by_okta)
  expect_identical(is.na(by_okta), is.na(cover))
})

test_that("arguments the sun cannot be placed with give NA; lengths recycle", {
  est <- clear_sky_irradiance(
    utc(c("2024-07-15 17:00", NA, "1850-07-15 17:00", "2024-07-15 17:00",
          "2024-07-15 17:00", "2024-07-15 17:00")),
    latitude = c(36.1, 36.1, 36.1, 91, 36.1, NA), longitude = -79.95,
    averaging_minutes = c(60, 60, 60, 60, 1441, 60))
  expect_identical(is.na(est), c(FALSE, TRUE, TRUE, TRUE, TRUE, TRUE))
  expect_length(clear_sky_irradiance(utc("2024-07-15 17:00"), 36.1, -79.95, 60,
                                     cloud_cover = 0:8), 9)
  expect_length(clear_sky_irradiance(utc("2024-07-15 17:00")[0], 36.1, -79.95, 60), 0)
})

# A day of the included year, its cloud cover as a fraction.
june_day <- function() {
  greensboro[format(greensboro$time, "%Y-%m-%d") == "1989-06-25", ]
}
day_args <- function(day, ...) {
  c(list(time = day$time, latitude = 36.1, longitude = -79.95,
         air_temperature = day$air_temperature_c, dew_point = day$dew_point_c,
         wind_speed = day$wind_speed_m_s, pressure = day$pressure_hpa,
         wind_height = 10, averaging_minutes = 60), list(...))
}

test_that("wbgt() with cloud cover computes what it computes with the estimate as solar", {
  day <- june_day()
  cover <- day$total_cloud_cover_tenths / 10
  est <- clear_sky_irradiance(day$time, 36.1, -79.95, 60, cloud_cover = cover,
                              cloud_cover_unit = "fraction")
  expect_gt(max(est), 300)
  by_cloud <- do.call(wbgt, day_args(day, cloud_cover = cover,
                                     cloud_cover_unit = "fraction", chunk_size = 7))
  by_solar <- do.call(wbgt, day_args(day, solar = est))
  expect_identical(by_cloud$estimated_solar_w_m2, est)
  expect_identical(by_cloud[names(by_cloud) != "estimated_solar_w_m2"], by_solar)
  # every row says so, and so do print() and summary()
  expect_identical(names(by_cloud)[3], "estimated_solar_w_m2")
  expect_false("estimated_solar_w_m2" %in% names(by_solar))
  line <- "Irradiance estimated from cloud cover, not measured"
  expect_match(capture.output(print(by_cloud)), line, fixed = TRUE, all = FALSE)
  expect_match(capture.output(print(summary(by_cloud[1:3, ]))), line, fixed = TRUE,
               all = FALSE)
  expect_no_match(capture.output(print(summary(by_solar))), line, fixed = TRUE)
})

test_that("rows of missing cover fail as such, and other rows fail for their own input", {
  expect_warning(
    res <- run(solar = NULL, cloud_cover = c(4, NA, 4, 4),
               latitude = c(36.1, 36.1, 91, 36.1), averaging_minutes = c(60, 60, 60, 30.5)),
    class = "tarnu_warning_failed_rows")
  expect_identical(res$status, c(0L, 1L, 2L, 2L))
  expect_identical(res$status_message[1:2], c("ok", "missing input: cloud_cover"))
  expect_match(res$status_message[3], "^invalid input: latitude")
  expect_match(res$status_message[4], "^invalid input: averaging_minutes")
})

test_that("solar or cloud cover, exactly one, and cover in the range of its unit", {
  cases <- list(
    list(args = list(cloud_cover = 4), argument = c("solar", "cloud_cover"),
         message = "exactly one of `solar` and `cloud_cover`"),
    list(args = list(solar = NULL), argument = c("solar", "cloud_cover"),
         message = "exactly one of `solar` and `cloud_cover`"),
    list(args = list(solar = NULL, cloud_cover = c(0, 50, 100)), argument = "cloud_cover",
         unit = "percent", message = "2 values outside 0 to 8 oktas \\(e.g. 50\\).*\"percent\""),
    list(args = list(solar = NULL, cloud_cover = c(0, 10, 7)), argument = "cloud_cover",
         unit = "tenths", message = "look like tenths: divide them by 10"),
    list(args = list(solar = NULL, cloud_cover = c(2, 9)), argument = "cloud_cover",
         unit = NA_character_, message = "9 oktas means a sky hidden by fog"),
    list(args = list(solar = NULL, cloud_cover = c(0.5, 6), cloud_cover_unit = "fraction"),
         argument = "cloud_cover", unit = "okta", message = "outside 0 to 1 \\(a fraction\\)"),
    list(args = list(solar = NULL, cloud_cover = c(-1, 50), cloud_cover_unit = "percent"),
         argument = "cloud_cover", unit = NA_character_, message = "outside 0 to 100 percent"),
    list(args = list(solar = NULL, cloud_cover = 4, cloud_cover_unit = "tenths"),
         message = "`cloud_cover_unit` must be one of \"okta\", \"fraction\", \"percent\""),
    list(args = list(solar = NULL, cloud_cover = "4"), argument = "cloud_cover",
         message = "`cloud_cover` must be numeric"),
    list(args = list(solar = NULL, cloud_cover = 1:3, air_temperature = 30:33),
         argument = "cloud_cover", message = "`cloud_cover` has length 3")
  )
  for (case in cases) {
    err <- expect_error(do.call(run, case$args), case$message,
                        class = "tarnu_error_argument")
    if (!is.null(case$argument)) expect_identical(err$argument, case$argument)
    if (!is.null(case$unit)) expect_identical(err$unit, case$unit)
  }
  # the estimate alone checks its cover the same way
  expect_error(clear_sky_irradiance(utc("2024-07-15 17:00"), 36.1, -79.95, 60,
                                    cloud_cover = 12),
               "outside 0 to 8 oktas", class = "tarnu_error_argument")
  expect_error(clear_sky_irradiance("2024-07-15 17:00", 36.1, -79.95, 60),
               "`time` must be a date-time", class = "tarnu_error_argument")
})

test_that("wbgt_table() takes a cloud-cover column in place of solar_w_m2", {
  # the same instant as local fields (UTC-5), as a day of the year, and as
  # an impossible date
  fields <- data.frame(year = 2024, month = c(7, 7, 0, 2), day = c(15, 15, 197, 30),
                       hour = 12, minute = 0, gmt_offset_hours = -5,
                       averaging_minutes = 60, urban = 0, latitude_deg_north = 36.1,
                       longitude_deg_east = -79.95, pressure_hpa = 1000,
                       air_temperature_c = 33, relative_humidity_percent = 55,
                       wind_speed_m_s = 3, wind_height_m = 10,
                       vertical_temperature_difference_c = 0,
                       cloud_cover_percent = c(25, NA, 25, 25))
  expect_warning(res <- wbgt_table(fields), class = "tarnu_warning_failed_rows")
  expect_warning(
    by_wbgt <- run(time = utc("2024-07-15 17:00") + c(0, 0, 0, NA), solar = NULL,
        cloud_cover = c(25, NA, 25, 25), cloud_cover_unit = "percent",
        air_temperature = 33, pressure = 1000),
    class = "tarnu_warning_failed_rows")
  expect_identical(res$estimated_solar_w_m2[1:3], by_wbgt$estimated_solar_w_m2[1:3])
  expect_identical(plain(res)[c(1, 3), ], plain(by_wbgt)[c(1, 3), ])
  expect_identical(res$status_message[2:4],
                   c("missing input: cloud_cover_percent", "ok",
                     "invalid input: day is outside the selected year and month"))
  # with solar_w_m2 the cover is an extra column, ignored
  measured <- wbgt_table(transform(fields, solar_w_m2 = 500)[1, ])
  expect_false("estimated_solar_w_m2" %in% names(measured))
  # errors name the column and what fixes it
  err <- expect_error(wbgt_table(transform(fields, cloud_cover_percent = NULL,
                                           cloud_cover_okta = c(10, 5, 0, 1))),
                      "`cloud_cover_okta` has 1 value outside 0 to 8 oktas.*tenths.*`cloud_cover_fraction`",
                      class = "tarnu_error_argument")
  expect_identical(err$argument, "cloud_cover_okta")
  expect_error(wbgt_table(transform(fields, cloud_cover_okta = 2)),
               "`cloud_cover_okta`, `cloud_cover_percent`: give one of them")
  expect_error(wbgt_table(transform(fields, cloud_cover_percent = NULL)),
               "lacks the column `solar_w_m2`")
})

test_that("an estimated irradiance raises no doubt about the time zone", {
  # four days of overcast mornings and clear afternoons: measured, such an
  # irradiance would peak after noon, but the estimate follows the times
  time <- utc("2024-07-14 05:00") + 3600 * (0:95)
  local_hour <- (as.numeric(format(time, "%H", tz = "Etc/GMT+5")) - 1) %% 24
  cover <- ifelse(local_hour < 13, 8, 0)
  args <- list(time = time, latitude = 36.1, longitude = -79.95,
               air_temperature = 30, relative_humidity = 50, wind_speed = 2,
               wind_height = 10, averaging_minutes = 60)
  expect_identical(warnings_of(est <- do.call(wbgt, c(args, list(cloud_cover = cover)))),
                   character())
  expect_warning(do.call(wbgt, c(args, list(solar = est$estimated_solar_w_m2))),
                 "after solar noon", class = "tarnu_warning_time_zone")
})

# The example grid with a total cloud cover `tcc` (`cover`, in the file's
# order, stated in `unit`) in place of its irradiance, or beside it
# (`solar`), written to `dir`.
cloud_grid <- function(dir, cover, unit, solar = FALSE, name = "tcc") {
  v <- read_example()
  v[[name]] <- cover
  units <- c(t2m = "K", d2m = "K", u10 = "m s**-1", v10 = "m s**-1", ssrd = "J m**-2",
             sp = "Pa", unit)
  names(units)[7] <- name
  keep <- c("t2m", "d2m", "u10", "v10", if (solar) "ssrd", name, "sp")
  write_grid(file.path(dir, paste0(name, if (solar) "-ssrd", ".nc")), v, units = units,
             variables = keep)
}

# wbgt() with the cloud cover on every cell-hour of the example grid, the
# cells where `w` (a wbgt_raster() result) puts them.
cloud_expected <- function(w, cover, unit) {
  v <- read_example()
  ncell <- terra::ncell(w[[1]])
  n <- ncell * length(v$time)
  suppressWarnings(wbgt(
    time = rep(v$time, each = ncell),
    latitude = rep_len(terra::yFromCell(w[[1]], seq_len(ncell)), n),
    longitude = rep_len(terra::xFromCell(w[[1]], seq_len(ncell)), n),
    cloud_cover = cover, cloud_cover_unit = unit, air_temperature = v$t2m - 273.15,
    dew_point = v$d2m - 273.15, wind_speed = sqrt(v$u10^2 + v$v10^2),
    pressure = v$sp / 100, wind_height = 10, averaging_minutes = 60))
}

test_that("a grid's cloud cover gives, cell-hour for cell-hour, the bits of wbgt() with it", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  n <- 21 * 17 * 24
  # covers a single-precision file holds exactly, in each unit
  cover <- (seq_len(n) %% 65) / 64
  outputs <- c(all_outputs, "estimated_solar_w_m2")
  units <- list(c("(0 - 1)", "fraction", 1), c("%", "percent", 100), c("oktas", "okta", 8))
  for (u in units) {
    given <- cover * as.numeric(u[3])
    w <- grid_wbgt(cloud_grid(dir, given, u[1], name = "clt"), outputs = outputs,
                   block_rows = 5)
    e <- cloud_expected(w, given, u[2])
    expect_identical(result_values(w), expected_values(e, outputs), label = u[1])
  }
  expect_true(all(result_values(w)$status == 0L))
})

test_that("covers out of range fail their cell-hours alone, named by the variable", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  n <- 21 * 17 * 24
  cover <- rep(0.5, n)
  bad <- c(5, 4000, 8000)
  cover[bad] <- c(1.3, -0.2, 1 + 2^-20)
  cover[7] <- NaN
  outputs <- c("wbgt_c", "status", "estimated_solar_w_m2")
  expect_warning(w <- grid_wbgt(cloud_grid(dir, cover, "1"), outputs = outputs),
                 "invalid input: tcc must be a cloud cover .*, missing input: tcc",
                 class = "tarnu_warning_failed_rows")
  got <- result_values(w)
  expect_identical(got$status[c(bad, 7)], c(2L, 2L, 2L, 1L))
  expect_true(all(is.na(got$wbgt_c[c(bad, 7)])) && all(is.na(got$estimated_solar_w_m2[bad])))
  # every other cell-hour as wbgt() gives it
  e <- expected_values(cloud_expected(w, replace(cover, bad, 0.5), "fraction"), outputs)
  expect_identical(lapply(got, `[`, -c(bad, 7)), lapply(e, `[`, -c(bad, 7)))
})

test_that("a cloud cover in another unit, or in none, is an error that says how to state it", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  n <- 21 * 17 * 24
  percent <- (seq_len(n) %% 101)
  err <- expect_error(grid_wbgt(cloud_grid(dir, percent, "1")),
                      "`tcc` has .* outside 0 to 1 \\(a fraction\\).*it looks like percent",
                      class = "tarnu_error_units")
  expect_identical(err$fix, "units = c(tcc = \"%\")")
  expect_identical(err$unit, "percent")
  # as the fix says, and oktas stated as a fraction
  file <- cloud_grid(dir, percent, "1")
  w <- grid_wbgt(file, units = c(tcc = "%"), outputs = "status")
  expect_true(all(terra::values(w$status) == 0L))
  err <- expect_error(grid_wbgt(cloud_grid(dir, seq_len(n) %% 9, "0-1")), class = "tarnu_error_units")
  expect_identical(err$fix, "units = c(tcc = \"okta\")")
  # a fraction stated in percent cannot be told from a clear sky for sure:
  # a warning
  expect_warning(grid_wbgt(cloud_grid(dir, percent / 100, "%"), outputs = "status"),
                 "it looks like a fraction; if it is one, set `units = c\\(tcc = \"1\"\\)`",
                 class = "tarnu_warning_units")
  # no unit, or one that is none of cloud cover
  for (unit in c("", "W m-2")) {
    err <- expect_error(grid_wbgt(cloud_grid(dir, percent / 100, unit)),
                        "state it with `units = c\\(tcc = \"...\"\\)`", class = "tarnu_error_units")
    expect_identical(err$input, "tcc")
  }
})

test_that("an irradiance in the data is used before a cloud cover, which is used when asked", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  n <- 21 * 17 * 24
  file <- cloud_grid(dir, rep(1, n), "1", solar = TRUE)
  outputs <- c("wbgt_c", "status")
  expect_identical(result_values(grid_wbgt(file, outputs = outputs)),
                   result_values(grid_wbgt(example_file(), outputs = outputs)))
  overcast <- grid_wbgt(file, cloud_cover = "tcc", outputs = c(outputs, "estimated_solar_w_m2"))
  expect_identical(result_values(overcast),
                   result_values(grid_wbgt(cloud_grid(dir, rep(1, n), "1"),
                                           outputs = c(outputs, "estimated_solar_w_m2"))))
  err <- expect_error(grid_wbgt(file, solar = "ssrd", cloud_cover = "tcc"),
                      "not both `solar` and `cloud_cover`", class = "tarnu_error_argument")
  expect_identical(err$argument, c("solar", "cloud_cover"))
  expect_error(grid_wbgt(file, outputs = "estimated_solar_w_m2"),
               "the irradiance is not estimated", class = "tarnu_error_argument")
})

test_that("files and rasters say that the irradiance was estimated, and from what", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  file <- cloud_grid(dir, rep(0.25, 21 * 17 * 24), "1")
  said <- "estimated from the total cloud cover `tcc` \\(a fraction\\)"
  w <- grid_wbgt(file)
  expect_match(terra::longnames(w$wbgt_c), paste0("^wet-bulb globe temperature; irradiance: ", said))
  nc <- file.path(dir, "w.nc")
  grid_wbgt(file, filename = nc, outputs = c("wbgt_c", "estimated_solar_w_m2"))
  attributes <- ncdf4::nc_open(nc)
  on.exit(ncdf4::nc_close(attributes))
  expect_match(ncdf4::ncatt_get(attributes, 0, "irradiance")$value, said)
  expect_identical(ncdf4::ncatt_get(attributes, "estimated_solar_w_m2", "standard_name")$value,
                   "surface_downwelling_shortwave_flux_in_air")
  tif <- file.path(dir, "w.tif")
  grid_wbgt(file, filename = tif)
  expect_match(tarnu:::read_geotiff_metadata(tif, 24)$dataset[["irradiance"]], said)
  # a measured irradiance is not said to be estimated
  expect_identical(terra::longnames(grid_wbgt(example_file())$wbgt_c),
                   "wet-bulb globe temperature")
})
