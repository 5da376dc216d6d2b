test_that("recorded realistic observations are reproduced exactly", {
  # valgrind emulates R's long-double decimal parsing at double precision,
  # which moves the last bit of some recorded values
  skip_if(nzchar(Sys.getenv("TARNU_UNDER_VALGRIND")), "decimal parsing differs under valgrind")
  fixture <- utils::read.csv(test_path("fixtures", "wbgt_fixture.csv"))
  expect_gte(nrow(fixture), 400)
  res <- calculate(lapply(fixture[input_columns], as.double))
  expect_named(res, result_columns)
  expect_identical(res$status, fixture$status)
  expect_identical(res$status_message, fixture$status_message)
  for (col in result_columns[3:7]) {
    expect_identical(res[[col]], fixture[[col]], label = col)
  }
})

test_that("the package's lists of columns are those of the native routine", {
  # result columns: the names of the native result
  res <- calculate(rep(list(double()), length(tarnu:::input_columns)))
  expect_identical(names(res), tarnu:::result_columns)
  # input columns: the missing-value message of each position names its column
  table <- unname(rows_table(list(valid_row())))
  messages <- vapply(seq_along(table), function(k) {
    table[[k]] <- NA_real_
    calculate(table)$status_message
  }, "")
  expect_identical(messages, paste("missing input:", tarnu:::input_columns))
})

test_that("an empty table gives seven empty named columns", {
  res <- calculate(rep(list(double()), 17))
  expect_identical(res, list(
    status = integer(), status_message = character(),
    estimated_wind_speed_m_s = double(), globe_temperature_c = double(),
    natural_wet_bulb_c = double(), psychrometric_wet_bulb_c = double(),
    wbgt_c = double()))
})

test_that("columns are taken by position, whatever their names", {
  table <- rows_table(list(valid_row()))
  df <- as.data.frame(table)
  names(df) <- rev(names(df))
  expect_identical(calculate(df), calculate(unname(table)))
  expect_identical(calculate(df)$status, 0L)
})

test_that("a table of the wrong shape or type is an error", {
  table <- rows_table(list(valid_row(), valid_row()))
  shape <- "^native calculation requires exactly 17 input columns$"
  expect_error(calculate(table[-17]), shape)
  expect_error(calculate(c(table, list(1:2 + 0))), shape)
  expect_error(calculate(rep(1, 17)), shape)

  year_int <- table
  year_int$year <- as.integer(year_int$year)
  expect_error(calculate(year_int), "^native input column year must be numeric$")
  urban_lgl <- table
  urban_lgl$urban <- c(FALSE, TRUE)
  expect_error(calculate(urban_lgl), "^native input column urban must be numeric$")

  # column 2 is tested completely before column 3
  both <- table
  both$month <- 6
  both$day <- as.character(both$day)
  expect_error(calculate(both), "^native input columns must have equal lengths$")
})

test_that("a missing value wins over any invalid value, first column first", {
  rows <- list(
    valid_row(year = 1800, wind_speed_m_s = NA),
    valid_row(month = NA, wind_speed_m_s = NA),
    valid_row(air_temperature_c = NaN),
    valid_row(vertical_temperature_difference_c = NA)
  )
  res <- calculate(rows_table(rows))
  expect_identical(res$status, c(1L, 1L, 2L, 1L))
  expect_identical(res$status_message, c(
    "missing input: wind_speed_m_s", "missing input: month",
    "invalid input: air_temperature_c must be above absolute zero",
    "missing input: vertical_temperature_difference_c"))
  expect_true(all(is.na(unlist(res[3:7]))))
})

test_that("the routine's messages are its documented ones", {
  expect_identical(native_causes$message[native_causes$status == 2L], c(
    "invalid input: year must be an integer from 1950 to 2049",
    "invalid input: month must be an integer from 0 to 12",
    "invalid input: day must be an integer",
    "invalid input: day is outside the selected year and month",
    "invalid input: hour must be an integer from 0 to 23",
    "invalid input: minute must be an integer from 0 to 59",
    "invalid input: gmt_offset_hours must be an integer from -12 to 14",
    "invalid input: averaging_minutes must be an integer from 0 to 1440",
    "invalid input: urban must be zero or one",
    "invalid input: latitude_deg_north must be from -90 to 90",
    "invalid input: longitude_deg_east must be from -180 to 180",
    "invalid input: solar_w_m2 must be finite and nonnegative",
    "invalid input: pressure_hpa must be finite and positive",
    "invalid input: air_temperature_c must be above absolute zero",
    "invalid input: relative_humidity_percent must be from 0 to 100",
    "invalid input: wind_speed_m_s must be finite and nonnegative",
    "invalid input: wind_height_m must be finite and positive",
    "invalid input: vertical_temperature_difference_c must be finite"
  ))
  expect_identical(native_causes$message[native_causes$status == 1L],
                   paste("missing input:", input_columns))
  expect_identical(native_causes$message[native_causes$status %in% c(0L, -1L, 3L)],
                   c("ok", "solver did not converge",
                     "native calculation returned an invalid result"))
})

