# Units of inputs and results, implausible results, humidity above
# saturation, years beyond the sun model's range, and messages that name
# what the user gave.

# The same observation as one row of the model's 17 columns.
table_row <- function(...) {
  row <- list(year = 2024, month = 7, day = 15, hour = 19, minute = 0,
              gmt_offset_hours = 0, averaging_minutes = 60, urban = 0,
              latitude_deg_north = 36.1, longitude_deg_east = -79.95,
              solar_w_m2 = 800, pressure_hpa = 1000, air_temperature_c = 33,
              relative_humidity_percent = 55, wind_speed_m_s = 3,
              wind_height_m = 10, vertical_temperature_difference_c = 0)
  do.call(data.frame, utils::modifyList(row, list(...)))
}
native <- function(columns) .Call(tarnu:::tarnu_calculate, lapply(columns, as.double))

# The US station example: 91 °F, dew point 72 °F, 7 mph, 29.92 inHg.
us <- list(air_temperature = 91, relative_humidity = NULL, dew_point = 72,
           wind_speed = 7, pressure = 29.92)
us_units <- list(temperature_unit = "F", wind_unit = "mph", pressure_unit = "inHg")

test_that("inputs in any unit give the result of the same values in the model's units", {
  si <- plain(run(air_temperature = 30, vertical_temperature_difference = 1))
  cases <- list(
    list(temperature_unit = "F", air_temperature = 86, vertical_temperature_difference = 1.8),
    list(temperature_unit = "degF", air_temperature = 86, vertical_temperature_difference = 1.8),
    list(temperature_unit = "fahrenheit", air_temperature = 86, vertical_temperature_difference = 1.8),
    list(temperature_unit = "K", air_temperature = 303.15),
    list(temperature_unit = "celsius", air_temperature = 30),
    list(air_temperature = 30, wind_unit = "km/h", wind_speed = 10.8),
    list(air_temperature = 30, wind_unit = "mph", wind_speed = 3 / 0.44704),
    list(air_temperature = 30, wind_unit = "knots", wind_speed = 3 * 3600 / 1852),
    list(air_temperature = 30, pressure_unit = "kPa", pressure = 100),
    list(air_temperature = 30, pressure_unit = "Pa", pressure = 1e5),
    list(air_temperature = 30, pressure_unit = "mbar", pressure = 1000),
    list(air_temperature = 30, pressure_unit = "inHg", pressure = 1000 / 33.86388640341),
    list(air_temperature = 30, pressure_unit = "mmHg", pressure = 1000 / 1.33322387415)
  )
  for (case in cases) {
    args <- utils::modifyList(list(vertical_temperature_difference = 1), case)
    expect_equal(plain(do.call(run, args)), si, tolerance = 1e-6,
                 label = paste(names(case)[1], case[[1]]))
  }
  # a dew point follows temperature_unit as well
  expect_equal(plain(run(relative_humidity = NULL, dew_point = 68, air_temperature = 86,
                         temperature_unit = "F")),
               plain(run(relative_humidity = NULL, dew_point = 20, air_temperature = 30)),
               tolerance = 1e-6)
  expect_error(run(wind_unit = "beaufort"), "`wind_unit` must be one of \"m/s\"")
  expect_error(run(temperature_unit = c("C", "F")), "`temperature_unit` must be one of")
  expect_error(run(output_unit = "R"), "`output_unit` must be one of")
})

