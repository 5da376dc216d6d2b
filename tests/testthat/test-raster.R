# The example's variables as a list of SpatRasters held in memory, with f()
# applied to each (its name as second argument).
example_in_memory <- function(f = function(r, name) r) {
  out <- lapply(stats::setNames(nm = grid_variables), function(name) {
    file <- terra::rast(example_file(), subds = name)
    r <- file * 1
    terra::units(r) <- terra::units(file)
    f(r, name)
  })
  out
}

quiet_raster <- function(...) suppressWarnings(grid_wbgt(...))

test_that("longitudes from 0 to 360 are wrapped to -180 to 180", {
  expect_identical(tarnu:::wrap_longitude(c(0, 180, 180.5, 277.5, 359.75, 360, -180, -82.5, 360.5, NA, NaN)),
                   c(0, 180, -179.5, -82.5, -0.25, 0, -180, -82.5, 360.5, NA, NaN))
  east <- wbgt(as.POSIXct("2024-07-15 19:00", tz = "UTC"), latitude = 36.1,
               longitude = c(280.05, 360, 190), solar = 800, air_temperature = 33,
               relative_humidity = 55, wind_speed = 3, wind_height = 10,
               averaging_minutes = 60, implausible = "compute")
  west <- wbgt(as.POSIXct("2024-07-15 19:00", tz = "UTC"), latitude = 36.1,
               longitude = c(280.05 - 360, 0, -170), solar = 800,
               air_temperature = 33, relative_humidity = 55, wind_speed = 3,
               wind_height = 10, averaging_minutes = 60, implausible = "compute")
  expect_identical(east, west)
  expect_identical(east$status, c(0L, 0L, 0L))
})

test_that("without terra, grid_wbgt() says what to install", {
  skip_if(requireNamespace("terra", quietly = TRUE), "terra is installed")
  expect_error(grid_wbgt(example_file()),
               "The package terra is needed to compute over grids; install it \\(in Debian: r-cran-terra\\)",
               class = "tarnu_error_dependency")
})

test_that("the example file gives wbgt() on its cells, with the grid and times of the input", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  expect_gt(min(v$longitude), 180)  # stored from 0 to 360
  w <- grid_wbgt(example_file(), outputs = all_outputs)
  expect_s4_class(w, "SpatRasterDataset")
  expect_named(w, all_outputs)
  expected <- expected_cells(v)
  expect_identical(expected$status, rep(0L, 17 * 21 * 24))
  expect_identical(result_values(w), as.list(expected)[all_outputs])
  input <- terra::rast(example_file(), subds = "t2m")
  for (o in all_outputs) {
    expect_true(terra::compareGeom(w[[o]], input, crs = TRUE))
    expect_identical(terra::nlyr(w[[o]]), 24)
    expect_identical(terra::time(w[[o]]), v$time)
  }
  # WBGT alone by default
  expect_named(grid_wbgt(example_file()), "wbgt_c")
})

test_that("blocks, parallel workers and output files give the one-block result", {
  skip_without("terra", "ncdf4")
  one <- result_values(grid_wbgt(example_file(), outputs = all_outputs,
                                   block_rows = 17))
  # 17 rows in blocks of 4 rows: 5 blocks, the last one of 1 row; one
  # progress step per block
  withr::local_options(progressr.enable = TRUE)
  steps <- 0
  blocked <- withCallingHandlers(
    grid_wbgt(example_file(), outputs = all_outputs, block_rows = 4),
    progression = function(p) if (p$type == "update") steps <<- steps + 1)
  expect_identical(steps, 5)
  expect_identical(result_values(blocked), one)
  # variables held in memory are read by the caller, block by block
  expect_identical(result_values(grid_wbgt(example_in_memory(), time = read_example()$time,
                                             outputs = all_outputs, block_rows = 3)),
                   one)
  dir <- withr::local_tempdir()
  for (file in file.path(dir, c("w.tif", "w.nc"))) {
    w <- grid_wbgt(example_file(), outputs = all_outputs, filename = file,
                     block_rows = 4)
    expect_true(file.exists(file))
    expect_identical(result_values(w), one)
    expect_identical(terra::time(w$wbgt_c), read_example()$time)
    expect_true(terra::compareGeom(w$wbgt_c, blocked$wbgt_c, crs = TRUE))
    expect_error(grid_wbgt(example_file(), filename = file), "use `overwrite = TRUE`",
                 class = "tarnu_error_argument")
  }
  expect_identical(result_values(grid_wbgt(example_file(), filename = file,
                                             overwrite = TRUE)), one["wbgt_c"])
  # a run that stops part way leaves no incomplete file behind (its finished
  # blocks are kept to resume it; see test-files.R)
  for (file in file.path(dir, c("stopped.tif", "stopped.nc"))) {
    steps <- 0
    expect_message(expect_error(withCallingHandlers(
      grid_wbgt(example_file(), filename = file, block_rows = 4),
      progression = function(p) {
        if (p$type == "update" && (steps <<- steps + 1) == 2) stop("stopped")
      }), "stopped"), class = "tarnu_message_checkpoint")
    expect_false(file.exists(file))
  }
  # never over an input
  input <- file.path(dir, "input.nc")
  file.copy(example_file(), input)
  expect_error(grid_wbgt(input, filename = input, overwrite = TRUE),
               "is one of the input files", class = "tarnu_error_argument")
  expect_identical(unname(tools::md5sum(input)), unname(tools::md5sum(example_file())))
})

