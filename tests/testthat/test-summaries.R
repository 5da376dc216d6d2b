# Summaries of wbgt_raster() over periods: the same statistics that terra
# takes of the hourly results of the same run, exactly, on model calendars,
# over local solar and UTC days, with failed cells.

# Longitudes far apart, so that the cells' local solar days differ (their
# local midnights come 11, 7 and 2 hours after UTC midnight, at it, and 4
# and 10 hours before), at two latitudes.
summary_longitudes <- c(-170, -100, -30, 0, 60, 150)
summary_latitudes <- c(40, 10)

# A grid of 6 x 2 cells over the 96 hours from 27 February 2024 00:00 of
# `calendar`, in `dir`: one file of air temperature, dew point (K), wind
# (m/s), irradiance (W/m2, no bounds: the hour ending at each step) and
# pressure (Pa), times in hours since 2024-01-01. The air temperature is
# missing in cell 1 all of the second day and in cell 8 at a few hours, so
# those cell-hours fail. Returns the path.
write_summary_grid <- function(dir, calendar) {
  nx <- length(summary_longitudes)
  ny <- length(summary_latitudes)
  cells <- nx * ny
  start <- c(standard = 57, noleap = 57, "360_day" = 56)[[calendar]] * 24
  hours <- start + 0:95
  h <- rep(0:95, each = cells)
  cell <- rep(seq_len(cells), 96)
  air <- 293 + 6 * sin(2 * pi * (h + 3 * cell) / 24) + cell / 2 + h / 20
  air[cell == 1 & h %/% 24 == 1] <- NaN
  air[cell == 8 & h %in% c(5, 6, 40, 70)] <- NaN
  values <- list(tas = air, tdps = air - 4 - (cell %% 3), sfcWind = 1 + (h %% 5) / 2,
                 rsds = 0 * h, ps = 101000 - 50 * cell)
  units <- c(tas = "K", tdps = "K", sfcWind = "m s-1", rsds = "W m-2", ps = "Pa")
  standard <- c(tas = "air_temperature", tdps = "dew_point_temperature",
                sfcWind = "wind_speed", rsds = "surface_downwelling_shortwave_flux_in_air",
                ps = "surface_air_pressure")
  dims <- list(ncdf4::ncdim_def("lon", "degrees_east", summary_longitudes),
               ncdf4::ncdim_def("lat", "degrees_north", summary_latitudes),
               ncdf4::ncdim_def("time", "hours since 2024-01-01", hours, calendar = calendar))
  defs <- lapply(names(values), function(n) {
    ncdf4::ncvar_def(n, units[[n]], dims, missval = NaN, prec = "double")
  })
  path <- file.path(dir, paste0("grid-", calendar, ".nc"))
  nc <- ncdf4::nc_create(path, defs)
  for (k in seq_along(defs)) {
    ncdf4::ncvar_put(nc, defs[[k]], values[[k]])
    ncdf4::ncatt_put(nc, names(values)[k], "standard_name", standard[[names(values)[k]]])
  }
  ncdf4::nc_close(nc)
  path
}

# The dates (month, day) of the days of the fixture, by calendar: the day
# before the first (the first step, the hour ending at 00:00, lies in it),
# then four days, the end of February as each calendar has it.
fixture_days <- list(
  standard = list(month = c(2, 2, 2, 2, 3), day = c(26, 27, 28, 29, 1)),
  noleap = list(month = c(2, 2, 2, 3, 3), day = c(26, 27, 28, 1, 2)),
  "360_day" = list(month = c(2, 2, 2, 2, 2), day = c(26, 27, 28, 29, 30))
)

# The statistics `fun` ("max", "mean", "min", "sum") of the layers of the
# SpatRaster `x` in each period, the periods of its layers given per cell
# by `period` (a matrix of cells by layers), NA-free values only: the
# values of the cells by period (a matrix of cells by sorted periods),
# taken with terra::tapp() over the cells that share their periods.
terra_periods <- function(x, period, fun) {
  keys <- sort(unique(as.vector(period)))
  out <- matrix(NA_real_, terra::ncell(x), length(keys))
  rows <- apply(period, 1, paste, collapse = " ")
  for (r in unique(rows)) {
    cells <- which(rows == r)
    index <- period[cells[1], ]
    s <- suppressWarnings(terra::tapp(x, index, fun, na.rm = TRUE))
    out[cells, match(sort(unique(index)), keys)] <- terra::values(s)[cells, ]
  }
  out
}

