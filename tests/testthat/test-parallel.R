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

# Runs expr under each plan in turn, with the plan's name as `plan_name`:
# sequential, two multisession workers and, where forks are allowed, two
# forked workers.
each_plan <- function(expr) {
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_"))) skip_on_cran()
  plans <- list(sequential = future::sequential,
                multisession = future::tweak(future::multisession, workers = 2))
  if (future::supportsMulticore()) {
    plans$multicore <- future::tweak(future::multicore, workers = 2)
  }
  old <- future::plan()
  on.exit(future::plan(old), add = TRUE)
  code <- substitute(expr)
  for (name in names(plans)) {
    future::plan(plans[[name]])
    eval(code, list(plan_name = name), parent.frame())
  }
}

test_that("chunked runs report their progress in rows, chunk by chunk, on every plan", {
  withr::local_options(progressr.enable = TRUE)
  args <- month_rows(times = 1)  # 744 rows, 8 chunks of at most 100
  updates <- function(chunk_size) {
    amounts <- numeric()
    withCallingHandlers(
      do.call(quiet_wbgt, c(args, chunk_size = chunk_size)),
      progression = function(p) {
        if (p$type == "update") amounts <<- c(amounts, p$amount)
      }
    )
    amounts
  }
  each_plan({
    amounts <- updates(100)
    # tasks of several chunks advance once per chunk, and no row twice
    expect_gte(length(amounts), 8)
    expect_true(all(amounts <= 100), label = plan_name)
    expect_identical(sum(amounts), 744, label = plan_name)
  })
  expect_identical(updates(200), c(200, 200, 200, 144))
  expect_identical(updates(1e5), numeric())  # one chunk, no progress
})

