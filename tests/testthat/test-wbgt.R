test_that("length-1 arguments are recycled against the others", {
  temps <- c(25, 30, 35)
  all <- run(air_temperature = temps)
  expect_s3_class(all, c("tarnu_wbgt", "data.frame"), exact = TRUE)
  expect_named(all, c("time", "air_temperature_c",
                      "status", "status_message", "estimated_wind_speed_m_s",
                      "globe_temperature_c", "natural_wet_bulb_c",
                      "psychrometric_wet_bulb_c", "wbgt_c"))
  expect_identical(all$status, c(0L, 0L, 0L))
  one_by_one <- do.call(rbind, lapply(temps, function(t) plain(run(air_temperature = t))))
  expect_identical(plain(all), one_by_one)
  # a time vector against scalar weather
  times <- as.POSIXct("2024-07-15 12:00", tz = "UTC") + 3600 * 0:4
  expect_identical(nrow(run(time = times, solar = 100)), 5L)
  # zero-length input gives zero rows
  empty <- run(air_temperature = numeric(0))
  expect_identical(nrow(empty), 0L)
  expect_named(empty, names(all))
})

test_that("argument errors name the argument", {
  expect_error(run(latitude = "36"), "`latitude` must be numeric, not a character vector")
  expect_error(run(solar = factor(800)), "`solar` must be numeric, not a factor")
  expect_error(run(urban = "yes"), "`urban` must be logical")
  expect_error(run(time = "2024-07-15 19:00"), "`time` must be a date-time \\(POSIXct\\)")
  expect_error(run(time = as.Date("2024-07-15")), "`time` must be a date-time.*not a Date")
  expect_error(run(solar = c(1, 2), air_temperature = c(1, 2, 3)),
               "`solar` has length 2, but the arguments must have a common length \\(here 3\\)")
  expect_error(run(dew_point = 20), "exactly one of `relative_humidity` and `dew_point`")
  expect_error(run(relative_humidity = NULL), "exactly one of `relative_humidity` and `dew_point`")
  expect_error(run(chunk_size = 0), "`chunk_size` must be a single number")
  err <- expect_error(run(air_temperature = c(30, 31), id = 1:3),
                      "^`id` has length 3, but must have one value per row \\(2\\)")
  expect_identical(err$argument, "id")
  # a date-time that is not finite is not a missing one
  expect_identical(suppressWarnings(run(time = .POSIXct(c(Inf, -Inf), tz = "UTC")))$status_message,
                   rep("invalid input: time must be in the years 1884 to 2115 (UTC)", 2))
  # a vector of NA only is missing data, not a type error
  expect_identical(suppressWarnings(run(wind_speed = NA))$status_message,
                   "missing input: wind_speed")
})

