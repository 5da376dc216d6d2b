# wbgt_raster() over climate data as it comes: split downloads, one file per
# variable and period, model calendars and time bounds.

# One variable of the example grid in a CF file of its own: `values` laid
# out as read_example() gives them, with the time coordinate `time` in
# `time_units` on `calendar`, and time bounds when `bounds` (a matrix of
# starts and ends) is given.
write_cf <- function(path, name, values, v, time, standard_name, units,
                     cell_methods = "time: point", bounds = NULL,
                     time_units = "days since 1850-01-01", calendar = "noleap") {
  time_dim <- ncdf4::ncdim_def("time", time_units, time, calendar = calendar)
  dims <- list(ncdf4::ncdim_def("lon", "degrees_east", v$longitude),
               ncdf4::ncdim_def("lat", "degrees_north", v$latitude), time_dim)
  defs <- list(ncdf4::ncvar_def(name, units, dims, missval = 1e20, prec = "float"))
  if (!is.null(bounds)) {
    nv <- ncdf4::ncdim_def("bnds", "", 1:2, create_dimvar = FALSE)
    defs[[2]] <- ncdf4::ncvar_def("time_bnds", "", list(nv, time_dim), prec = "double")
  }
  nc <- ncdf4::nc_create(path, defs)
  ncdf4::ncvar_put(nc, defs[[1]], values)
  ncdf4::ncatt_put(nc, name, "standard_name", standard_name)
  ncdf4::ncatt_put(nc, name, "cell_methods", cell_methods)
  if (!is.null(bounds)) {
    ncdf4::ncvar_put(nc, defs[[2]], t(bounds))
    ncdf4::ncatt_put(nc, "time", "bounds", "time_bnds")
  }
  ncdf4::nc_close(nc)
  path
}

# The example day as a projection-style set in `dir`: tas (in two files, of
# the morning and of the afternoon), huss (from the dew point), uas, vas
# and ps as instants on the hours, rsds as means over each hour, stamped at
# its middle with bounds, all on the noleap calendar in days since 1850.
# Returns the values written (huss added) and the files.
write_projection_set <- function(dir, v) {
  cells <- length(v$longitude) * length(v$latitude)
  day <- 131 * 365 + 207  # 1981-07-27 on the noleap calendar
  hours <- day + 0:23 / 24
  e <- 6.112 * exp(17.62 * (v$d2m - 273.15) / (243.12 + v$d2m - 273.15))
  v$huss <- 0.622 * e / (v$sp / 100 - 0.378 * e)
  step <- function(x, h) x[rep((h - 1) * cells, each = cells) + seq_len(cells)]
  point <- function(name, values, standard_name, units, h = 1:24, file = name) {
    write_cf(file.path(dir, paste0(file, ".nc")), name, step(values, h), v, hours[h],
             standard_name, units)
  }
  files <- c(
    point("tas", v$t2m, "air_temperature", "K", 1:12, "tas_morning"),
    point("tas", v$t2m, "air_temperature", "K", 13:24, "tas_afternoon"),
    point("huss", v$huss, "specific_humidity", "1"),
    point("uas", v$u10, "eastward_wind", "m s-1"),
    point("vas", v$v10, "northward_wind", "m s-1"),
    point("ps", v$sp, "surface_air_pressure", "Pa"),
    write_cf(file.path(dir, "rsds.nc"), "rsds", step(v$ssrd / 3600, 2:24), v,
             hours[2:24] - 1 / 48, "surface_downwelling_shortwave_flux_in_air", "W m-2",
             cell_methods = "area: time: mean", bounds = cbind(hours[1:23], hours[2:24]))
  )
  list(v = v, files = files)
}

# The values of the example read back from files written by write_cf() as
# floats, as the model sees them.
as_float <- function(x) {
  path <- tempfile(fileext = ".bin")
  on.exit(unlink(path))
  writeBin(x, path, size = 4)
  readBin(path, "double", length(x), size = 4)
}

test_that("a split download gives the results of the single file", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  dir <- withr::local_tempdir()
  instant <- write_grid(file.path(dir, "data_stream-oper_stepType-instant.nc"), v,
                        variables = c("t2m", "d2m", "u10", "v10", "sp"))
  accum <- write_grid(file.path(dir, "data_stream-oper_stepType-accum.nc"), v,
                      variables = "ssrd")
  one <- grid_wbgt(example_file(), outputs = all_outputs)
  expect_identical(result_values(grid_wbgt(c(instant, accum), outputs = all_outputs)),
                   result_values(one))
  both <- grid_wbgt(dir, outputs = all_outputs)
  expect_identical(result_values(both), result_values(one))
  expect_identical(terra::time(both$wbgt_c), v$time)
})