test_that("run_rows() returns the store's columns and the notes of every chunk in row order", {
  args <- month_rows(times = 1)
  n <- length(args$time)
  # chunk k of 100 rows holds k humidities just above saturation, counted
  # in its notes
  rh <- rep(50, n)
  for (k in 1:8) rh[(k - 1) * 100 + seq_len(k)] <- 101
  inputs <- list(time = as.numeric(args$time), averaging_minutes = 60L,
                 urban = FALSE, latitude = 36.1, longitude = -79.95,
                 solar = args$solar, pressure = args$pressure,
                 air_temperature = args$air_temperature, humidity = rh,
                 wind_speed = args$wind_speed, wind_height = 10,
                 vertical_temperature_difference = 0)
  given <- list(time = "instant", humidity = "relative_humidity", units = list(),
               implausible = "fail")
  one <- tarnu:::run_rows(inputs, n, 1e5, "observation_chunk", given)
  expect_identical(names(one), tarnu:::store_columns)
  expect_identical(vapply(one, typeof, ""), c(status = "integer", cause = "integer",
    setNames(rep("double", 5), tarnu:::output_columns)))
  expect_identical(unname(lengths(one)), rep(n, 7L))
  expect_length(attr(one, "notes"), 1)
  expect_identical(attr(one, "notes")[[1]]$saturated, c(count = 36, top = 101))
  attr(one, "notes") <- NULL
  each_plan({
    chunked <- tarnu:::run_rows(inputs, n, 100, "observation_chunk", given)
    counts <- vapply(attr(chunked, "notes"), function(x) x$saturated[["count"]], 0)
    expect_identical(counts, as.double(1:8), label = plan_name)
    attr(chunked, "notes") <- NULL
    expect_identical(chunked, one, label = plan_name)
  })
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

# The store's columns for rows of these statuses and values.
store_part <- function(status, values) {
  c(list(status = status, cause = status + 1L),
    setNames(rep(list(values), 5), tarnu:::output_columns))
}

# A store of 3 rows in a new folder, its chunks written (rows 2-3 first,
# then row 1, as chunks that end in another order) but not yet read.
written_store <- function(dir = withr::local_tempdir(.local_envir = parent.frame())) {
  store <- tarnu:::result_store(3, dir)
  for (first in c(2, 1)) {
    part <- if (first == 2) store_part(c(3L, 0L), c(NA, -0.25)) else store_part(0L, 1.5)
    store$put(first, tarnu:::store_rows(store$target, first, part))
  }
  store
}

test_that("the store in memory takes chunks in any order, in place, and no rows beyond its own", {
  store <- tarnu:::result_store(3)
  store$put(2, store_part(c(3L, 0L), c(NA, -0.25)))
  store$put(1, store_part(0L, 1.5))
  expect_identical(store$value(), store_part(c(0L, 3L, 0L), c(1.5, NA, -0.25)))
  expect_error(store$put(3, store_part(c(0L, 0L), c(1, 2))), "within the column")
  expect_error(store$put(0, store_part(0L, 1)), "at least 1")
})

# Appends bytes to the file, or cuts it short by -bytes.
resize <- function(path, bytes) {
  if (bytes > 0) {
    con <- file(path, "ab")
    writeBin(raw(bytes), con)
    close(con)
  } else {
    x <- readBin(path, "raw", file.size(path))
    writeBin(x[seq_len(length(x) + bytes)], path)
  }
}

test_that("result files are written in place and read whole, each checked", {
  expect_identical(written_store()$value(),
                   store_part(c(0L, 3L, 0L), c(1.5, NA, -0.25)))
  # a file cut short or extended, a file of another run, a chunk whose values
  # are not where it wrote them (a hole of zeros) and a chunk not reported:
  # errors naming the file or folder, never values made up
  faults <- list(
    truncated = function(store) resize(store$target[["wbgt_c"]], -8),
    extended = function(store) resize(store$target[["cause"]], 4),
    other_run = function(store) {
      other <- written_store(withr::local_tempdir(pattern = "other"))
      file.copy(other$target[["status"]], store$target[["status"]], overwrite = TRUE)
    },
    hole = function(store) {
      path <- store$target[["globe_temperature_c"]]
      header <- file.size(path) - 3 * 8
      writeBin(readBin(path, "raw", header), path)  # the header alone
      .Call(tarnu:::tarnu_write_values, c(0, 0, -0.25), 2, 1, path, header / 8 + 2)
    },
    unreported = function(store) NULL
  )
  expected <- c(truncated = "result-wbgt_c", extended = "result-cause",
                other_run = "result-status", hole = "result-globe_temperature_c",
                unreported = "do not hold every row")
  for (fault in names(faults)) {
    store <- if (fault == "unreported") {
      s <- tarnu:::result_store(3, withr::local_tempdir())
      s$put(1, tarnu:::store_rows(s$target, 1, store_part(c(0L, 0L), c(1, 2))))
      tarnu:::store_rows(s$target, 3, store_part(0L, 3))
      s
    } else {
      written_store()
    }
    faults[[fault]](store)
    expect_error(store$value(), expected[[fault]], fixed = TRUE, class = "tarnu_error_io",
                 label = fault)
  }
})

test_that("input files give each column back with its type, each chunk checked", {
  dir <- withr::local_tempdir()
  inputs <- list(x = c(1.5, NA, -Inf, 2, 0), i = c(1L, NA, 3L, -4L, 0L),
                 l = c(TRUE, NA, FALSE, TRUE, FALSE))
  # task 2 holds rows 3 to 5, in chunks of rows 3-4 and 5
  tasks <- tarnu:::task_files(inputs, dir, c(0, 2, 5), 2)
  files <- tasks$write(2)
  for (name in names(inputs)) {
    expect_identical(tarnu:::read_input_rows(files[[name]], 1:2, 1), inputs[[name]][3:4])
    expect_identical(tarnu:::read_input_rows(files[[name]], 3, 2), inputs[[name]][5])
  }
  read_x <- function() tarnu:::read_input_rows(files$x, 1:2, 1)
  path <- files$x$path
  original <- readBin(path, "raw", file.size(path))
  faults <- list(
    truncated = function() resize(path, -8),
    extended = function() resize(path, 8),
    other_run = function() writeBin(replace(original, 9, as.raw(1)), path),
    hole = function() {  # the first chunk never written: zeros
      header <- length(original) - 3 * 8
      writeBin(original[seq_len(header)], path)
      .Call(tarnu:::tarnu_write_values, inputs$x, 4, 1, path, header / 8 + 2)
    }
  )
  for (fault in names(faults)) {
    writeBin(original, path)
    faults[[fault]]()
    expect_error(read_x(), basename(path), fixed = TRUE, class = "tarnu_error_io",
                 label = fault)
  }
  tasks$remove(2)
  expect_false(file.exists(path))
})

test_that("the file helpers reject counts and positions that are not whole numbers in range", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "f")
  file.create(path)
  x <- c(1, 2, 3)
  bad <- list(Inf, -Inf, NaN, NA_real_, -1, 0.5, 2^60, c(1, 2))
  for (value in bad) {
    label <- deparse(value)
    expect_error(.Call(tarnu:::tarnu_write_values, x, value, 1, path, 0), "first row", label = label)
    expect_error(.Call(tarnu:::tarnu_write_values, x, 0, value, path, 0), "count of rows", label = label)
    expect_error(.Call(tarnu:::tarnu_write_values, x, 0, 1, path, value), "position", label = label)
    expect_error(.Call(tarnu:::tarnu_checksum, x, 0, value), "count of rows", label = label)
    expect_error(.Call(tarnu:::tarnu_read_columns, path, FALSE, value, 0), "count of values",
                 label = label)
    expect_error(.Call(tarnu:::tarnu_read_columns, path, FALSE, 1, value), "bytes to skip",
                 label = label)
  }
  expect_error(.Call(tarnu:::tarnu_write_values, x, 2, 2, path, 0), "within the column")
  expect_identical(.Call(tarnu:::tarnu_read_columns, path, FALSE, 0, 0), list(numeric()))
})