test_that("unit mistakes warn once each, naming the likely unit and its argument", {
  cases <- list(
    list(args = list(pressure = c(101.3, 100.9)),
         warning = "^`pressure` has 2 values outside 300 to 1100 hPa \\(e.g. 101.3 hPa\\): it looks like kPa; set `pressure_unit = \"kPa\"`.$"),
    list(args = list(pressure = 101325),
         warning = "^`pressure` has 1 value outside.*it looks like Pa; set `pressure_unit = \"Pa\"`"),
    list(args = list(pressure = 29.92),
         warning = "^`pressure` has 1 value outside.*it looks like inHg; set `pressure_unit = \"inHg\"`"),
    list(args = list(pressure = 29.92, pressure_unit = "kPa"),
         warning = "^`pressure` has 1 value outside.*\\(e.g. 29.92 kPa\\): it looks like inHg"),
    list(args = list(relative_humidity = c(0.55, 0.6)),
         warning = "^`relative_humidity` is never above 1: it looks like a fraction"),
    list(args = list(air_temperature = c(306.15, 300)),
         warning = "^`air_temperature` has 2 of 2 rows beyond the surface records in .C \\(e.g. 306.15 .C\\): it looks like K; set `temperature_unit = \"K\"`. Every row fails"),
    list(args = list(air_temperature = c(91, 88)),
         warning = "^`air_temperature` has 2 of 2 rows beyond.*it looks like .F; set `temperature_unit = \"F\"`"),
    # one value of two: a value to check, not a unit for both
    list(args = list(air_temperature = c(91, 30)),
         warning = "^`air_temperature` has 1 value outside -90 to 60 .C \\(row 1: 91 .C\\): check it.$"),
    list(args = list(air_temperature = 300, temperature_unit = "F"),
         warning = "^`air_temperature` has 1 of 1 row beyond the surface records in .F \\(e.g. 300 .F\\): it looks like K"),
    list(args = list(relative_humidity = NULL, dew_point = 295),
         warning = "^`dew_point` has 1 value outside -90 to 60 .*it looks like K"),
    list(args = list(solar = c(2.9e6, 500)),
         warning = "^`solar` has values above 1500 W/m.*energy sum")
  )
  for (case in cases) {
    got <- warnings_of(res <- do.call(run, case$args))
    expect_length(grep(case$warning, got), 1)
    unit_warnings <- grep("could not be computed", got, value = TRUE, invert = TRUE)
    expect_length(unit_warnings, 1)
    # the rows are computed, or fail as implausible inputs (5), results (4)
    # or (a dew point of 295 °C) as far above saturation
    expect_true(all(res$status %in% c(0L, -1L, 4L, 5L, 2L)))
  }
  expect_identical(suppressWarnings(run(relative_humidity = c(0.55, 0.6)))$status, c(0L, 0L))
  # plausible values give no unit warning
  expect_silent(run(air_temperature = c(-10, 45), relative_humidity = c(30, 100),
                    pressure = c(500, 1050), solar = c(0, 1100)))
  expect_silent(run(air_temperature = c(14, 113), temperature_unit = "F",
                    pressure = c(15, 31), pressure_unit = "inHg"))
})

test_that("failed rows give one warning with their count and most common messages", {
  expect_warning(
    res <- run(air_temperature = c(30, NA, NA, -300, 30), relative_humidity = c(50, 50, 50, 50, 0)),
    paste0("^4 of 5 rows could not be computed: missing input: air_temperature \\(2\\), ",
           "invalid input: air_temperature must be finite and above absolute zero \\(1\\), ",
           "solver did not converge \\(1\\)")
  )
  expect_identical(res$status, c(0L, 1L, 1L, 2L, -1L))
  expect_true(all(is.na(res$wbgt_c[-1])))
})

test_that("a time in any zone gives the result of the same instant in UTC", {
  utc <- as.POSIXct("2024-06-21 06:00", tz = "UTC")
  # the same weather, at the same instant, as UTC calendar fields
  fields <- data.frame(year = 2024, month = 6, day = 21, hour = 6, minute = 0,
                       gmt_offset_hours = 0, averaging_minutes = 60, urban = 0,
                       latitude_deg_north = 23, longitude_deg_east = 80,
                       solar_w_m2 = 800, pressure_hpa = 1000, air_temperature_c = 33,
                       relative_humidity_percent = 55, wind_speed_m_s = 3,
                       wind_height_m = 10, vertical_temperature_difference_c = 0)
  expected <- plain(wbgt_table(fields))
  zones <- c("UTC", "Asia/Kolkata", "Australia/Adelaide", "America/New_York",
             "Asia/Kathmandu")
  for (zone in zones) {
    local <- as.POSIXct(format(utc, tz = zone), tz = zone)
    expect_identical(plain(run(time = local, latitude = 23, longitude = 80)),
                     expected, label = zone)
  }
  # the half-hour zone really is half an hour off a whole-hour offset
  kolkata <- as.POSIXct("2024-06-21 11:30", tz = "Asia/Kolkata")
  expect_identical(plain(run(time = kolkata, latitude = 23, longitude = 80)), expected)
  expect_false(identical(
    plain(run(time = kolkata - 1800, latitude = 23, longitude = 80)), expected))
})

