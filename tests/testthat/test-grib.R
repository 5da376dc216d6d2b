# wbgt_raster() over GRIB2 files, read through terra (GDAL's GRIB driver).
# The fixture holds 3 x 2 cells and 4 hours of the example grid (see
# data-raw/grib.R), a message per variable and hour, the hours in turn;
# ssrd is stored as an accumulation over the hour.

grib_fixture <- function() test_path("fixtures", "greensboro.grib2")

skip_without_grib <- function() {
  skip_without("terra", "ncdf4")
  skip_if_not("GRIB" %in% terra::gdal(drivers = TRUE)$name, "GDAL has no GRIB driver")
}

# Sets GDAL's option GRIB_NORMALIZE_UNITS for the rest of the calling test.
local_grib_normalize <- function(value, frame = parent.frame()) {
  old <- terra::getGDALconfig("GRIB_NORMALIZE_UNITS")
  terra::setGDALconfig("GRIB_NORMALIZE_UNITS", value)
  withr::defer(terra::setGDALconfig("GRIB_NORMALIZE_UNITS", old), envir = frame)
}

# The results of the example NetCDF file on the cells and hours of the
# fixture.
example_on_fixture <- function() {
  w <- grid_wbgt(example_file(), outputs = all_outputs)
  cells <- terra::ext(terra::rast(grib_fixture()))
  lapply(result_values(terra::crop(w, cells)), function(x) {
    matrix(x, ncol = 24)[, 16:19]
  })
}

# The messages of a GRIB2 file, each as its bytes (section 0 gives the
# length of the message in its bytes 9 to 16).
grib_messages <- function(path) {
  bytes <- readBin(path, "raw", file.size(path))
  out <- list()
  pos <- 1
  while (pos < length(bytes)) {
    len <- sum(as.numeric(bytes[pos + 8:15]) * 256^(7:0))
    out[[length(out) + 1]] <- bytes[pos:(pos + len - 1)]
    pos <- pos + len
  }
  out
}

test_that("a GRIB file gives the results of the NetCDF file, its variables found unnamed", {
  skip_without_grib()
  expected <- lapply(example_on_fixture(), as.vector)
  variables <- tarnu:::file_variables(data.frame(file = normalizePath(grib_fixture()),
                                                 origin = "greensboro.grib2"), NULL)
  expect_identical(variables$name, c("TMP_2-HTGL", "DPT_2-HTGL", "UGRD_10-HTGL",
                                     "VGRD_10-HTGL", "PRES_0-SFC", "DSWRF_0-SFC_sum"))
  expect_identical(variables$layers, c("1,7,13,19", "2,8,14,20", "3,9,15,21",
                                       "4,10,16,22", "5,11,17,23", "6,12,18,24"))
  expect_identical(variables$cell_methods, c(rep(NA, 5), "time: sum"))
  # GDAL gives temperatures in degC, or in K with GRIB_NORMALIZE_UNITS=NO:
  # either way the values the model gets are those of the NetCDF file
  for (normalize in c("YES", "NO")) {
    local_grib_normalize(normalize)
    units <- tarnu:::file_variables(data.frame(file = normalizePath(grib_fixture()),
                                               origin = "greensboro.grib2"), NULL)$units
    expect_identical(units, c(rep(if (normalize == "YES") "degC" else "K", 2),
                              "m s-1", "m s-1", "Pa", "J m-2"), label = normalize)
    w <- grid_wbgt(grib_fixture(), outputs = all_outputs)
    expect_identical(as.numeric(terra::time(w[[1]])),
                     as.numeric(as.POSIXct("1981-07-27 15:00", tz = "UTC")) + 0:3 * 3600)
    expect_identical(result_values(w), expected, label = normalize)
  }
})

test_that("messages in any order and files of consecutive hours give the same results", {
  skip_without_grib()
  expected <- result_values(grid_wbgt(grib_fixture(), outputs = all_outputs))
  messages <- grib_messages(grib_fixture())
  dir <- withr::local_tempdir()
  write_messages <- function(name, which) {
    path <- file.path(dir, name)
    writeBin(unlist(messages[which]), path)
    path
  }
  layouts <- list(
    reversed = write_messages("reversed.grib2", 24:1),
    by_variable = write_messages("by-variable.grb2", order(rep(1:6, 4))),
    two_files = c(write_messages("late.grib", 13:24), write_messages("early.grib", 1:12))
  )
  for (layout in names(layouts)) {
    w <- grid_wbgt(layouts[[layout]], outputs = all_outputs)
    expect_identical(result_values(w), expected, label = layout)
  }
})

test_that("workers read GRIB values with the unit conversion of the session", {
  skip_without_grib()
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_"))) skip_on_cran()
  expected <- result_values(grid_wbgt(grib_fixture(), outputs = all_outputs))
  local_grib_normalize("NO")
  old <- future::plan(future::multisession, workers = 2)
  withr::defer(future::plan(old))
  w <- grid_wbgt(grib_fixture(), outputs = all_outputs, block_rows = 1)
  expect_identical(result_values(w), expected)
})

test_that("a file GDAL cannot read as GRIB is an error that names it", {
  skip_without_grib()
  path <- withr::local_tempfile(fileext = ".grib2")
  writeBin(charToRaw("GRIB, but not really"), path)
  expect_error(grid_wbgt(path), "has no GRIB messages GDAL can describe",
               class = "tarnu_error_io")
})

test_that("GRIB and NetCDF files of one run are paired by their times", {
  skip_without_grib()
  ssrd <- terra::crop(terra::rast(example_file(), subds = "ssrd"),
                      terra::ext(terra::rast(grib_fixture())))[[16:19]]
  v <- list(longitude = terra::xFromCol(ssrd, seq_len(terra::ncol(ssrd))),
            latitude = terra::yFromRow(ssrd, seq_len(terra::nrow(ssrd))),
            time = read_example()$time[16:19], ssrd = as.vector(terra::values(ssrd)))
  accum <- write_grid(file.path(withr::local_tempdir(), "accum.nc"), v, variables = "ssrd")
  w <- grid_wbgt(c(grib_fixture(), accum), variables = c(solar = "ssrd"),
                 outputs = all_outputs)
  expect_identical(lapply(result_values(w), as.vector),
                   lapply(example_on_fixture(), as.vector))
})

test_that("the wind's level is its height, and a height given against it wins with a warning", {
  levels <- c("UGRD_10-HTGL" = 10, "WIND_10-HTGL_max" = 10, "VGRD_80-HTGL" = 80,
              "UGRD_850-ISBL" = NA, "PRES_0-SFC" = NA, "UGRD_10.5-HTGL" = 10.5)
  expect_identical(vapply(names(levels), tarnu:::grib_height, 1), levels)
  skip_without_grib()
  at_10 <- result_values(wbgt_raster(grib_fixture(), averaging_minutes = 60, outputs = "wbgt_c"))
  expect_identical(at_10, result_values(grid_wbgt(grib_fixture(), outputs = "wbgt_c")))
  expect_warning(w <- wbgt_raster(grib_fixture(), averaging_minutes = 60, wind_height = 2,
                                  outputs = "wbgt_c"),
                 "`wind_height` is 2 m, but the data put the wind at 10 m \\(`UGRD_10-HTGL`, `VGRD_10-HTGL`\\)",
                 class = "tarnu_warning_wind_height")
  expect_false(identical(result_values(w), at_10))
})
