# CF time values on every calendar: the model dates and the instants the sun
# is computed at.

test_that("every calendar decodes to its model dates and maps them to instants", {
  # value: as written in a file; model: the date in the file's calendar and
  # the second of the day; instant: UTC
  cases <- utils::read.table(header = TRUE, colClasses = "character", text = c(
    'calendar            units                                     value               model             instant',
    'standard            "seconds since 1970-01-01"                1719792000          "2024-07-01 0"     "2024-07-01 00:00:00"',
    'gregorian           "seconds since 1970-01-01T00:00:00Z"      4102444799          "2099-12-31 86399" "2099-12-31 23:59:59"',
    'standard            "hours since 1900-01-01 00:00:0.0"        1088388             "2024-02-29 43200" "2024-02-29 12:00:00"',
    'standard            "days since 2000-01-01"                   -0.5                "1999-12-31 43200" "1999-12-31 12:00:00"',
    'standard            "minutes since 2000-01-01 06:00:00 +06:00" 30                 "2000-01-01 1800"  "2000-01-01 00:30:00"',
    'standard            "days since 0001-01-01"                   730121.5            "2000-01-01 43200" "2000-01-01 12:00:00"',
    'proleptic_gregorian "days since 0001-01-01"                   730119.5            "2000-01-01 43200" "2000-01-01 12:00:00"',
    'standard            "days since 1582-10-04"                   1                   "1582-10-15 0"     "1582-10-15 00:00:00"',
    'proleptic_gregorian "hours since 2100-02-28"                  24                  "2100-03-01 0"     "2100-03-01 00:00:00"',
    'proleptic_gregorian "milliseconds since 1970-01-01"           1719792000500       "2024-07-01 0.5"   "2024-07-01 00:00:00.5"',
    'julian              "days since 1850-01-01"                   18321.25            "1900-02-29 21600" "1900-02-28 06:00:00"',
    'julian              "days since 1850-01-01"                   54969.25            "2000-07-01 21600" "2000-07-01 06:00:00"',
    'noleap              "days since 1850-01-01"                   73059.5             "2050-03-01 43200" "2050-03-01 12:00:00"',
    'noleap              "hours since 2000-02-28 23:00"            1                   "2000-03-01 0"     "2000-03-01 00:00:00"',
    'noleap              "days since 2000-01-01"                   0.041666666666666664 "2000-01-01 3600" "2000-01-01 01:00:00"',
    '365_day             "days since 2000-01-01"                   364.75              "2000-12-31 64800" "2000-12-31 18:00:00"',
    '365_day             "days since 2000-01-01"                   365                 "2001-01-01 0"     "2001-01-01 00:00:00"',
    'all_leap            "days since 2001-01-01"                   59.25               "2001-02-29 21600" "2001-02-28 06:00:00"',
    'all_leap            "days since 2001-01-01"                   60                  "2001-03-01 0"     "2001-03-01 00:00:00"',
    'all_leap            "days since 2000-01-01"                   59.5                "2000-02-29 43200" "2000-02-29 12:00:00"',
    '366_day             "days since 2001-01-01"                   365.75              "2001-12-31 64800" "2001-12-31 18:00:00"',
    '360_day             "days since 2001-01-01"                   59.5                "2001-02-30 43200" "2001-03-02 12:00:00"',
    '360_day             "days since 2000-01-01"                   59.5                "2000-02-30 43200" "2000-03-01 12:00:00"',
    '360_day             "days since 2001-01-01"                   359.75              "2001-12-30 64800" "2001-12-31 18:00:00"',
    '360_day             "days since 2001-01-01"                   360                 "2002-01-01 0"     "2002-01-01 00:00:00"',
    '360_day             "days since 1850-01-01"                   72164.25            "2050-06-15 21600" "2050-06-16 06:00:00"'))
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    label <- paste(case$calendar, case$units, case$value)
    out <- tarnu:::cf_time_decode(as.numeric(case$value), case$units, case$calendar)
    model <- strsplit(case$model, "[- ]")[[1]]
    expect_identical(out$model, data.frame(year = as.integer(model[1]),
                                           month = as.integer(model[2]),
                                           day = as.integer(model[3]),
                                           second = as.numeric(model[4])),
                     label = label)
    expect_identical(out$instant, as.POSIXct(case$instant, tz = "UTC", format = "%Y-%m-%d %H:%M:%OS"),
                     label = label)
  }
  # integers read as such, missing and infinite values
  expect_identical(tarnu:::cf_time_decode(c(1L, NA), "days since 2000-01-01", "noleap"),
                   tarnu:::cf_time_decode(c(1, NA), "days since 2000-01-01", "noleap"))
  na <- tarnu:::cf_time_decode(c(NA, Inf, 0), "hours since 2000-01-01", "360_day")
  expect_identical(unname(rowSums(is.na(na$model))), c(4, 4, 0))
  expect_identical(is.na(na$instant), c(TRUE, TRUE, FALSE))
})