# The summaries of a case as terra takes them of the hourly WBGT `x` (a
# SpatRaster in memory, one layer per step): the period of each cell's
# steps by the rules of the case, each statistic, and NA below `min_valid`
# of a period's steps in full (`expected` steps, by period).
expected_summaries <- function(x, case, thresholds) {
  days <- fixture_days[[case$calendar]]
  cells <- terra::ncell(x)
  # the middle of step k (0 to 95), in hours from the first day's start
  # (a day before the fixture's first midnight), shifted to local time
  offset <- if (case$period == "day" && case$day == "solar") {
    floor(rep(summary_longitudes, length(summary_latitudes)) / 15 + 0.5)
  } else {
    rep(0, cells)
  }
  local <- outer(offset, 0:95 - 0.5 + 24, `+`)
  day <- local %/% 24  # 0 to 5: the fixture's days, and one after
  month <- day
  month[] <- c(days$month, 3)[day + 1]
  period <- switch(case$period, day = day, month = month, year = month * 0,
                   all = month * 0)
  period[] <- as.integer(period)
  steps_in <- function(key) {
    switch(case$period, day = 24, all = 96,
           month = 24 * c(standard = 29, noleap = 28, "360_day" = 30)[[case$calendar]] *
             (key == 2) + 24 * c(standard = 31, noleap = 31, "360_day" = 30)[[case$calendar]] *
             (key == 3),
           year = 24 * c(standard = 366, noleap = 365, "360_day" = 360)[[case$calendar]])
  }
  keys <- sort(unique(as.vector(period)))
  count <- terra_periods(!is.na(x), period, "sum")
  count[is.na(count)] <- 0  # periods where a cell has no step
  enough <- count > 0 & count >= case$min_valid * rep(vapply(keys, steps_in, 0), each = cells)
  masked <- function(v) {
    v[!enough] <- NA
    v
  }
  out <- list(
    wbgt_c_max = masked(terra_periods(x, period, "max")),
    wbgt_c_mean = masked(terra_periods(x, period, "mean")),
    wbgt_c_min = masked(terra_periods(x, period, "min"))
  )
  for (t in thresholds) {
    out[[paste0("wbgt_c_hours_ge_", t)]] <- masked(terra_periods(x >= t, period, "sum"))
  }
  out$labour_capacity_mean <- masked(terra_periods(labour_capacity(x), period, "mean"))
  # hours_above_limit() counts each period's layers of a cell
  above <- matrix(NA_real_, cells, length(keys))
  for (k in seq_along(keys)) {
    for (cell in seq_len(cells)) {
      layers <- which(period[cell, ] == keys[k])
      if (length(layers)) {
        above[cell, k] <- hours_above_limit(terra::values(x)[cell, layers], "moderate",
                                            na.rm = TRUE)
      }
    }
  }
  out$hours_above_limit <- masked(above)
  out$workable_share_mean <- masked(terra_periods(workable_share(x, "moderate"), period,
                                                  "mean"))
  out$valid_hours <- count
  out
}

test_that("summaries equal terra's statistics of the hourly results of the same run", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
    calendar period day   min_valid
    standard day    solar 0.75
    standard day    utc   0.75
    standard month  utc   0
    standard all    utc   0.9
    noleap   day    solar 0.75
    noleap   month  utc   0
    noleap   year   utc   0
    360_day  day    solar 0.5
    360_day  day    utc   1
    360_day  month  utc   0
    360_day  year   utc   0
  ")
  thresholds <- c(20, 24.5)
  hourly <- list()
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    label <- paste(case, collapse = " ")
    file <- file.path(dir, paste0("grid-", case$calendar, ".nc"))
    if (is.null(hourly[[case$calendar]])) {
      write_summary_grid(dir, case$calendar)
      hourly[[case$calendar]] <- suppressWarnings(
        wbgt_raster(file, wind_height = 10, averaging_minutes = 60, outputs = "wbgt_c",
                    block_rows = 1))$wbgt_c
    }
    x <- hourly[[case$calendar]]
    expect_identical(sum(is.na(terra::values(x))), 24L + 4L, label = label)
    s <- suppressWarnings(wbgt_raster(
      file, wind_height = 10, averaging_minutes = 60, period = case$period, day = case$day,
      min_valid = case$min_valid, thresholds = thresholds,
      indicators = c("labour_capacity", "hours_above_limit", "workable_share"),
      workload = "moderate", block_rows = 1))
    expected <- expected_summaries(x, case, thresholds)
    expect_named(s, names(expected))
    for (name in names(expected)) {
      expect_identical(unname(terra::values(s[[name]])), expected[[name]],
                       label = paste(label, name))
    }
    # every case has summaries and summaries below the minimum
    expect_true(any(is.na(expected$wbgt_c_max)) || case$min_valid == 0, label = label)
    expect_false(all(is.na(expected$wbgt_c_max)), label = label)
  }
})

# The values of a float NetCDF variable, as the file holds them.
as_single <- function(x) {
  path <- tempfile(fileext = ".bin")
  on.exit(unlink(path))
  writeBin(as.double(x), path, size = 4)
  readBin(path, "double", length(x), size = 4)
}

