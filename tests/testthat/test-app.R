# The app's logic, without a browser: the column mapping, the times of a
# file, the station rows against wbgt(), the form's reading and the
# messages of files and fields that cannot be used. tools/browser-test.sh
# uses the page itself.

test_that("columns are mapped by the quantity's name and the unit it ends in", {
  cases <- list(
    list("air_temperature_f", "air_temperature", "F"),
    list("Air_Temperature_degC", "air_temperature", "C"),
    list("dew_point_k", "dew_point", "K"),
    list("wind_speed_m_s", "wind_speed", "m/s"),
    list("wind_speed_kt", "wind_speed", "knots"),
    list("pressure_inhg", "pressure", "inHg"),
    list("pressure_mbar", "pressure", "hPa"),
    list("solar_w_m2", "solar", "W/m2"),
    list("relative_humidity_percent", "relative_humidity", "%"),
    list("cloud_cover_okta", "cloud_cover", "okta"),
    list("latitude_deg_north", "latitude", NA_character_),
    list("pressure", "pressure", "hPa")
  )
  for (case in cases) {
    m <- tarnu:::guess_mapping(c("time", case[[1]]))
    expect_identical(m[[case[[2]]]], list(column = case[[1]], unit = case[[3]]),
                     label = case[[1]])
  }
  # a name whose ending is no unit of the quantity is not taken for it
  m <- tarnu:::guess_mapping(c("wind_speed_max", "air_temperature_qc", "pressure_inhg"))
  expect_identical(m$wind_speed$column, "")
  expect_identical(m$air_temperature$column, "")
  expect_identical(m$time$column, "")
})

# The columns of a result but the messages, as a list.
numbers_of <- function(x) {
  d <- as.data.frame(x)
  as.list(d[setdiff(names(d), "status_message")])
}

test_that("times of a file are read with their offset, or in the chosen zone", {
  t <- tarnu:::parse_file_times(
    c("2024-07-15T10:00:00-05:00", "2024-07-15 10:00", "2024-07-15T15:00Z",
      "2024-07-15T20:30+0530", "2024/07/15 10:00:30", "15.07.2024 10:00", ""),
    "Etc/GMT+5")
  expect_equal(as.numeric(t[1:4]),
               rep(as.numeric(as.POSIXct("2024-07-15 15:00", tz = "UTC")), 4))
  expect_equal(as.numeric(t[5]), as.numeric(as.POSIXct("2024-07-15 15:00:30", tz = "UTC")))
  expect_true(all(is.na(t[6:7])))
})

# The first day of the included year in °F, mph and inHg, as a file gives
# it, with a missing and an impossible air temperature.
station_file <- function() {
  g <- greensboro[1:24, ]
  d <- data.frame(time = format(g$time, "%Y-%m-%d %H:%M"), solar_w_m2 = pmax(g$ghi_w_m2, 0),
                  air_temperature_f = g$air_temperature_c * 9 / 5 + 32,
                  dew_point_f = g$dew_point_c * 9 / 5 + 32,
                  wind_speed_mph = g$wind_speed_m_s / 0.44704,
                  pressure_inhg = g$pressure_hpa / 33.86388640341)
  d$air_temperature_f[c(5, 7)] <- c(NA, 200)
  d
}
site <- list(tz = "Etc/GMT+5", latitude = 36.1, longitude = -79.95, elevation = 273,
             wind_height = 10, averaging = 60)

test_that("a station file gives wbgt()'s rows, its failures named by the file's columns", {
  d <- station_file()
  got <- suppressWarnings(tarnu:::station_wbgt(d, tarnu:::guess_mapping(names(d)), site))
  want <- suppressWarnings(wbgt(
    as.POSIXct(d$time, tz = "Etc/GMT+5"), 36.1, -79.95, solar = d$solar_w_m2,
    air_temperature = d$air_temperature_f, dew_point = d$dew_point_f,
    wind_speed = d$wind_speed_mph, pressure = d$pressure_inhg, wind_height = 10,
    averaging_minutes = 60, temperature_unit = "F", wind_unit = "mph",
    pressure_unit = "inHg", output_unit = "F"))
  expect_identical(numbers_of(got), numbers_of(want))
  expect_identical(got$status_message[5], "missing input: air_temperature_f")
  expect_match(got$status_message[7], "^implausible input: air_temperature_f is 200 \u00b0F")
  w <- warnings_of(tarnu:::station_wbgt(d, tarnu:::guess_mapping(names(d)), site))
  expect_match(w, "air_temperature_f", all = TRUE)
  expect_match(w, "see the failed rows on the page", all = FALSE)

  # without a pressure column the pressure comes from the elevation
  d$pressure_inhg <- NULL
  got <- suppressWarnings(tarnu:::station_wbgt(d, tarnu:::guess_mapping(names(d)), site))
  want <- suppressWarnings(wbgt(
    as.POSIXct(d$time, tz = "Etc/GMT+5"), 36.1, -79.95, solar = d$solar_w_m2,
    air_temperature = d$air_temperature_f, dew_point = d$dew_point_f,
    wind_speed = d$wind_speed_mph, pressure = tarnu:::standard_pressure(273),
    wind_height = 10, averaging_minutes = 60, temperature_unit = "F", wind_unit = "mph",
    output_unit = "F"))
  expect_identical(numbers_of(got), numbers_of(want))
  expect_equal(tarnu:::standard_pressure(c(0, 1000, 3000)), c(1013.25, 898.75, 701.12),
               tolerance = 1e-4)
})