test_that("a two-worker multisession plan gives the sequential result", {
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_"))) skip_on_cran()
  skip_without("terra", "ncdf4", "future")
  one <- result_values(grid_wbgt(example_file(), outputs = all_outputs))
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  # blocks read by the workers from the file, and blocks read here
  expect_identical(result_values(grid_wbgt(example_file(), outputs = all_outputs,
                                             block_rows = 4)), one)
  expect_identical(result_values(grid_wbgt(example_in_memory(), time = read_example()$time,
                                             outputs = all_outputs)), one)
})

test_that("grids with longitudes from 0 to 360, or in another coordinate system, get the cells' longitude and latitude", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  # the example read by terra has longitudes from -180 to 180; the same
  # grid shifted to 0 to 360
  east <- example_in_memory(function(r, name) terra::shift(r, dx = 360))
  expect_gt(terra::xmin(east$t2m), 180)
  w <- grid_wbgt(east, time = v$time, outputs = all_outputs)
  expect_identical(terra::xmin(w$wbgt_c), terra::xmin(east$t2m) - 360)  # output in -180..180
  expect_identical(result_values(w), as.list(expected_cells(v))[all_outputs])
  # a grid in UTM zone 17 north (metres), each cell's centre projected
  utm <- example_in_memory(function(r, name) {
    out <- terra::rast(nrows = 17, ncols = 21, nlyrs = 24, crs = "EPSG:32617",
                       extent = terra::ext(327500, 852500, 3782500, 4207500),
                       vals = terra::values(r))
    terra::units(out) <- terra::units(r)
    out
  })
  w <- grid_wbgt(utm, time = v$time, outputs = all_outputs, block_rows = 5)
  xy <- terra::project(terra::crds(utm$t2m), from = "EPSG:32617",
                       to = "+proj=longlat +datum=WGS84")
  expect_true(all(xy[, 1] > -85 & xy[, 1] < -75 & xy[, 2] > 33.5 & xy[, 2] < 38.5))
  expected <- expected_cells(v, longitude = xy[, 1], latitude = xy[, 2])
  expect_identical(result_values(w), as.list(expected)[all_outputs])
  expect_identical(terra::crs(w$wbgt_c), terra::crs(utm$t2m))
})