test_that("result temperatures come in the output unit, named by it", {
  c_res <- run(air_temperature = c(25, 33))
  expect_identical(plain(run(air_temperature = c(25, 33), output_unit = "C")), plain(c_res))
  for (unit in c("F", "K")) {
    res <- run(air_temperature = c(25, 33), output_unit = unit)
    suffix <- tolower(unit)
    expect_named(res, c("time", paste0("air_temperature_", suffix), "status",
                        "status_message", "estimated_wind_speed_m_s",
                        paste0(c("globe_temperature", "natural_wet_bulb",
                                 "psychrometric_wet_bulb", "wbgt"), "_", suffix)))
    convert <- if (unit == "F") function(x) x * 1.8 + 32 else function(x) x + 273.15
    for (stem in c("air_temperature", "globe_temperature", "natural_wet_bulb",
                   "psychrometric_wet_bulb", "wbgt")) {
      expect_identical(res[[paste0(stem, "_", suffix)]],
                       convert(c_res[[paste0(stem, "_c")]]), label = paste(unit, stem))
    }
    expect_identical(res$estimated_wind_speed_m_s, c_res$estimated_wind_speed_m_s)
    expect_true(any(grepl(paste0("\u00b0", unit, "|", unit, " \\("),
                          capture.output(print(res)))))
  }
  # the air temperature comes back as given when input and output units agree
  f <- run(air_temperature = 91.3, temperature_unit = "F", output_unit = "F")
  expect_identical(f$air_temperature_f, 91.3)
  k <- wbgt_table(table_row(), output_unit = "K")
  expect_identical(k$wbgt_k, wbgt_table(table_row())$wbgt_c + 273.15)
})

test_that("the US example: implausible without units, the SI result with them", {
  got <- warnings_of(before <- do.call(run, us))
  # one warning for the argument that states both temperatures' unit
  expected <- c("^`pressure` .*: it looks like inHg; set `pressure_unit = \"inHg\"`.$",
                "^`air_temperature` and `dew_point` have 1 of 1 row beyond the surface records in .C .*: it looks like .F; set `temperature_unit = \"F\"`. Every row fails",
                "^1 of 1 row could not be computed: implausible input: air_temperature outside -90 to 60 .C \\(e.g. 91 .C\\)")
  expect_length(got, 3)
  for (pattern in expected) expect_length(grep(pattern, got), 1)
  expect_identical(before$status, 5L)
  expect_identical(before$status_message, "implausible input: air_temperature is 91 \u00b0C, outside -90 to 60 \u00b0C (it looks like \u00b0F; set `temperature_unit = \"F\"`)")
  expect_true(all(is.na(unlist(plain(before)[tarnu:::output_columns]))))

  after <- expect_silent(do.call(run, c(us, us_units)))
  expect_identical(after$status, 0L)
  si <- run(air_temperature = (91 - 32) * 5 / 9, relative_humidity = NULL,
            dew_point = (72 - 32) * 5 / 9, wind_speed = 7 * 0.44704,
            pressure = 29.92 * 33.86388640341)
  expect_identical(plain(after), plain(si))
  expect_lt(abs(after$wbgt_c - 31), 2)
})

test_that("implausible rows get status 4 and plausible rows keep theirs exactly", {
  rows <- rbind(table_row(), table_row(air_temperature_c = 91),
                table_row(pressure_hpa = 29.92), table_row(air_temperature_c = 12),
                table_row(air_temperature_c = NA))
  bare <- native(rows)
  expect_identical(bare$status, c(0L, 0L, 0L, 0L, 1L))
  # the inputs fail first (status 5); computed anyway, their results do (4)
  expect_identical(suppressWarnings(wbgt_table(rows))$status, c(0L, 5L, 5L, 0L, 1L))
  res <- suppressWarnings(wbgt_table(rows, implausible = "compute"))
  expect_identical(res$status, c(0L, 4L, 4L, 0L, 1L))
  expect_match(res$status_message[2:3], "^implausible result: natural wet bulb far above the globe and air temperatures")
  expect_true(all(is.na(as.matrix(as.data.frame(res)[2:3, tarnu:::output_columns]))))
  keep <- c(1, 4, 5)
  expect_identical(lapply(plain(res), `[`, keep), lapply(bare, `[`, keep))
  # a whole typical year passes the rule untouched
  g <- greensboro
  year <- data.frame(year = as.numeric(format(g$time, "%Y")),
                     month = as.numeric(format(g$time, "%m")),
                     day = as.numeric(format(g$time, "%d")),
                     hour = as.numeric(format(g$time, "%H")), minute = 0,
                     gmt_offset_hours = -5, averaging_minutes = 60, urban = 0,
                     latitude_deg_north = 36.1, longitude_deg_east = -79.95,
                     solar_w_m2 = pmax(g$ghi_w_m2, 0), pressure_hpa = g$pressure_hpa,
                     air_temperature_c = g$air_temperature_c,
                     relative_humidity_percent = pmin(g$relative_humidity_percent, 100),
                     wind_speed_m_s = g$wind_speed_m_s, wind_height_m = 10,
                     vertical_temperature_difference_c = 0)
  expect_identical(as.list(plain(suppressWarnings(wbgt_table(year)))), native(year))
})