test_that("times are rounded to the nearest minute", {
  t0 <- as.POSIXct("2024-07-15 19:00", tz = "UTC")
  expect_identical(plain(run(time = t0 + 29.9)), plain(run(time = t0)))
  expect_identical(plain(run(time = t0 - 30)), plain(run(time = t0)))
  expect_identical(plain(run(time = t0 + 30)), plain(run(time = t0 + 60)))
  expect_identical(suppressWarnings(run(time = as.POSIXct(NA)))$status_message,
                   "missing input: time")
})

test_that("dew point and relative humidity agree", {
  # a dew point at the air temperature is saturation; a little above it is
  # capped
  expect_warning(capped <- run(relative_humidity = NULL, dew_point = c(33, 33.5)),
                 class = "tarnu_warning_humidity")
  expect_identical(plain(capped), plain(run(relative_humidity = c(100, 100))))
  expect_identical(suppressWarnings(run(relative_humidity = NULL, dew_point = NA))$status_message,
                   "missing input: dew_point")
  # the observed dew points and humidities of the example data agree
  d <- greensboro[4000:4400, ]
  args <- list(time = d$time, latitude = 36.1, longitude = -79.95,
               solar = pmax(d$ghi_w_m2, 0), air_temperature = d$air_temperature_c,
               wind_speed = d$wind_speed_m_s, pressure = d$pressure_hpa,
               wind_height = 10, averaging_minutes = 60)
  from_td <- do.call(wbgt, c(args, list(dew_point = d$dew_point_c)))
  from_rh <- do.call(wbgt, c(args, list(relative_humidity = d$relative_humidity_percent)))
  expect_lt(stats::median(abs(from_td$wbgt_c - from_rh$wbgt_c)), 0.05)
  expect_lt(stats::quantile(abs(from_td$wbgt_c - from_rh$wbgt_c), 0.95), 0.3)
})

test_that("wbgt_table takes its columns by name in any order", {
  utc <- as.POSIXct("2024-06-21 12:00", tz = "UTC")
  fields <- data.frame(year = 2024L, month = 6L, day = 21L, hour = c(12L, 17L),
                       minute = 0L, gmt_offset_hours = c(0L, 5L),
                       averaging_minutes = 60L, urban = FALSE,
                       latitude_deg_north = 23, longitude_deg_east = 80,
                       solar_w_m2 = 200L, pressure_hpa = 1000, air_temperature_c = 33,
                       relative_humidity_percent = 55, wind_speed_m_s = 3,
                       wind_height_m = 10, vertical_temperature_difference_c = 0)
  res <- wbgt_table(fields)
  expect_s3_class(res, "tarnu_wbgt")
  expect_identical(res$time, rep(utc, 2))
  # the same columns shuffled, as a list, with extra columns
  shuffled <- c(list(note = c("a", "b")), as.list(fields)[sample(17)], list(x = 1:2))
  expect_identical(wbgt_table(shuffled), res)
  # the same as the bare batch routine on doubles in its own order
  bare <- .Call(tarnu:::tarnu_calculate, lapply(fields, as.double))
  expect_identical(as.list(plain(res)), bare)
  # a day-of-year date
  doy <- transform(fields[1, ], month = 0L, day = 173L)
  expect_identical(plain(wbgt_table(doy)), plain(res[1, ]))
  expect_identical(wbgt_table(doy)$time, utc)

  # urban and the vertical difference may be left out: wbgt()'s defaults
  expect_identical(wbgt_table(fields[setdiff(names(fields), c("urban",
    "vertical_temperature_difference_c"))]), res)
  urban <- transform(fields, urban = TRUE, vertical_temperature_difference_c = 1)
  expect_false(identical(wbgt_table(urban)$wbgt_c, res$wbgt_c))

  expect_error(wbgt_table(fields[-c(3, 16)]), "`data` lacks the columns `day`, `wind_height_m`")
  expect_error(wbgt_table(transform(fields, urban = "no")), "Column `urban` of `data` must be numeric")
  expect_error(wbgt_table(list(year = 1:2)), "lacks the columns `month`")
  expect_error(wbgt_table(c(as.list(fields)[-1], list(year = 1:3))), "equal lengths")
  expect_error(wbgt_table(1:17), "`data` must be a data frame or a list")
})