test_that("times come from a `valid_time` or a `time` dimension, or from `time`", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  dir <- withr::local_tempdir()
  one <- result_values(grid_wbgt(example_file()))
  # the older layout: hours since 1900 in a dimension named time
  old <- write_grid(file.path(dir, "old.nc"), v, time_name = "time",
                    time_units = "hours since 1900-01-01 00:00:00.0",
                    time_values = as.numeric(difftime(v$time, as.POSIXct("1900-01-01", tz = "UTC"),
                                                      units = "hours")))
  w <- grid_wbgt(old)
  expect_identical(terra::time(w$wbgt_c), v$time)
  expect_identical(result_values(w), one)
  # `time` overrides the file's times
  # (an hour off: the irradiance peaks an hour after solar noon)
  expect_warning(later <- grid_wbgt(example_file(), time = v$time + 3600, implausible = "compute"),
                 "irradiance peaks about 1 hour after solar noon in [0-9]+ of [0-9]+ boxes of one degree",
                 class = "tarnu_warning_time_zone")
  expect_identical(terra::time(later$wbgt_c), v$time + 3600)
  expect_false(identical(result_values(later), one))
  expect_error(grid_wbgt(example_file(), time = v$time[1:3]),
               "`time` must be 24 date-times, one per time step, not 3", class = "tarnu_error_argument")
  # no times at all, or times that cannot be read
  expect_error(grid_wbgt(example_in_memory()), "The layers have no times; give them with `time`",
               class = "tarnu_error_argument")
  months <- write_grid(file.path(dir, "months.nc"), v, time_name = "valid_time",
                       time_units = "months since 1981-01-01", time_values = 1:24)
  expect_error(grid_wbgt(months), "`valid_time` of `t2m` in \"months.nc\" cannot be read. The time units \"months since 1981-01-01\" cannot be read: \"months\" is not a unit",
               class = "tarnu_error_units")
})

test_that("radiation accumulated over the period is divided by its length", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  expect_gt(max(v$ssrd), 1e6)  # J/m^2 over an hour
  w <- quiet_raster(example_file(), averaging_minutes = 30, outputs = all_outputs)
  expect_identical(result_values(w),
                   as.list(expected_cells(v, solar = v$ssrd / 1800, averaging_minutes = 30))[all_outputs])
  # the same grid as an irradiance in W/m^2
  watts <- example_in_memory(function(r, name) if (name == "ssrd") r / 3600 else r)
  w <- grid_wbgt(watts, time = v$time, units = c(ssrd = "W/m^2"), outputs = all_outputs)
  expect_identical(result_values(w), as.list(expected_cells(v))[all_outputs])
  expect_error(grid_wbgt(example_file(), averaging_minutes = 0),
               "`ssrd` is accumulated radiation .* must be above 0", class = "tarnu_error_argument")
})

test_that("units are converted, and a unit that cannot be understood is an error naming the variable", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  # every variable in other units than the file's
  converted <- list(t2m = function(x) (x - 273.15) * 9 / 5 + 32, d2m = function(x) x - 273.15,
                    u10 = function(x) x * 3.6, v10 = function(x) x * 3.6,
                    ssrd = function(x) x / 3600, sp = function(x) x / 1000)
  other <- example_in_memory(function(r, name) converted[[name]](r))
  w <- grid_wbgt(other, time = v$time, outputs = all_outputs,
                   units = c(t2m = "degF", d2m = "degrees_Celsius", u10 = "km h-1",
                             v10 = "km/h", ssrd = "W m**-2", sp = "kPa"))
  # the values go through a second conversion: close, not identical
  expected <- expected_cells(v)
  got <- result_values(w)
  expect_identical(got$status, expected$status)
  expect_equal(got$wbgt_c, expected$wbgt_c, tolerance = 1e-4)
  # without units, the data are taken to be in wbgt()'s units
  plain <- example_in_memory(function(r, name) {
    terra::units(r) <- ""
    r
  })
  got <- character()
  withCallingHandlers(
    grid_wbgt(plain, time = v$time, block_rows = 4),
    tarnu_warning_units = function(w) {
      got <<- c(got, conditionMessage(w))
      invokeRestart("muffleWarning")
    },
    tarnu_warning_failed_rows = function(w) invokeRestart("muffleWarning"))
  # one warning per variable, though every block has the values, each
  # with the advice that fixes it
  expect_length(got, 4)
  expect_setequal(sub("^`([^`]+)` has .*", "\\1", got), c("t2m", "d2m", "ssrd", "sp"))
  expect_length(grep("^`t2m` has 8568 of 8568 cell-hours beyond the surface records in .C .*it looks like K; set `units = c\\(t2m = \"K\"\\)`. Every cell-hour fails", got), 1)
  expect_length(grep("^`sp` has 8568 values outside 300 to 1100 hPa .*it looks like Pa; set `units = c\\(sp = \"Pa\"\\)`.$", got), 1)
  expect_length(grep("^`ssrd` has values above 1500 W/m.*set `units = c\\(ssrd = \"J/m2\"\\)`.$", got), 1)
  bad <- example_in_memory(function(r, name) {
    if (name == "sp") terra::units(r) <- "bananas"
    r
  })
  cases <- list(
    list(x = bad, units = NULL, error = "Variable `sp` has the unit \"bananas\", which is not a pressure unit"),
    list(x = example_file(), units = c(t2m = "furlong"),
         error = "Variable `t2m` has the unit \"furlong\", which is not a temperature unit"),
    list(x = example_file(), units = c(ssrd = "W"), error = "Variable `ssrd` has the unit \"W\"")
  )
  for (case in cases) {
    expect_error(grid_wbgt(case$x, time = v$time, units = case$units), case$error,
                 class = "tarnu_error_units")
  }
})