test_that("humidity a little above saturation is 100 percent in every path; more fails", {
  cases <- list(
    rh = list(args = list(relative_humidity = c(100.4, 102, 105, 105.01, 120)),
              warning = "^`relative_humidity` is above 100 percent in 3 rows \\(up to 105\\): set to 100 percent",
              message = "invalid input: relative_humidity must be from 0 to 105 percent (values above 100 are taken as 100)"),
    dew = list(args = list(relative_humidity = NULL, dew_point = c(33.3, 33.6, 33.8, 34, 40)),
               warning = "^`dew_point` is above `air_temperature` in 3 rows \\(relative humidity up to 104.\\d percent\\)",
               message = "invalid input: dew_point must be above absolute zero and give at most 105 percent relative humidity"),
    dew_f = list(args = list(relative_humidity = NULL, temperature_unit = "F",
                             air_temperature = 91.4, dew_point = c(92, 92.5, 92.9, 93.4, 100)),
                 saturated = list(relative_humidity = 100, air_temperature = 91.4,
                                  temperature_unit = "F"),
                 warning = "^`dew_point` is above `air_temperature` in 3 rows",
                 message = "invalid input: dew_point must be above absolute zero"),
    table = list(table = TRUE, warning = "^`relative_humidity_percent` is above 100 percent in 3 rows",
                 message = "invalid input: relative_humidity_percent must be from 0 to 105 percent (values above 100 are taken as 100)")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    warned <- character()
    res <- withCallingHandlers(
      if (isTRUE(case$table)) {
        wbgt_table(table_row(relative_humidity_percent = c(100.4, 102, 105, 105.01, 120)))
      } else {
        do.call(run, case$args)
      },
      tarnu_warning_humidity = function(w) {
        warned <<- c(warned, conditionMessage(w))
        invokeRestart("muffleWarning")
      },
      tarnu_warning_failed_rows = function(w) invokeRestart("muffleWarning"))
    expect_length(warned, 1)
    expect_match(warned, case$warning)
    expect_identical(res$status, c(0L, 0L, 0L, 2L, 2L), label = name)
    saturated <- plain(do.call(run, if (is.null(case$saturated)) list(relative_humidity = 100)
                               else case$saturated))
    expect_identical(plain(res)[1:3, ], saturated[c(1, 1, 1), ], ignore_attr = TRUE,
                     label = name)
    expect_true(all(startsWith(res$status_message[4:5], case$message)), label = name)
  }
  # at exactly 100 percent nothing is said; below 0 the row fails as before
  expect_silent(run(relative_humidity = 100))
  expect_identical(suppressWarnings(run(relative_humidity = -1))$status_message,
                   cases$rh$message)
})