test_that("the download holds the page's rows to the last bit, and appears only whole", {
  d <- station_file()
  w <- suppressWarnings(tarnu:::station_wbgt(d, tarnu:::guess_mapping(names(d)), site))
  dir <- withr::local_tempdir()
  path <- file.path(dir, "station-wbgt.csv")
  tarnu:::write_results_csv(w, path)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "station-wbgt.csv")
  back <- tarnu:::read_csv_body(readBin(path, "raw", file.size(path)))
  page <- tarnu:::results_frame(w)
  expect_identical(names(back), names(page))
  expect_identical(back$time, page$time)
  expect_identical(back$status_message, page$status_message)
  for (k in names(page)[vapply(page, is.double, NA)]) {
    expect_identical(back[[k]], ifelse(is.finite(page[[k]]), page[[k]], NA_real_), label = k)
  }
  # a folder that is not there: an error naming the file, and no file left
  gone <- file.path(dir, "gone", "station-wbgt.csv")
  err <- expect_error(tarnu:::write_results_csv(w, gone), class = "tarnu_error_io")
  expect_identical(err$file, gone)
  expect_false(file.exists(dirname(gone)))
})

test_that("a station file that cannot be used says why", {
  d <- station_file()
  m <- tarnu:::guess_mapping(names(d))
  no_air <- m
  no_air$air_temperature$column <- ""
  both <- m
  both$relative_humidity$column <- "dew_point_f"
  text <- m
  text$wind_speed$column <- "time"
  cases <- list(list(no_air, "Choose the column of air temperature"),
                list(both, "either the relative humidity or the dew point"),
                list(text, "The column `time` \\(wind speed\\) must hold numbers"))
  for (case in cases) {
    expect_error(tarnu:::station_wbgt(d, case[[1]], site), case[[2]], class = "tarnu_error")
  }

  dir <- withr::local_tempdir()
  files <- list(header_only = "time,air_temperature_c\n", one_column = "a\n1\n2\n",
                empty = "", ragged = "a,b\n1,2\n3,4,5,6\n")
  for (name in names(files)) {
    path <- file.path(dir, paste0(name, ".csv"))
    if (nzchar(files[[name]])) writeChar(files[[name]], path, eos = NULL) else file.create(path)
    err <- expect_error(tarnu:::read_station_file(path), class = "tarnu_error_io",
                        label = name)
    expect_identical(err$file, basename(path))
  }
})

test_that("the form's reading is wbgt() on its fields, with the pressure from the elevation", {
  form <- list(date = "2024-07-15", time = "14:00", tz = "America/New_York",
               latitude = 36.1, longitude = -79.95, elevation = 273, sun = "solar",
               solar = 800, cloud = 2, averaging = 10, air_temperature = 92,
               air_temperature_unit = "F", humidity = "relative_humidity",
               humidity_value = 50, wind_speed = 5, wind_speed_unit = "mph",
               wind_height = 10, pressure = NA, pressure_unit = "inHg")
  args <- list(as.POSIXct("2024-07-15 14:00", tz = "America/New_York"), 36.1, -79.95,
               air_temperature = 92, relative_humidity = 50, wind_speed = 5,
               wind_height = 10, averaging_minutes = 10, temperature_unit = "F",
               wind_unit = "mph", output_unit = "F")
  got <- tarnu:::reading_wbgt(form)
  want <- do.call(wbgt, c(args, solar = 800, pressure = tarnu:::standard_pressure(273)))
  expect_identical(numbers_of(got), numbers_of(want))
  expect_match(attr(got, "pressure_note"), "980.9 hPa, from the elevation of 273 m")

  # a given pressure in its unit; shade is no sun; cloud cover in oktas
  form$pressure <- 29.5
  got <- tarnu:::reading_wbgt(modifyList(form, list(sun = "shade")))
  want <- do.call(wbgt, c(args, solar = 0, pressure = 29.5, pressure_unit = "inHg"))
  expect_identical(numbers_of(got), numbers_of(want))
  expect_null(attr(got, "pressure_note"))
  got <- tarnu:::reading_wbgt(modifyList(form, list(sun = "cloud", cloud = 6)))
  want <- do.call(wbgt, c(args, cloud_cover = 6, pressure = 29.5, pressure_unit = "inHg"))
  expect_identical(as.data.frame(got), as.data.frame(want))

  # fields that cannot be read are messages naming them
  bad <- list(list(date = "15/07/2024"), list(time = "2pm"), list(tz = ""),
              list(date = "2024-03-10", time = "02:30"))
  for (b in bad) {
    err <- expect_error(tarnu:::reading_wbgt(modifyList(form, b)), class = "tarnu_error")
    expect_identical(err$argument, names(b)[length(b)])
  }
  # an empty field reaches wbgt() as a missing value: the row fails, with
  # its message
  expect_warning(got <- tarnu:::reading_wbgt(modifyList(form, list(wind_speed = NA))),
                 class = "tarnu_warning")
  expect_identical(got$status_message, "missing input: wind_speed")
})