test_that("the result is a tidy data frame that survives any row subset", {
  times <- as.POSIXct("2024-07-15 12:00", tz = "America/New_York") + 3600 * 0:3
  res <- suppressWarnings(run(time = times, air_temperature = c(30, NA, 35, 32),
                              id = c("a", "b", "c", "d")))
  expect_identical(names(res)[1:3], c("id", "time", "air_temperature_c"))
  expect_identical(res$time, times)
  subsets <- list(base = res[c(4, 1), ], logical = res[res$status == 0L, ])
  if (requireNamespace("dplyr", quietly = TRUE)) {
    subsets$dplyr <- dplyr::filter(res, id %in% c("d", "a"))
  }
  for (name in names(subsets)) {
    sub <- subsets[[name]]
    expect_s3_class(sub, "tarnu_wbgt")
    kept <- match(sub$id, res$id)
    expect_identical(sub$time, times[kept], label = name)
    expect_identical(sub$air_temperature_c, res$air_temperature_c[kept])
    top <- kept[which.max(sub$wbgt_c)]
    expect_true(any(grepl(format(times[top], "%Y-%m-%d %H:%M %Z"),
                          capture.output(print(sub)), fixed = TRUE)), label = name)
  }
  # joins back to the input by its key
  input <- data.frame(id = c("a", "b", "c", "d"), note = 1:4)
  joined <- merge(input, as.data.frame(res), by = "id")
  expect_identical(joined$note, 1:4)
  expect_output(print(res[, c("status", "wbgt_c")]), "wbgt_c")
  expect_identical(res[["wbgt_c"]], res$wbgt_c)
  out <- capture.output(print(res))
  expect_match(out[1], "4 rows, 3 computed, 1 failed")
  expect_true(any(grepl("1  missing input: air_temperature", out, fixed = TRUE)))
  expect_true(any(grepl("maximum at 2024-07-15 14:00 EDT", out, fixed = TRUE)))
  s <- summary(res)
  expect_identical(dim(s$statistics), c(5L, 7L))
  expect_identical(sum(s$categories), 4L)
  expect_output(print(s), "Rows per heat-stress category")
})

test_that("site columns appear when the site varies; wbgt_table keeps key columns", {
  one <- run(air_temperature = c(30, 31))
  expect_false(any(c("latitude", "longitude") %in% names(one)))
  two <- run(air_temperature = c(30, 31), latitude = c(36.1, 40))
  expect_identical(two$latitude, c(36.1, 40))
  expect_identical(two$longitude, rep(-79.95, 2))
  expect_error(run(id = 1:3, air_temperature = c(30, 31, 32, 33)), "`id` has length 3")
  expect_error(run(id = list(1)), "`id` must be a vector")

  fields <- data.frame(station = c("x", "y"), year = 2024, month = 7, day = 15,
                       hour = 15, minute = 0, gmt_offset_hours = -5,
                       averaging_minutes = 60, urban = 0,
                       latitude_deg_north = 36.1, longitude_deg_east = -79.95,
                       solar_w_m2 = 800, pressure_hpa = 1000,
                       air_temperature_c = c(33, 34), relative_humidity_percent = 55,
                       wind_speed_m_s = 3, wind_height_m = 10,
                       vertical_temperature_difference_c = 0)
  res <- wbgt_table(fields, keep = "station")
  expect_identical(names(res)[1:3], c("station", "time", "air_temperature_c"))
  expect_identical(res$station, c("x", "y"))
  expect_error(wbgt_table(fields, keep = "nope"), "`keep` must be made of")
})