test_that("years 1884 to 2115 are computed with the sun moved by whole 12053-day periods", {
  day <- 12053 * 86400
  inside <- as.POSIXct(c("2017-03-01 12:00", "2049-12-31 23:00", "1950-01-01 00:30",
                         "1982-12-31 23:59"), tz = "UTC")
  cases <- list(
    list(time = inside[1] + day, periods = 1),          # 2050
    list(time = inside[2] + day, periods = 1),          # 2082-12-31
    list(time = inside[1] + 2 * day, periods = 2),      # 2083
    list(time = as.POSIXct("2115-12-31 23:00", tz = "UTC"), periods = 2),
    list(time = inside[3] - day, periods = -1),         # 1917
    list(time = inside[4] - day, periods = -1),         # 1949-12-31
    list(time = inside[3] - 2 * day, periods = -2)      # 1884-01-01
  )
  for (case in cases) {
    moved <- case$time - case$periods * day
    expect_true(moved >= as.POSIXct("1950-01-01", tz = "UTC") &&
                  moved < as.POSIXct("2050-01-01", tz = "UTC"))
    # a model study: the sun is low or down at some of these instants
    study <- function(time) {
      withCallingHandlers(run(time = time, implausible = "compute"),
                          tarnu_warning_time_zone = function(w) invokeRestart("muffleWarning"))
    }
    got <- study(case$time)
    expect_identical(got$status, 0L, label = format(case$time))
    expect_identical(plain(got), plain(study(moved)), label = format(case$time))
    expect_identical(got$time, case$time)
  }
  # a local clock: the UTC year decides, not the local one
  new_york <- suppressWarnings(run(time = as.POSIXct("2115-12-31 20:00",
                                                   tz = "America/New_York")))
  expect_identical(new_york$status, 2L)
  beyond <- as.POSIXct(c("1883-12-31 23:59", "2116-01-01 00:00", "2200-07-01"), tz = "UTC")
  expect_warning(res <- run(time = beyond), "3 of 3 rows could not be computed")
  expect_identical(res$status, rep(2L, 3))
  expect_identical(unique(res$status_message),
                   "invalid input: time must be in the years 1884 to 2115 (UTC)")
})

test_that("heat_stress_category takes the unit of its input", {
  c_values <- c(20, 26.7, 29, 31.1, 32.2, NA)
  expected <- heat_stress_category(c_values)
  expect_identical(heat_stress_category(c_values * 1.8 + 32, unit = "F"), expected)
  expect_identical(heat_stress_category(c_values + 273.15, unit = "K"), expected)
  expect_identical(as.character(heat_stress_category(c(80, 79.999), unit = "degF")),
                   c("moderate", "low"))
  # a result carries its unit
  c_res <- run(air_temperature = c(25, 30, 33))
  f_res <- run(air_temperature = c(25, 30, 33), output_unit = "F")
  expect_identical(heat_stress_category(f_res), heat_stress_category(c_res))
  expect_identical(heat_stress_category(f_res, unit = "F"), heat_stress_category(c_res))
  expect_error(heat_stress_category(f_res, unit = "C"), "`unit` is \"C\", but the result `wbgt` is in .F")
  expect_identical(summary(f_res)$categories, summary(c_res)$categories)

  warns <- list(
    list(values = c(70, 85, 91, 88), pattern = "^`wbgt` has 4 values above 45 \\(up to 91\\).*looks like .F; set `unit = \"F\"`"),
    list(values = c(300, 301), pattern = "looks like K; set `unit = \"K\"`")
  )
  for (case in warns) {
    expect_warning(got <- heat_stress_category(case$values), case$pattern,
                   class = "tarnu_warning_units")
    expect_identical(got, suppressWarnings(heat_stress_category(case$values, unit = "C")))
  }
  # a value or two above 45 (a sensor fault) or a unit given: no unit
  # advice, but values no WBGT reaches still warn (they are NA)
  expect_silent(heat_stress_category(c(rep(30, 20), 50)))
  expect_silent(heat_stress_category(c(85, 90), unit = "F"))
  expect_warning(heat_stress_category(c(85, 90), unit = "C"),
                 "^`wbgt` has 2 values outside -100 to 60 .C, which no WBGT reaches")
  expect_error(heat_stress_category(30, unit = "R"), "`unit` must be one of")
})