test_that("a per-variable set on a model calendar equals wbgt() on the same cells", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  set <- write_projection_set(dir, read_example())
  v <- set$v
  # no averaging_minutes: the bounds of rsds give it
  w <- wbgt_raster(dir, wind_height = 10, outputs = all_outputs)
  # each step is an hour of rsds, at its end, with the instants at that end
  expect_identical(terra::time(w$wbgt_c), v$time[2:24])
  cells <- length(v$longitude) * length(v$latitude)
  later <- seq_len(23 * cells) + cells
  q <- as_float(v$huss[later])
  t <- as_float(v$t2m[later])
  p <- as_float(v$sp[later])
  n <- length(later)
  expected <- suppressWarnings(wbgt(
    time = rep(v$time[2:24], each = cells),
    latitude = rep_len(rep(v$latitude, each = length(v$longitude)), n),
    longitude = rep_len(v$longitude, n),
    solar = as_float(v$ssrd[later] / 3600), air_temperature = t - 273.15,
    relative_humidity = tarnu:::relative_humidity_from_specific(q, p / 100, t - 273.15),
    wind_speed = sqrt(as_float(v$u10[later])^2 + as_float(v$v10[later])^2),
    pressure = p / 100, wind_height = 10, averaging_minutes = 60
  ))
  expect_identical(result_values(w), as.list(expected)[all_outputs])
  expect_gt(sum(expected$status == 0L), 0.9 * n)
  # the file written keeps the calendar, the time values and the bounds
  out <- file.path(dir, "out", "wbgt.nc")
  dir.create(dirname(out))
  wbgt_raster(dir, wind_height = 10, filename = out)
  nc <- ncdf4::nc_open(out)
  on.exit(ncdf4::nc_close(nc), add = TRUE)
  hours <- 131 * 365 + 207 + 0:23 / 24
  expect_identical(ncdf4::ncatt_get(nc, "time", "calendar")$value, "noleap")
  expect_identical(nc$dim$time$units, "days since 1850-01-01")
  expect_identical(as.vector(nc$dim$time$vals), hours[2:24] - 1 / 48)
  expect_identical(t(ncdf4::ncvar_get(nc, "time_bnds")), cbind(hours[1:23], hours[2:24]))
  # the middle of each interval, as the input stamps it: the file says what
  # the results in R carry instead, and a GeoTIFF gives both
  expect_match(ncdf4::ncatt_get(nc, "time", "comment")$value, "carry its end as their time")
  tif <- file.path(dir, "out", "wbgt.tif")
  wbgt_raster(dir, wind_height = 10, filename = tif)
  bands <- tarnu:::read_geotiff_metadata(tif, 23)$bands
  iso <- function(x) format(x, "%Y-%m-%dT%H:%M:%SZ", tz = "UTC")
  expect_identical(bands$time, iso(v$time[2:24]))
  expect_identical(bands$time_end, bands$time)
  expect_identical(bands$time_start, iso(v$time[1:23]))
  # (R reads decimal text through long doubles, which valgrind computes in
  # 64 bits: there the last bit may differ)
  same <- if (nzchar(Sys.getenv("TARNU_UNDER_VALGRIND"))) expect_equal else expect_identical
  same(as.numeric(bands$time_value), hours[2:24] - 1 / 48)
})

test_that("missing variables, mismatched grids, overlaps and unreadable files name the files", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  dir <- withr::local_tempdir()
  files <- write_projection_set(dir, v)$files
  rsds <- files[basename(files) == "rsds.nc"]
  expect_error(wbgt_raster(setdiff(files, rsds), wind_height = 10),
               "No variable is the irradiance: the downwelling shortwave irradiance .* among the variables `tas` in \"tas_morning.nc\"",
               class = "tarnu_error_argument")
  small <- v
  small$longitude <- v$longitude[1:20]
  cells <- length(v$longitude) * length(v$latitude)
  keep <- rep(seq_len(cells) %% 21 != 0, 24)
  other <- write_cf(file.path(withr::local_tempdir(), "ps.nc"), "ps", v$sp[keep], small,
                    131 * 365 + 207 + 0:23 / 24, "surface_air_pressure", "Pa")
  expect_error(wbgt_raster(c(setdiff(files, files[basename(files) == "ps.nc"]), other),
                           wind_height = 10),
               "`ps` in \"ps.nc\" are not on the same grid \\(21 x 17 cells .* and 20 x 17 cells",
               class = "tarnu_error_argument")
  again <- file.path(withr::local_tempdir(), "tas_again.nc")
  file.copy(files[basename(files) == "tas_afternoon.nc"], again)
  expect_error(wbgt_raster(c(files, again), wind_height = 10),
               "The times of `tas` in \"tas_again.nc\" overlap those of an earlier file",
               class = "tarnu_error_argument")
  broken <- file.path(withr::local_tempdir(), "huss.nc")
  writeLines("not a NetCDF file", broken)
  expect_error(wbgt_raster(c(setdiff(files, files[basename(files) == "huss.nc"]), broken),
                           wind_height = 10),
               sprintf("Cannot read \"%s\" as a NetCDF file", normalizePath(broken)),
               fixed = TRUE, class = "tarnu_error_io")
  # a step of rsds whose end has no tas is left out, with a warning
  expect_warning(w <- wbgt_raster(files[basename(files) != "tas_morning.nc"], wind_height = 10),
                 "11 of the 23 time steps of `rsds` are left out: `tas` has no value at their end",
                 class = "tarnu_warning_time")
  expect_identical(terra::time(w$wbgt_c), v$time[13:24])
})

