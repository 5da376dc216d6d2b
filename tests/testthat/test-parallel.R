# A month of the example data, repeated to a few thousand rows, with a few
# rows that fail in different ways.
month_rows <- function(times = 4) {
  d <- greensboro[format(greensboro$time, "%m") == "07", ]
  d <- d[rep(seq_len(nrow(d)), times), ]
  n <- nrow(d)
  d$air_temperature_c[c(5, n %/% 3)] <- NA
  d$wind_speed_m_s[c(n %/% 5, n - 10)] <- -1
  list(time = d$time, latitude = 36.1, longitude = -79.95,
       solar = pmax(d$ghi_w_m2, 0), air_temperature = d$air_temperature_c,
       dew_point = d$dew_point_c, wind_speed = d$wind_speed_m_s,
       pressure = d$pressure_hpa, wind_height = 10, averaging_minutes = 60)
}
# wbgt() without its warning about the failed rows
quiet_wbgt <- function(...) suppressWarnings(wbgt(...))

test_that("chunked runs are identical to one call", {
  args <- month_rows()
  one <- do.call(quiet_wbgt, args)
  expect_identical(sum(one$status != 0L), 4L)
  for (size in c(1000, 777, 1)) {
    if (size == 1) args <- lapply(args, function(a) a[seq_len(min(length(a), 50))])
    chunked <- do.call(quiet_wbgt, c(args, chunk_size = size))
    expect_identical(chunked, if (size == 1) do.call(quiet_wbgt, args) else one)
  }
})

test_that("two-worker multisession and multicore plans give the result of one call", {
  # The workers start new R processes that load tarnu from the library in
  # R_LIBS; R CMD check (as on CRAN) does not run this unless NOT_CRAN is set.
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_"))) skip_on_cran()
  skip_if_not_installed("future")
  args <- month_rows()
  one <- do.call(quiet_wbgt, args)
  old <- future::plan(future::multicore, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  # chunks in tasks that are not all of one length
  expect_identical(do.call(quiet_wbgt, c(args, chunk_size = 300)), one)
  future::plan(future::multisession, workers = 2)
  parallel <- do.call(quiet_wbgt, c(args, chunk_size = 500))
  expect_identical(parallel, one)
  # the files of the chunks are gone
  expect_identical(list.files(tempdir(), pattern = "^tarnu-chunks-"), character())
  table <- data.frame(year = 2024, month = 7, day = rep(1:30, 40), hour = 15,
                      minute = 0, gmt_offset_hours = -5, averaging_minutes = 60,
                      urban = 0, latitude_deg_north = 36.1,
                      longitude_deg_east = -79.95, solar_w_m2 = 800,
                      pressure_hpa = 1000, air_temperature_c = 33,
                      relative_humidity_percent = 55, wind_speed_m_s = 3,
                      wind_height_m = 10, vertical_temperature_difference_c = 0)
  expect_identical(wbgt_table(table, chunk_size = 100),
                   wbgt_table(table, chunk_size = 1e5))
})

test_that("every chunk, on any plan, fails implausible rows and restates messages", {
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_"))) skip_on_cran()
  args <- month_rows(times = 1)
  args$time[c(3, 400)] <- as.POSIXct("1800-01-01", tz = "UTC")
  args$pressure[c(10, 500)] <- 29.92  # inHg taken for hPa
  one <- do.call(quiet_wbgt, args)
  expect_identical(one$status[c(3, 400, 10, 500)], c(2L, 2L, 5L, 5L))
  expect_identical(one$status_message[400],
                   "invalid input: time must be in the years 1884 to 2115 (UTC)")
  expect_identical(do.call(quiet_wbgt, c(args, chunk_size = 100)), one)
  old <- future::plan(future::multicore, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(do.call(quiet_wbgt, c(args, chunk_size = 100)), one)
})

test_that("chunked runs report their progress in rows, chunk by chunk", {
  withr::local_options(progressr.enable = TRUE)
  args <- month_rows(times = 1)
  updates <- function() {
    amounts <- numeric()
    withCallingHandlers(
      do.call(quiet_wbgt, c(args, chunk_size = 200)),
      progression = function(p) {
        if (p$type == "update") amounts <<- c(amounts, p$amount)
      }
    )
    amounts
  }
  expect_identical(updates(), c(200, 200, 200, 144))  # 744 rows
  # on forked workers, one update per task, and all rows counted
  old <- future::plan(future::multicore, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(sum(updates()), 744)
  future::plan(future::sequential)
  types <- character()
  withCallingHandlers(do.call(quiet_wbgt, args), progression = function(p) types <<- c(types, p$type))
  expect_identical(types, character())  # one chunk, no progress
})

test_that("humidity set to saturation is counted over all chunks", {
  args <- month_rows(times = 1)
  args$dew_point <- NULL
  args$relative_humidity <- rep_len(c(101, 50, 104.5, 70), length(args$time))
  humidity_warning <- function(chunk_size) {
    message <- NULL
    withCallingHandlers(
      do.call(wbgt, c(args, chunk_size = chunk_size)),
      tarnu_warning_humidity = function(w) {
        message <<- conditionMessage(w)
        invokeRestart("muffleWarning")
      },
      tarnu_warning_failed_rows = function(w) invokeRestart("muffleWarning"))
    message
  }
  one <- humidity_warning(1e5)
  expect_match(one, "in 372 rows (up to 104.5)", fixed = TRUE)
  expect_identical(humidity_warning(100), one)
})

test_that("result files are written in place and read whole, or not at all", {
  dir <- withr::local_tempdir()
  paths <- tarnu:::result_files(dir)
  file.create(paths)
  status <- c(0L, 3L, 0L)
  values <- c(1.5, NA, -0.25)
  # rows 2-3 first, then row 1, as chunks that end in another order
  for (name in names(paths)) {
    x <- if (name %in% tarnu:::integer_results) status else values
    tarnu:::write_result_rows(x[2:3], paths[[name]], 2)
    tarnu:::write_result_rows(x[1], paths[[name]], 1)
  }
  columns <- tarnu:::read_result_files(paths, 3)
  expect_identical(names(columns), tarnu:::result_columns)
  expect_identical(columns$status, status)
  expect_identical(columns$wbgt_c, values)
  # a file that ends early (a worker that stopped) is an error, not zeros
  expect_error(tarnu:::read_result_files(paths, 4), "could not read 4 values")
  file.remove(paths[["wbgt_c"]])
  expect_error(tarnu:::read_result_files(paths, 3), "result file")
  expect_error(tarnu:::write_result_rows(values, paths[["wbgt_c"]], 1),
               "could not write 3 values")
})