test_that("every field is accepted at its bounds and rejected beyond them", {
  # field, value, the cause of a rejected value (NA: accepted)
  cases <- list(
    list("year", 2049, NA), list("year", 1950, NA), list("year", 2050, "invalid_year"),
    list("year", 1949, "invalid_year"), list("year", 1950.5, "invalid_year"),
    list("month", 0, NA), list("month", 13, "invalid_month"), list("month", -1, "invalid_month"),
    list("day", 2.5, "invalid_day"), list("day", 1e10, "invalid_day"),
    list("day", Inf, "invalid_day"), list("day", 0, "day_outside_calendar"),
    list("day", 31, "day_outside_calendar"), list("day", 30, NA),
    list("hour", 23, NA), list("hour", 24, "invalid_hour"), list("hour", -1, "invalid_hour"),
    list("minute", 59, NA), list("minute", 60, "invalid_minute"),
    list("minute", 0.5, "invalid_minute"),
    list("gmt_offset_hours", -12, NA), list("gmt_offset_hours", 14, NA),
    list("gmt_offset_hours", -13, "invalid_gmt_offset_hours"),
    list("gmt_offset_hours", 15, "invalid_gmt_offset_hours"),
    list("averaging_minutes", 0, NA), list("averaging_minutes", 1440, NA),
    list("averaging_minutes", 1441, "invalid_averaging_minutes"),
    list("averaging_minutes", -1, "invalid_averaging_minutes"),
    list("urban", 1, NA), list("urban", 0.5, "invalid_urban"), list("urban", 2, "invalid_urban"),
    list("latitude_deg_north", 90, NA), list("latitude_deg_north", -90, NA),
    list("latitude_deg_north", 90.0001, "invalid_latitude_deg_north"),
    list("latitude_deg_north", -Inf, "invalid_latitude_deg_north"),
    list("longitude_deg_east", 180, NA), list("longitude_deg_east", -180, NA),
    list("longitude_deg_east", 180.5, "invalid_longitude_deg_east"),
    list("solar_w_m2", 0, NA), list("solar_w_m2", -0.1, "invalid_solar_w_m2"),
    list("solar_w_m2", Inf, "invalid_solar_w_m2"),
    list("pressure_hpa", 0, "invalid_pressure_hpa"), list("pressure_hpa", -1, "invalid_pressure_hpa"),
    list("air_temperature_c", -273.15, "invalid_air_temperature_c"),
    list("air_temperature_c", Inf, "invalid_air_temperature_c"),
    list("relative_humidity_percent", 100, NA),
    list("relative_humidity_percent", 100.01, "invalid_relative_humidity_percent"),
    list("relative_humidity_percent", -0.01, "invalid_relative_humidity_percent"),
    list("wind_speed_m_s", 0, NA), list("wind_speed_m_s", -0.1, "invalid_wind_speed_m_s"),
    list("wind_height_m", 0, "invalid_wind_height_m"), list("wind_height_m", 10, NA),
    list("vertical_temperature_difference_c", -Inf, "invalid_vertical_temperature_difference_c")
  )
  rows <- lapply(cases, function(k) do.call(valid_row, stats::setNames(list(k[[2]]), k[[1]])))
  rows[[14]]$month <- 4  # day 30 of April
  rows[[13]]$month <- 4  # day 31 of April
  res <- calculate(rows_table(rows))
  rejected <- vapply(cases, function(k) as.character(k[[3]]), "")
  expected <- ifelse(is.na(rejected), "ok",
                     native_causes$message[match(rejected, native_causes$name)])
  # accepted rows either compute or end in the solvers, never in validation
  got <- ifelse(res$status %in% c(0L, -1L), "ok", res$status_message)
  expect_identical(got, expected)
  expect_true(all(res$status[!is.na(rejected)] == 2L))
  # the package's routine gives these rows their causes by code
  causes <- compute_rows(rows_table(rows), length(rows))$cause
  expect_identical(native_causes$name[causes][!is.na(rejected)], rejected[!is.na(rejected)])
})

test_that("calendar days follow the Gregorian leap years", {
  cases <- data.frame(
    year = c(2000, 2024, 2001, 2000, 2024, 2023, 1952, 2049),
    month = c(0, 0, 0, 2, 2, 2, 0, 0),
    day = c(366, 366, 366, 29, 29, 29, 366, 365),
    ok = c(TRUE, TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, TRUE)
  )
  rows <- lapply(seq_len(nrow(cases)), function(i)
    valid_row(year = cases$year[i], month = cases$month[i], day = cases$day[i]))
  res <- calculate(rows_table(rows))
  expect_identical(res$status != 2L, cases$ok)
  expect_true(all(res$status_message[!cases$ok] ==
                    native_causes$message[native_causes$name == "day_outside_calendar"]))
})