test_that("a NetCDF file of summaries has its units, periods, bounds, calendar and cell methods", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  file <- write_summary_grid(dir, "noleap")
  out <- file.path(dir, "daily.nc")
  args <- list(file, wind_height = 10, averaging_minutes = 60, period = "day",
               thresholds = "nws", indicators = c("hours_above_limit", "labour_capacity"),
               workload = 300)
  memory <- suppressWarnings(do.call(wbgt_raster, args))
  written <- suppressWarnings(do.call(wbgt_raster, c(args, filename = out)))
  nws <- heat_stress_thresholds("nws")$lower_c[-1]
  counts <- paste0("wbgt_c_hours_ge_", c("26.6667", "29.4444", "31.1111", "32.2222"))
  names <- c("wbgt_c_max", "wbgt_c_mean", "wbgt_c_min", counts, "hours_above_limit",
             "labour_capacity_mean", "valid_hours")
  expect_named(memory, names)
  expect_named(written, names)
  # local solar days: the days of Feb 26 to Mar 3 of the noleap calendar (the
  # cells at 150 E start theirs 10 hours before UTC midnight), at their
  # starts, as real instants
  starts <- as.POSIXct(c("2024-02-26", "2024-02-27", "2024-02-28", "2024-03-01",
                         "2024-03-02", "2024-03-03"), tz = "UTC")
  nc <- ncdf4::nc_open(out)
  on.exit(ncdf4::nc_close(nc), add = TRUE)
  days <- 56 + c(0, 1, 2, 3, 4, 5)  # days since 2024-01-01 on noleap
  expect_identical(as.vector(nc$dim$time$vals), days * 24)
  expect_identical(nc$dim$time$units, "hours since 2024-01-01")
  expect_identical(ncdf4::ncatt_get(nc, "time", "calendar")$value, "noleap")
  expect_identical(ncdf4::ncatt_get(nc, "time", "bounds")$value, "time_bnds")
  expect_identical(t(ncdf4::ncvar_get(nc, "time_bnds")), cbind(days, days + 1) * 24,
                   ignore_attr = TRUE)
  methods <- c(wbgt_c_max = "time: maximum", wbgt_c_mean = "time: mean",
               wbgt_c_min = "time: minimum", hours_above_limit = "time: sum",
               labour_capacity_mean = "time: mean", valid_hours = "time: sum")
  units <- c(wbgt_c_max = "degC", wbgt_c_mean = "degC", wbgt_c_min = "degC",
             hours_above_limit = "h", labour_capacity_mean = "%", valid_hours = "h")
  for (name in names(methods)) {
    expect_identical(ncdf4::ncatt_get(nc, name, "cell_methods")$value, methods[[name]])
    expect_identical(ncdf4::ncatt_get(nc, name, "units")$value, units[[name]])
    expect_identical(terra::units(written[[name]]), rep(units[[name]], 6), label = name)
    expect_identical(terra::units(memory[[name]]), rep(units[[name]], 6), label = name)
    expect_identical(terra::time(written[[name]]), starts, label = name)
    expect_identical(terra::time(memory[[name]]), starts, label = name)
    # the file holds the summaries in single precision
    expect_identical(as.vector(terra::values(written[[name]])),
                     as_single(terra::values(memory[[name]])), label = name)
  }
  expect_identical(vapply(counts, function(v) ncdf4::ncatt_get(nc, v, "threshold")$value, 0),
                   stats::setNames(nws, counts))
  expect_identical(ncdf4::ncatt_get(nc, "hours_above_limit", "workload_w")$value, 300)
  expect_match(ncdf4::ncatt_get(nc, 0, "summary_days")$value, "^local solar days")
  expect_identical(ncdf4::ncatt_get(nc, 0, "summary_min_valid")$value, 0.75)
  # terra reads the file as it reads any CF file (its own way with the
  # noleap calendar's dates aside, and the uneven longitudes of the fixture)
  direct <- suppressWarnings(terra::rast(out, subds = "wbgt_c_max"))
  expect_identical(terra::units(direct), rep("degC", 6))
  expect_identical(terra::values(direct), terra::values(written$wbgt_c_max),
                   ignore_attr = TRUE)
})