test_that("messages name the argument the user gave", {
  minutes <- as.difftime(60, units = "mins")
  errors <- list(
    list(args = list(latitude = minutes), message = "`latitude` must be numeric, not an object of class <difftime>"),
    list(args = list(averaging_minutes = minutes), message = "`averaging_minutes` must be numeric, not an object of class <difftime>"),
    list(args = list(time = minutes), message = "`time` must be a date-time \\(POSIXct\\), not an object of class <difftime>"),
    list(args = list(urban = minutes), message = "`urban` must be logical \\(TRUE or FALSE\\), not an object of class <difftime>"),
    list(args = list(relative_humidity = NULL, dew_point = as.Date("2024-01-01")),
         message = "`dew_point` must be numeric, not a Date")
  )
  for (case in errors) {
    expect_error(do.call(run, case$args), case$message, class = "tarnu_error_argument")
  }
  expect_error(wbgt_table(transform(table_row(), solar_w_m2 = minutes)),
               "Column `solar_w_m2` of `data` must be numeric, not an object of class <difftime>")
  rows <- list(
    list(args = list(relative_humidity = NULL, dew_point = c(20, NA)), message = "missing input: dew_point"),
    list(args = list(time = as.POSIXct(c("2024-07-15 19:00", NA), tz = "UTC")), message = "missing input: time"),
    list(args = list(relative_humidity = c(50, NA)), message = "missing input: relative_humidity"),
    # the air temperature comes first, even when the dew point is missing too
    list(args = list(relative_humidity = NULL, dew_point = c(20, NA), air_temperature = c(30, NA)),
         message = "missing input: air_temperature")
  )
  for (case in rows) {
    res <- suppressWarnings(do.call(run, case$args))
    expect_identical(res$status, c(0L, 1L))
    expect_identical(res$status_message[2], case$message)
  }
})

test_that("the model's edges are as documented: calm as 0.13 m/s, low sun overestimated", {
  for (height in c(2, 10)) {
    calm <- plain(run(wind_speed = c(0, 0.05, 0.13), wind_height = height))
    values <- calm[c("globe_temperature_c", "natural_wet_bulb_c", "wbgt_c")]
    expect_identical(values[1, ], values[3, ], ignore_attr = TRUE, label = height)
    expect_identical(values[2, ], values[3, ], ignore_attr = TRUE, label = height)
  }
  g <- greensboro
  w <- wbgt(g$time, 36.1, -79.95, pmax(g$ghi_w_m2, 0), g$air_temperature_c,
            dew_point = g$dew_point_c, wind_speed = g$wind_speed_m_s,
            pressure = g$pressure_hpa, wind_height = 10, averaging_minutes = 60)
  low_sun <- g$ghi_w_m2 > 0 & g$ghi_w_m2 < 50
  excess <- w$globe_temperature_c - w$air_temperature_c
  expect_identical(sum(low_sun), 693L)
  expect_identical(sum(low_sun & excess > 10, na.rm = TRUE), 10L)
  expect_true(all(g$wind_speed_m_s[order(-w$globe_temperature_c)[1:10]] == 0))
})