test_that("the sun of a 360-day calendar is that of the same fraction of the year", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  dir <- withr::local_tempdir()
  cells <- length(v$longitude) * length(v$latitude)
  # 1981-07-27 is day 207 of 365 (counted from 0); on 360_day, day 204
  # (25 July) holds the same fraction of the year:
  # floor((204 + 0.5) * 365 / 360) = 207
  day <- 131 * 360 + 6 * 30 + 24
  hours <- day + 0:23 / 24
  names <- c(t2m = "air_temperature", d2m = "dew_point_temperature",
             u10 = "eastward_wind", v10 = "northward_wind", sp = "surface_air_pressure")
  units <- c(t2m = "K", d2m = "K", u10 = "m s-1", v10 = "m s-1", sp = "Pa")
  for (name in names(names)) {
    write_cf(file.path(dir, paste0(name, ".nc")), name, v[[name]], v, hours, names[[name]],
             units[[name]], calendar = "360_day")
  }
  write_cf(file.path(dir, "ssrd.nc"), "ssrd", v$ssrd / 3600, v, hours,
           "surface_downwelling_shortwave_flux_in_air", "W m-2", calendar = "360_day")
  w <- wbgt_raster(dir, wind_height = 10, averaging_minutes = 60, outputs = all_outputs)
  expect_identical(terra::time(w$wbgt_c), v$time)
  expected <- expected_cells(v, solar = as_float(v$ssrd / 3600))
  expect_identical(result_values(w), as.list(expected)[all_outputs])
})

test_that("`variables` chooses among candidates, and daily extremes play no role", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  dir <- withr::local_tempdir()
  set <- write_projection_set(dir, v)
  hours <- 131 * 365 + 207 + 0:23 / 24
  write_cf(file.path(dir, "tasmax.nc"), "tasmax", v$t2m + 5, v, hours, "air_temperature", "K",
           cell_methods = "time: maximum")
  plain <- wbgt_raster(dir, wind_height = 10)
  other <- write_cf(file.path(dir, "t2m.nc"), "t2m", v$t2m + 1, v, hours, "air_temperature", "K")
  expect_error(wbgt_raster(dir, wind_height = 10),
               "Several variables could be the air temperature .*: `t2m` in \"t2m.nc\", `tas` in \"tas_afternoon.nc\"; name the one to use with `variables = c\\(air_temperature = \"...\"\\)`",
               class = "tarnu_error_argument")
  chosen <- wbgt_raster(dir, variables = c(air_temperature = "tas"), wind_height = 10)
  expect_identical(terra::values(chosen$wbgt_c), terra::values(plain$wbgt_c))
  warmer <- wbgt_raster(dir, air_temperature = "t2m", wind_height = 10)
  expect_true(all(terra::values(warmer$wbgt_c) > terra::values(plain$wbgt_c)))
  expect_error(wbgt_raster(dir, variables = c(air_temperature = "tas"), air_temperature = "t2m",
                           wind_height = 10),
               "`air_temperature` is named both by `variables` and by its own argument",
               class = "tarnu_error_argument")
})

test_that("packed values marked by missing_value, _FillValue or valid_range are missing", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  path <- write_grid(withr::local_tempfile(fileext = ".nc"), v,
                     variables = setdiff(grid_variables, "t2m"))
  # t2m packed in shorts, as older reanalysis downloads are: the first cells
  # hold the _FillValue, a missing_value that differs, and a value above
  # the valid range
  scale <- 0.002
  offset <- 290
  packed <- round((v$t2m - offset) / scale)
  packed[1:3] <- c(-32767, -32766, 20001)
  nc <- ncdf4::nc_open(path, write = TRUE)
  ncdf4::ncvar_add(nc, ncdf4::ncvar_def("t2m", "K", nc$var$d2m$dim, missval = -32767,
                                        prec = "short"))
  ncdf4::nc_close(nc)
  nc <- ncdf4::nc_open(path, write = TRUE)
  ncdf4::ncvar_put(nc, "t2m", packed)
  for (a in list(list("scale_factor", scale, "double"), list("add_offset", offset, "double"),
                 list("missing_value", -32766, "short"),
                 list("valid_range", c(-32766, 20000), "short"))) {
    ncdf4::ncatt_put(nc, "t2m", a[[1]], a[[2]], prec = a[[3]])
  }
  ncdf4::nc_close(nc)
  w <- suppressWarnings(grid_wbgt(path, outputs = c("wbgt_c", "status")))
  v$t2m <- packed * scale + offset
  expected <- expected_cells(v)
  expected$wbgt_c[1:3] <- NA
  expected$status[1:3] <- 1L
  expect_identical(result_values(w), as.list(expected)[c("wbgt_c", "status")])
})