test_that("a missing variable is an error naming it", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  no_dew <- write_grid(file.path(withr::local_tempdir(), "no-dew.nc"), v,
                       variables = setdiff(grid_variables, "d2m"))
  expect_error(grid_wbgt(no_dew), "No variable is the humidity: .* among the variables `t2m` in \"no-dew.nc\", `u10` in \"no-dew.nc\"",
               class = "tarnu_error_argument")
  expect_error(grid_wbgt(example_file(), wind_speed = "si10"),
               "`wind_speed` is `si10`, which is none of the variables `t2m` in \"greensboro-grid.nc\"", class = "tarnu_error_argument")
  # pressure given as a number needs no variable
  w <- grid_wbgt(example_in_memory()[setdiff(grid_variables, "sp")], time = v$time,
                   pressure = 1000, outputs = all_outputs)
  v$sp <- 100000
  expect_identical(result_values(w), as.list(expected_cells(v))[all_outputs])
})

test_that("cells with missing values get NA and their status, and the run goes on", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  holes <- example_in_memory(function(r, name) {
    if (name == "t2m") r[c(1, 200)] <- NA   # two cells, every hour
    if (name == "u10") r[[5]][300] <- NA    # one cell-hour
    r
  })
  expect_warning(
    w <- grid_wbgt(holes, time = v$time, outputs = all_outputs, block_rows = 6),
    paste0("^49 of 8568 cell-hours could not be computed: missing input: t2m \\(48\\), ",
           "missing input: wind of u10 and v10 \\(1\\); ask for `outputs = \"status\"`"),
    class = "tarnu_warning_failed_rows")
  v$t2m[rep(c(1, 200), 24) + rep(0:23 * 357, each = 2)] <- NA
  v$u10[4 * 357 + 300] <- NA
  expected <- expected_cells(v)
  expect_identical(sum(expected$status == 1L), 49L)
  expect_identical(result_values(w), as.list(expected)[all_outputs])
})

test_that("arguments of the wrong kind are errors naming them", {
  skip_without("terra", "ncdf4")
  f <- example_file()
  cases <- list(
    list(args = list(x = 3), error = "`x` must be paths of NetCDF or GRIB files, folders or zips.*not a number"),
    list(args = list(x = "no-such-file.nc"), error = "`x` must name existing files or folders; \"no-such-file.nc\" does not exist"),
    list(args = list(x = f, relative_humidity = "d2m", dew_point = "d2m"),
         error = "Name one form of the humidity, not both `dew_point` and `relative_humidity`"),
    list(args = list(x = f, wind_u = "u10", wind_speed = "v10"),
         error = "Name one form of the wind, not both `wind_speed` and `wind_u`"),
    list(args = list(x = f, solar = 3), error = "`solar` must be the name of a variable \\(a string\\), not a number"),
    list(args = list(x = f, outputs = "wbgt"), error = "`outputs` must be made of \"wbgt_c\""),
    list(args = list(x = f, filename = "out.csv"), error = "`filename` must be the name of a NetCDF"),
    list(args = list(x = f, block_rows = 0), error = "`block_rows` must be at least 1"),
    list(args = list(x = f, units = c(z = "K")), error = "`units` must be a character vector named by the variables used"),
    list(args = list(x = list(t2m = 1)), error = "`x` must be paths of NetCDF or GRIB files")
  )
  for (case in cases) {
    expect_error(do.call(grid_wbgt, case$args), case$error, class = "tarnu_error_argument")
  }
  grids <- example_in_memory()
  grids$d2m <- grids$d2m[[1:12]]
  expect_error(grid_wbgt(grids, time = read_example()$time),
               "`ssrd` has 24 layers and `d2m` 12; without times in the data to align them by",
               class = "tarnu_error_argument")
})