test_that("a column fails for its unit only when most of it is beyond the records and another unit is not", {
  cases <- list(
    # half the rows beyond the records (air above 57 °C) is not a column
    list(args = list(air_temperature = c(58, 58, 20, 20)), status = c(0L, 0L, 0L, 0L)),
    list(args = list(air_temperature = c(58, 58, 58, 20)), status = rep(5L, 4),
         message = "it looks like .F; set `temperature_unit = \"F\"`"),
    # beyond the records in every unit: values to check, not a unit
    list(args = list(air_temperature = c(999, 999, 999, 20)), status = c(5L, 5L, 5L, 0L)),
    # the dew point record (35 °C, taken as 36)
    list(args = list(relative_humidity = NULL, dew_point = 36, air_temperature = 37),
         status = 0L),
    list(args = list(relative_humidity = NULL, dew_point = 36.5, air_temperature = 37),
         status = 5L, message = "dew_point is 36.5 .C, in a column mostly beyond"),
    # humid air whose dew point would be beyond it, and saturated air short of it
    list(args = list(air_temperature = 40, relative_humidity = 90), status = 5L),
    list(args = list(air_temperature = 35, relative_humidity = 100), status = 0L),
    list(args = list(air_temperature = c(40L, 40L, 40L, 20L), relative_humidity = c(90, 90, 90, 50)),
         status = rep(5L, 4)),
    # a fraction: six values or more, none above 1.05, not all 0
    list(args = list(relative_humidity = rep(0.5, 6)), status = rep(5L, 6),
         message = "in a column never above 1.05 \\(it looks like a fraction"),
    list(args = list(relative_humidity = rep(0.5, 5)), status = rep(0L, 5)),
    list(args = list(relative_humidity = c(rep(0.5, 5), 1.05)), status = rep(5L, 6)),
    list(args = list(relative_humidity = c(rep(0.5, 5), 1.06)), status = rep(0L, 6)),
    # all 0 is no fraction (the solver's own failure at 0 percent stays)
    list(args = list(relative_humidity = rep(0, 6)), status = rep(-1L, 6))
  )
  for (case in cases) {
    label <- paste(deparse(case$args), collapse = "")
    w <- suppressWarnings(do.call(run, case$args))
    expect_identical(w$status, case$status, label = label)
    if (!is.null(case$message)) expect_match(w$status_message, case$message, label = label)
  }
  # implausible = "compute" computes a judged column as given, and still warns
  expect_warning(w <- run(relative_humidity = rep(0.5, 6), implausible = "compute"),
                 "none above 1.05: it looks like a fraction", class = "tarnu_warning_units")
  expect_identical(w$status, rep(0L, 6))
  # the warm rows as which() finds them, missing values not above
  x <- c(NA, NaN, -Inf, Inf, 34, 34.5, 33, 1e308)
  expect_identical(.Call(tarnu:::tarnu_rows_above, x, 34), as.double(which(x > 34)))
  i <- c(NA, 35L, 34L, -2L, 40L)
  expect_identical(.Call(tarnu:::tarnu_rows_above, i, 34), as.double(which(i > 34)))
  expect_identical(.Call(tarnu:::tarnu_rows_above, numeric(), 34), numeric())
})

test_that("each unit's spelling in files names it again, and GDAL's GRIB units are spelled so", {
  for (kind in names(tarnu:::unit_kinds)) {
    units <- tarnu:::unit_kinds[[kind]]$units
    for (unit in names(units)) {
      expect_identical(tarnu:::match_unit(units[[unit]]$file, kind), unit, label = unit)
    }
  }
  gdal <- c("C", "K", "W/(m^2)", "J/(m^2)", "m/s", "Pa", "%", "kg/kg", "kg/(m^2)", NA)
  expect_identical(vapply(gdal, tarnu:::file_unit_spelling, "", USE.NAMES = FALSE),
                   c("degC", "K", "W m-2", "J m-2", "m s-1", "Pa", "%", "kg/kg", "kg/(m^2)", NA))
})

test_that("differences of temperature convert between units in the order they always did", {
  x <- c(0.1, 1, 2.7, -3.3, NA)
  td <- tarnu:::temperature_difference
  expect_identical(td(x, "F", "C"), x * 5 / 9)
  expect_identical(td(x, "F", "K"), x * 5 / 9)
  expect_identical(td(x, "K", "F"), x * 9 / 5)
  for (u in c("C", "F", "K")) expect_identical(td(x, u, u), x, label = u)
  expect_identical(td(x, "C", "K"), x)
})