test_that("calendar names and time units that cannot be read are errors", {
  expect_identical(vapply(list(NULL, NA, "", " Gregorian ", "365_day", "366_day",
                               "PROLEPTIC_GREGORIAN"), tarnu:::cf_calendar, ""),
                   c("standard", "standard", "standard", "standard", "noleap",
                     "all_leap", "proleptic_gregorian"))
  decode <- function(units, calendar = "standard", values = 0) {
    tarnu:::cf_time_decode(values, units, calendar)
  }
  bad <- list(
    list("days since 2000-01-01", "lunar", "\"lunar\" is not a CF calendar"),
    list("days since 2000-01-01", "none", "\"none\" has no dates"),
    list("days since 2000-01-01", c("noleap", "360_day"), "must be one string"),
    list("months since 2000-01-01", "360_day", "\"months\" is not a unit of time"),
    list("days after 2000-01-01", "standard", "must read \"<unit> since <date>\""),
    list("days since the start", "standard", "\"the start\" is not a date"),
    list("days since 2001-02-29", "standard", "not a date of the standard calendar"),
    list("days since 2000-02-29", "noleap", "not a date of the noleap calendar"),
    list("days since 2000-02-31", "360_day", "not a date of the 360_day calendar"),
    list("days since 2000-02-31", "all_leap", "not a date of the all_leap calendar"),
    list("days since 1582-10-10", "standard", "not a date of the standard calendar"),
    list("days since 2000-01-01 25:00", "standard", "not a time of day"),
    list(NA_character_, "standard", "must be one string")
  )
  for (case in bad) {
    expect_error(decode(case[[1]], case[[2]]), case[[3]], fixed = TRUE,
                 class = "tarnu_error_units")
  }
  expect_identical(decode("days since 2000-02-30", "360_day")$model$day, 30L)
  expect_identical(decode("days since 1582-10-10", "proleptic_gregorian")$model$day, 10L)
  expect_error(decode("days since 2000-01-01", values = "1"), "must be numeric",
               class = "tarnu_error_units")
})

test_that("decoded dates run on without gaps or repeats over the years of the model", {
  # every day at 06:00 from 1884 to 2115: consecutive model dates of the
  # calendar, instants at 06:00 that never go back
  for (calendar in c("standard", "julian", "noleap", "all_leap", "360_day")) {
    out <- tarnu:::cf_time_decode(seq(12.25, 97000.25), "days since 1884-01-01 00:00", calendar)
    m <- out$model
    expect_identical(unique(m$second), 21600, label = calendar)
    next_day <- m$day[-1] == m$day[-nrow(m)] + 1L
    next_month <- m$day[-1] == 1L & (m$month[-1] == m$month[-nrow(m)] + 1L |
                                       (m$month[-1] == 1L & m$year[-1] == m$year[-nrow(m)] + 1L))
    expect_true(all(next_day | next_month), label = calendar)
    month_ends <- tapply(m$day, m$year * 100 + m$month, max)  # in order
    month_ends <- month_ends[-c(1, length(month_ends))]        # whole months
    expect_identical(sort(unique(as.vector(month_ends))),
                     switch(calendar, "360_day" = 30L, noleap = c(28L, 30L, 31L),
                            all_leap = 29:31, 28:31), label = calendar)
    expect_identical(unique(format(out$instant, "%H:%M")), "06:00", label = calendar)
    expect_true(all(diff(as.numeric(out$instant)) >= 0), label = calendar)
  }
  # the standard calendar is the real one: the origin plus the offset
  hours <- seq(0, 2e6, by = 997)
  expect_identical(tarnu:::cf_time_decode(hours, "hours since 1884-01-01", "standard")$instant,
                   as.POSIXct("1884-01-01", tz = "UTC") + hours * 3600)
})