test_that("failed rows get status -1 and NA without touching their neighbours", {
  rows <- list(
    valid_row(),
    valid_row(relative_humidity_percent = 0),        # wet bulbs cannot start
    valid_row(day = 1, hour = 0, gmt_offset_hours = 14,
              averaging_minutes = 1440),              # the sun rejects the day
    valid_row(hour = 9, air_temperature_c = 22)
  )
  res <- calculate(rows_table(rows))
  expect_identical(res$status, c(0L, -1L, -1L, 0L))
  expect_identical(res$status_message[2:3], rep("solver did not converge", 2))
  expect_true(all(is.na(vapply(res[3:7], `[`, 0, 2))))
  expect_true(all(is.na(vapply(res[3:7], `[`, 0, 3))))
  expect_identical(lapply(calculate(rows_table(rows[1]))[-2], `[`, 1),
                   lapply(res[-2], `[`, 1))
  expect_identical(lapply(calculate(rows_table(rows[4]))[-2], `[`, 1),
                   lapply(res[-2], `[`, 4))
})

test_that("a failed psychrometric wet bulb is NA in an ok row", {
  # cold, dry air: the psychrometric solver runs out of passes while the
  # globe and the natural wet bulb converge
  row <- valid_row(month = 1, hour = 3, solar_w_m2 = 0, air_temperature_c = -5,
                   relative_humidity_percent = 15, wind_speed_m_s = 3)
  res <- calculate(rows_table(list(row)))
  expect_identical(res$status, 0L)
  expect_identical(res$status_message, "ok")
  expect_true(is.na(res$psychrometric_wet_bulb_c))
  expect_true(all(is.finite(c(res$estimated_wind_speed_m_s, res$globe_temperature_c,
                              res$natural_wet_bulb_c, res$wbgt_c))))
})

test_that("every row carries its own message", {
  rows <- list(valid_row(), valid_row(hour = 30), valid_row(pressure_hpa = NA),
               valid_row(relative_humidity_percent = 0), valid_row(urban = 1))
  res <- calculate(rows_table(rows))
  expect_identical(res$status_message, c(
    "ok", "invalid input: hour must be an integer from 0 to 23",
    "missing input: pressure_hpa", "solver did not converge", "ok"))
  expect_false(anyNA(res$status_message))
})

test_that("named columns of n rows or of one give the routine's rows bit for bit", {
  skip_if(nzchar(Sys.getenv("TARNU_UNDER_VALGRIND")), "decimal parsing differs under valgrind")
  fixture <- utils::read.csv(test_path("fixtures", "wbgt_fixture.csv"))
  table <- lapply(fixture[input_columns], as.double)
  n <- nrow(fixture)
  # one value for every row, given once; whole numbers as integers and
  # logicals; the columns in another order
  table$wind_height_m <- 10
  table$vertical_temperature_difference_c <- 0L
  table$urban <- fixture$urban == 1
  table$year <- as.integer(table$year)
  full <- lapply(table, function(x) rep_len(as.double(x), n))
  res <- compute_rows(rev(table), n)
  expected <- calculate(full)
  expect_named(res, c("cause", tarnu:::output_columns))
  expect_identical(native_causes$status[res$cause], expected$status)
  expect_identical(native_causes$message[res$cause], expected$status_message)
  expect_identical(res[-1], expected[-(1:2)])
  expect_true(all(c(0L, -1L) %in% expected$status))
})

test_that("a missing integer or logical is missing, and n is the count of rows", {
  table <- rows_table(list(valid_row(), valid_row(), valid_row()))
  table$hour <- c(14L, NA, 14L)
  table$urban <- c(FALSE, FALSE, NA)
  res <- compute_rows(table, 3)
  expect_identical(native_causes$name[res$cause],
                   c("computed", "missing_hour", "missing_urban"))
  # all columns of one value: n rows of it
  one <- rows_table(list(valid_row()))
  expect_identical(compute_rows(one, 4)$wbgt_c, rep(compute_rows(one, 1)$wbgt_c, 4))
  expect_identical(unname(lengths(compute_rows(one, 0))), rep(0L, 6))
})

test_that("columns of the wrong name, length or type are an error", {
  table <- rows_table(list(valid_row(), valid_row()))
  cases <- list(
    list(unname(table), 2, "^native row computation requires the 17 input columns by name$"),
    list(table[-1], 2, "^native row computation requires the 17 input columns by name$"),
    list(stats::setNames(table, sub("^day$", "date", names(table))), 2,
         "^native row computation lacks the input column day$"),
    list(replace(table, "hour", list(c(1, 2, 3))), 2,
         "^native input column hour must have the count of rows or one value$"),
    list(replace(table, "hour", list("14")), 2, "^native input column hour must be numeric$"),
    list(table, -1, "^native row computation requires a count of rows$"),
    list(table, 2.5, "^native row computation requires a count of rows$"),
    list(table, c(2, 2), "^native row computation requires a count of rows$")
  )
  for (k in cases) expect_error(compute_rows(k[[1]], k[[2]]), k[[3]])
})