test_that("the routine judges its rows as the rules in R did, into new columns or a store", {
  # the former R rules, kept as the reference: a rule's cause on a row the
  # routine failed for a missing or invalid input is dropped; the others
  # fail with it (implausible = "fail"); then computed rows whose wet bulbs
  # lie too far above the air (or the warmer of air and globe) fail
  reference <- function(res, rules, air, fail) {
    causes <- tarnu:::causes
    out <- c(list(status = causes$status[res$cause]), res)
    routine_failed <- function(s) s == 1L | s == 2L
    fail_rows <- function(out, cause) {
      rows <- which(cause > 0L)
      rows <- rows[!routine_failed(out$status[rows])]
      out$status[rows] <- causes$status[cause[rows]]
      out$cause[rows] <- cause[rows]
      for (col in tarnu:::output_columns) out[[col]][rows] <- NA_real_
      out
    }
    judged <- which(rules != 0L)
    rules[judged[routine_failed(out$status[judged])]] <- 0L
    if (fail) out <- fail_rows(out, rules)
    margin <- tarnu:::implausible_margin_k
    psy <- out$psychrometric_wet_bulb_c - air > margin
    nat <- out$natural_wet_bulb_c - pmax(air, out$globe_temperature_c) > margin
    results <- integer(length(rules))
    results[which(nat)] <- tarnu:::cause_of[["implausible_natural"]]
    results[which(psy)] <- tarnu:::cause_of[["implausible_psychrometric"]]
    out <- fail_rows(out, results)
    list(out = out[tarnu:::store_columns], rules = rules)
  }
  set.seed(3)
  n <- 600
  rows <- lapply(seq_len(n), function(i) valid_row(
    hour = i %% 24, solar_w_m2 = sample(c(0, 300, 900), 1),
    air_temperature_c = sample(c(-5, 12, 30, 38, 45, 303.15, NA), 1),
    relative_humidity_percent = sample(c(5, 50, 95, 120), 1),
    wind_speed_m_s = sample(c(0, 0.5, 3), 1), pressure_hpa = sample(c(1013, 101.3, 30), 1)))
  columns <- rows_table(rows)
  air <- columns$air_temperature_c
  plain <- compute_rows(columns, n)
  expect_true(all(c(0L, 1L, 2L) %in% tarnu:::causes$status[plain$cause]))
  codes <- tarnu:::cause_of[c("implausible_air_temperature", "implausible_pressure",
                              "implausible_solar_high")]
  rules <- sample(c(rep(0L, 6), codes), n, replace = TRUE)
  # the rules as given, without the irradiance rule the routine adds (see
  # test-sun.R)
  judgement <- function(rules, given, into = NULL) {
    judge <- tarnu:::judgement(rules, given, into)
    judge$solar <- NULL
    judge
  }
  for (fail in c(TRUE, FALSE)) {
    given <- list(implausible = if (fail) "fail" else "compute")
    want <- reference(plain, rules, air, fail)
    expect_true(any(want$out$status == 4L))
    res <- .Call(tarnu:::tarnu_compute_rows, columns, n, judgement(rules, given))
    expect_identical(res$columns, want$out)
    expect_identical(res$causes, tabulate(want$out$cause, nrow(tarnu:::causes)))
    expect_identical(res$dropped, as.double(which(rules != 0L & want$rules == 0L)))
    # into a store's columns, from its row 101 on; the rows around untouched
    store <- lapply(want$out, function(x) rep(x[1], n + 200))
    before <- lapply(store, function(x) {
      x[1] <- x[1]  # a copy of its own
      x
    })
    into <- list(columns = store, first = 101)
    res <- .Call(tarnu:::tarnu_compute_rows, columns, n, judgement(rules, given, into))
    expect_null(res$columns)
    expect_identical(lapply(store, `[`, 101:(n + 100)), want$out)
    expect_identical(lapply(store, `[`, -(101:(n + 100))), lapply(before, `[`, -(101:(n + 100))))
  }
  into <- list(columns = lapply(plain[c("cause", "cause", tarnu:::output_columns)], `[`, 1:10),
               first = 5)
  expect_error(.Call(tarnu:::tarnu_compute_rows, columns, n,
                     judgement(rules, given, into)), "within the store")
})