test_that("calendar fields of tables count the same instants as R's dates, days of the year too", {
  fields <- data.frame(
    year = c(2024, 2024, 2023, 1884, 2115, 2024, 2024, 2024),
    month = c(7, 0, 0, 1, 12, 2, 2, 13),
    day = c(15, 366, 60, 1, 31, 29, 30, 1),
    hour = c(15, 23, 0, 0, 23, 12, 12, 12),
    minute = c(30, 59, 0, 0, 59, 0, 0, 0),
    gmt_offset_hours = c(-5, 5.75, 0, -12, 14, -3.5, 0, 0))
  instants <- tarnu:::field_instants(fields)
  expected <- as.POSIXct(c("2024-07-15 20:30", "2024-12-31 18:14", "2023-03-01 00:00",
                           "1884-01-01 12:00", "2115-12-31 09:59", "2024-02-29 15:30",
                           NA, NA), tz = "UTC")
  expect_identical(as.numeric(instants), as.numeric(expected))
  # the pipeline's count agrees wherever R's dates give an instant
  seconds <- tarnu:::field_seconds(fields)
  expect_identical(seconds[1:6], as.numeric(instants)[1:6])
  expect_false(anyNA(seconds))
})

test_that("the UTC fields of instants are those of R's date-times, whatever the instant", {
  set.seed(3)
  day <- 86400
  seconds <- c(0, -1, -60, 59.5, 951782400, 951868800 - 1, 4102444800,
               # 1 March of the year 0, the end of the year -1, and beyond
               -62162035200, -62167219200 - 60, -1e13, 1e13,
               # the whole minutes of the sun model's years and a few
               # seconds of its edges
               round(stats::runif(2000, -2808000000, 4607000000) / 60) * 60,
               round(stats::runif(200, -1e12, 1e12)) + 0.25,
               NA, NaN, Inf, -Inf, 6e16, -6e16,
               # runs of a day's hours (one conversion of the date a day),
               # across 1970 and the leap day of 2000, and back again
               seq(-3 * day, 3 * day, by = 1799.5), 951696000 + 3600 * 0:72,
               rev(951696000 + 3600 * 0:72))
  got <- .Call(tarnu:::tarnu_utc_fields, seconds)
  lt <- as.POSIXlt(.POSIXct(seconds, tz = "UTC"))
  beyond <- is.na(seconds) | !(abs(seconds) < 6e16)
  expected <- list(lt$year + 1900L, lt$mon + 1L, lt$mday, lt$hour, lt$min)
  expected <- lapply(expected, function(x) replace(as.integer(x), beyond, NA_integer_))
  expect_identical(got, expected)
  expect_identical(.Call(tarnu:::tarnu_utc_fields, numeric()), rep(list(integer()), 5))
  # instants to the whole minute as R's arithmetic rounds them, NA and NaN kept
  rounded <- tarnu:::whole_minutes(seconds)
  expect_identical(serialize(rounded, NULL), serialize(floor(seconds / 60 + 0.5) * 60, NULL))
  expect_identical(tarnu:::whole_minutes(c(a = 89)), c(a = 60))
})

test_that("the batch routine computes from an instant's UTC fields as from the fields themselves", {
  set.seed(17)
  seconds <- c(round(stats::runif(300, -2808000000, 4607000000) / 60) * 60,
               NA, NaN, Inf, -Inf, 6e16, -6e16, 1e17, 0)
  m <- length(seconds)
  g <- greensboro[rep_len(seq(4000, 4300), m), ]
  weather <- list(averaging_minutes = 60, urban = FALSE, latitude_deg_north = 36.1,
                  longitude_deg_east = -79.95, solar_w_m2 = pmax(g$ghi_w_m2, 0),
                  pressure_hpa = g$pressure_hpa, air_temperature_c = g$air_temperature_c,
                  relative_humidity_percent = g$relative_humidity_percent,
                  wind_speed_m_s = g$wind_speed_m_s, wind_height_m = 10,
                  vertical_temperature_difference_c = 0)
  compute <- function(time) .Call(tarnu:::tarnu_compute_rows, c(time, weather), m, NULL)
  moved <- tarnu:::sun_instant(seconds)
  from_fields <- compute(c(tarnu:::utc_fields(moved), list(gmt_offset_hours = 0L)))
  from_instants <- compute(list(utc_time = moved, gmt_offset_hours = 0L))
  expect_identical(from_instants, from_fields)
  # computed, missing and invalid rows among them
  expect_true(all(0:2 %in% tarnu:::causes$status[from_fields$cause]))
  expect_identical(tarnu:::utc_fields(c(NA, NaN, Inf, 7e16))$year, c(NA, NA, 0L, 0L))
  expect_error(.Call(tarnu:::tarnu_compute_rows, c(list(utc_time = 1L, gmt_offset_hours = 0L),
                                                   weather), m, NULL), "utc_time must be double")
})