test_that("summary arguments are checked, naming the argument", {
  skip_without("terra", "ncdf4")
  file <- example_file()
  cases <- list(
    list(list(period = "week"), "period"),
    list(list(thresholds = 30), "thresholds"),
    list(list(min_valid = 0.5), "min_valid"),
    list(list(period = "day", outputs = c("wbgt_c", "status")), "outputs"),
    list(list(period = "day", statistics = "median"), "statistics"),
    list(list(period = "day", thresholds = "osha"), "thresholds"),
    list(list(period = "day", thresholds = c(30, 30.0000001)), "thresholds"),
    list(list(period = "day", min_valid = 1.5), "min_valid"),
    list(list(period = "day", indicators = "workable_share"), "workload"),
    list(list(period = "day", day = "local"), "day")
  )
  for (case in cases) {
    e <- expect_error(do.call(grid_wbgt, c(list(file), case[[1]])),
                      class = "tarnu_error_argument")
    expect_true(grepl(case[[2]], conditionMessage(e), fixed = TRUE),
                label = paste(names(case[[1]]), collapse = " "))
  }
})

# Every variable of a NetCDF file, with the time bounds, read with ncdf4.
netcdf_contents <- function(path) {
  nc <- ncdf4::nc_open(path)
  on.exit(ncdf4::nc_close(nc))
  lapply(stats::setNames(nm = names(nc$var)), function(v) ncdf4::ncvar_get(nc, v))
}

test_that("a stopped summary run resumes, and every plan writes the file of one run", {
  skip_without("terra", "ncdf4", "future")
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_"))) skip_on_cran()
  dir <- withr::local_tempdir()
  summary <- list(example_file(), period = "day", day = "utc", thresholds = 29.4,
                  indicators = "labour_capacity", block_rows = 4)
  run <- function(name, ...) {
    path <- file.path(dir, name)
    do.call(grid_wbgt, c(summary, filename = path, ...))
    netcdf_contents(path)
  }
  one <- run("one.nc")
  expect_identical(dim(one$wbgt_c_max), c(21L, 17L, 2L))
  stopped <- file.path(dir, "stopped.nc")
  do.call(stopped_run, c(list(stopped, 2), summary))
  expect_length(block_files(stopped), 2)
  # the checkpoint is of this summary alone
  for (other in list(list(period = "month"), list(thresholds = 30), list(day = "solar"),
                     list(min_valid = 0.5))) {
    args <- utils::modifyList(summary, other)
    expect_error(do.call(grid_wbgt, c(args, filename = stopped, resume = TRUE)),
                 "other arguments", class = "tarnu_error_argument")
  }
  expect_identical(run("stopped.nc", resume = TRUE), one)
  old <- future::plan()
  on.exit(future::plan(old), add = TRUE)
  future::plan(future::multisession, workers = 2)
  expect_identical(run("multisession.nc"), one)
  if (future::supportsMulticore()) {
    future::plan(future::multicore, workers = 2)
    expect_identical(run("multicore.nc"), one)
  }
})

test_that("the running statistics of the steps are those of R's pmax(), pmin() and sums", {
  # the statistics as summarise_block() took them in R, step after step
  reference <- function(values, valid, step_period, group, ops, thresholds, periods) {
    cells <- length(group)
    start <- c(-Inf, Inf, 0)
    acc <- lapply(ops, function(op) if (op == 0L) numeric() else rep(start[op], cells * periods))
    count <- numeric(cells * periods)
    cell <- seq_len(cells)
    for (t in seq_len(ncol(step_period))) {
      at <- (t - 1) * cells + cell
      ok <- valid[at]
      into <- (cell + (step_period[group, t] - 1L) * cells)[ok]
      at <- at[ok]
      count[into] <- count[into] + 1
      for (k in seq_along(ops)) {
        if (ops[k] == 0L) next
        x <- values[[k]][at]
        if (!is.na(thresholds[k])) x <- as.double(x >= thresholds[k])
        acc[[k]][into] <- switch(ops[k], pmax(acc[[k]][into], x), pmin(acc[[k]][into], x),
                                 acc[[k]][into] + x)
      }
    }
    list(acc = acc, count = count)
  }
  set.seed(29)
  cells <- 7
  steps <- 40
  periods <- 4
  n <- cells * steps
  x <- round(rnorm(n, 25, 4), 1)
  x[sample(n, 12)] <- c(NA, NaN)  # missing values among the valid ones
  values <- list(x, NULL, x, x, x, -x)
  ops <- c(1L, 0L, 2L, 3L, 3L, 1L)
  thresholds <- c(NA, NA, NA, NA, 25, NA)
  valid <- runif(n) > 0.2
  # two groups of cells, whose days start two steps apart
  step_period <- rbind(rep(1:4, each = 10), c(1L, 1L, rep(2:3, each = 10), rep(4L, 18)))
  group <- c(1L, 2L, 2L, 1L, 1L, 2L, 1L)
  got <- .Call(tarnu:::tarnu_summarise_steps, values, valid, step_period, group, ops,
               as.double(thresholds), periods)
  expect_identical(got, reference(values, valid, step_period, group, ops, thresholds, periods))
  expect_error(.Call(tarnu:::tarnu_summarise_steps, values, valid, step_period, group + 5L,
                     ops, as.double(thresholds), periods), "out of range")
})
