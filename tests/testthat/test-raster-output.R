# The output files of wbgt_raster(): CF NetCDF with the input's time axis,
# and longitudes from -180 to 180 for every grid.

# Writes `values` (a list by output, of the whole grid) with the writer of
# `path` (NULL: in memory) in blocks of `block_rows` rows; returns what the
# writer's close() gives (the results, in memory). `order` orders the
# blocks, as parallel workers may return them.
write_blocks <- function(template, values, axis, path = NULL, block_rows = 2, ...,
                         order = identity) {
  writer <- tarnu:::open_writer(template, names(values), axis, path, ...)
  ncol <- terra::ncol(template)
  steps <- length(axis$instant)
  for (row in order(seq(1, terra::nrow(template), by = block_rows))) {
    rows <- row:min(row + block_rows - 1, terra::nrow(template))
    cells <- as.vector(outer(seq_len(ncol), (rows - 1) * ncol, `+`))
    index <- as.vector(outer(cells, (seq_len(steps) - 1) * terra::ncell(template), `+`))
    writer$write(lapply(values, `[`, index), row, length(rows))
  }
  writer$close()
}

test_that("the NetCDF file has the input's time axis and calendar, its bounds and the CF attributes", {
  skip_without("terra", "ncdf4")
  template <- terra::rast(nrows = 3, ncols = 4, xmin = -80, xmax = -78, ymin = 34, ymax = 35.5)
  n <- terra::ncell(template) * 3
  values <- list(wbgt_c = seq_len(n) / 4, status = rep(c(0, 5, -1), length.out = n))
  hours <- c(1416, 1419, 1422)  # 1 March 2015 on the noleap calendar
  units <- "hours since 2015-01-01 00:00:00"
  instant <- tarnu:::cf_time_decode(hours, units, "noleap")$instant
  axis <- tarnu:::time_axis(instant, hours, units, "noleap")
  axis$bounds <- tarnu:::averaging_bounds(axis, 180)
  expect_identical(axis$bounds, unname(cbind(hours - 3, hours)))
  dir <- withr::local_tempdir()
  path <- file.path(dir, "out.nc")
  write_blocks(template, values, axis, path, history = "wbgt_raster(\"%s 100%\")")

  nc <- ncdf4::nc_open(path)
  on.exit(ncdf4::nc_close(nc), add = TRUE)
  att <- function(var, name) ncdf4::ncatt_get(nc, var, name)$value
  expect_identical(as.vector(ncdf4::ncvar_get(nc, "time")), hours)
  expect_identical(att("time", "units"), units)
  expect_identical(att("time", "calendar"), "noleap")
  expect_identical(att("time", "bounds"), "time_bnds")
  expect_identical(ncdf4::ncvar_get(nc, "time_bnds"), t(axis$bounds))
  expect_identical(names(nc$dim), c("longitude", "latitude", "time", "bnds"))
  coordinates <- list(longitude = c("longitude", "X", "degrees_east"),
                      latitude = c("latitude", "Y", "degrees_north"), time = c("time", "T", units))
  for (d in names(coordinates)) {
    expect_identical(c(att(d, "standard_name"), att(d, "axis"), att(d, "units")),
                     coordinates[[d]])
  }
  expect_identical(as.vector(ncdf4::ncvar_get(nc, "wbgt_c")), values$wbgt_c)
  expect_identical(as.vector(ncdf4::ncvar_get(nc, "status")), as.integer(values$status))
  expect_identical(att("wbgt_c", "units"), "degC")
  expect_false(ncdf4::ncatt_get(nc, "wbgt_c", "standard_name")$hasatt)
  expect_identical(att("wbgt_c", "grid_mapping"), "crs")
  expect_identical(att("crs", "grid_mapping_name"), "latitude_longitude")
  expect_match(att("crs", "crs_wkt"), "WGS 84", fixed = TRUE)
  # every status code has a meaning
  codes <- sort(unique(tarnu:::causes$status))
  expect_identical(as.vector(att("status", "flag_values")), codes)
  expect_length(strsplit(att("status", "flag_meanings"), " ")[[1]], length(codes))
  expect_identical(nc$var$status$prec, "short")
  expect_identical(att(0, "Conventions"), "CF-1.8")
  expect_match(att(0, "history"), paste0(
    "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z tarnu ", packageVersion("tarnu"),
    ": wbgt_raster\\(\"%s 100%\"\\)$"))
  expect_match(att(0, "source"), as.character(packageVersion("tarnu")), fixed = TRUE)
  for (v in c("wbgt_c", "status")) {
    expect_identical(nc$var[[v]]$chunksizes, c(4L, 3L, 3L))
    expect_identical(c(nc$var[[v]]$compression, nc$var[[v]]$shuffle), c(4L, 1L))
  }
  # a year of hours on a global grid: 16 x 16 cells, a chunk within 4 MiB
  expect_identical(tarnu:::netcdf_chunks(c(1440, 721), 8760), c(16, 16, 4096))

  # terra reads it back with the instants as times
  out <- tarnu:::read_output(path, names(values), axis)
  expect_identical(terra::time(out$wbgt_c), axis$instant)
  expect_identical(as.vector(terra::values(out$wbgt_c)), values$wbgt_c)

  # an axis in another name, without bounds
  path <- file.path(dir, "valid.nc")
  write_blocks(template, values["wbgt_c"], tarnu:::time_axis(instant, hours * 3600,
               "seconds since 2015-01-01", "365_day", name = "valid_time"), path)
  valid <- ncdf4::nc_open(path)
  on.exit(ncdf4::nc_close(valid), add = TRUE)
  expect_identical(names(valid$dim), c("longitude", "latitude", "valid_time"))
  expect_identical(ncdf4::ncatt_get(valid, "valid_time", "calendar")$value, "365_day")
  expect_false(ncdf4::ncatt_get(valid, "valid_time", "bounds")$hasatt)
})

test_that("time axes default to the instants, and their bounds follow the units", {
  instant <- as.POSIXct(c("2024-07-01 12:00", "2024-07-01 13:00"), tz = "UTC")
  axis <- tarnu:::time_axis(instant)
  expect_identical(axis$values, as.numeric(instant))
  expect_identical(c(axis$units, axis$calendar, axis$name),
                   c("seconds since 1970-01-01 00:00:00", "standard", "time"))
  expect_null(tarnu:::averaging_bounds(axis, 0))
  days <- tarnu:::time_axis(instant, c(10.5, 11), "days since 2024-06-21")
  expect_equal(tarnu:::averaging_bounds(days, 60), unname(cbind(c(10.5, 11) - 1 / 24, c(10.5, 11))))
  errors <- list(
    list(list(as.numeric(instant)), "instant"),
    list(list(instant, 1:3, "days since 2024-01-01"), "values"),
    list(list(instant, units = "days since 2024-01-01"), "units"),
    list(list(instant, 1:2, "days since 2024-01-01", calendar = NA), "calendar"),
    list(list(instant, 1:2, "days since 2024-01-01", bounds = matrix(0, 2, 3)), "bounds")
  )
  for (e in errors) {
    err <- expect_error(do.call(tarnu:::time_axis, e[[1]]), class = "tarnu_error_argument")
    expect_identical(err$argument, e[[2]])
  }
})

test_that("output grids run from -180 to 180 where a contiguous form exists", {
  skip_without("terra")
  grid <- function(xmin, xmax, ncol, crs = "OGC:CRS84") {
    terra::rast(nrows = 2, ncols = ncol, xmin = xmin, xmax = xmax, ymin = 0, ymax = 10, crs = crs)
  }
  cases <- list(
    # input grid, output extent's x, column order
    list(grid(277.375, 282.625, 21), c(-82.625, -77.375), NULL),
    list(grid(0, 360, 8), c(-180, 180), c(5:8, 1:4)),
    list(grid(-22.5, 337.5, 8), c(-202.5, 157.5), c(5:8, 1:4)),  # 180 goes first, at -180
    list(grid(-180, 180, 8), c(-180, 180), NULL),
    list(grid(170, 190, 4), c(170, 190), NULL),   # crosses 180, not global
    list(grid(300000, 700000, 4, "EPSG:32617"), c(300000, 700000), NULL)
  )
  for (case in cases) {
    out <- tarnu:::output_grid(case[[1]])
    expect_identical(unname(as.vector(terra::ext(out$template))[1:2]), case[[2]])
    expect_identical(out$order, case[[3]])
    expect_true(terra::compareGeom(out$template, case[[1]], ext = FALSE, crs = TRUE))
  }
})

test_that("a global grid from 0 to 360 gives the results of the same grid from -180 to 180", {
  skip_without("terra", "ncdf4")
  # 8 x 4 cells of 45 degrees, two times; every cell's values its own
  east <- lapply(c(ta = 20, rh = 40, ws = 1, rs = 200), function(base) {
    r <- terra::rast(nrows = 4, ncols = 8, nlyrs = 2, xmin = 0, xmax = 360, ymin = -60,
                     ymax = 60, crs = "OGC:CRS84")
    terra::values(r) <- base + seq_len(terra::ncell(r) * 2) * base / 100
    r
  })
  west <- lapply(east, terra::rotate)
  expect_identical(terra::xmin(west$ta), -180)
  # irradiance at night on the side of the globe in the dark (computed as
  # given): the results depend on the cells' longitudes
  run <- function(x, ...) suppressWarnings(classes = "tarnu_warning_time_zone", {
    wbgt_raster(x, air_temperature = "ta", relative_humidity = "rh", wind_speed = "ws",
                solar = "rs", pressure = 1013.25, outputs = all_outputs, wind_height = 10,
                averaging_minutes = 60, implausible = "compute", block_rows = 3,
                time = as.POSIXct(c("2024-03-20 06:00", "2024-03-20 18:00"), tz = "UTC"), ...)
  })
  expected <- run(west)
  dir <- withr::local_tempdir()
  for (file in list(NULL, file.path(dir, "w.nc"), file.path(dir, "w.tif"))) {
    got <- run(east, filename = file)
    expect_identical(result_values(got), result_values(expected))
    expect_true(terra::compareGeom(got$wbgt_c, expected$wbgt_c, crs = TRUE))
  }
})

test_that("blocks kept in memory land on their rows in whatever order they come", {
  skip_without("terra")
  template <- terra::rast(nrows = 7, ncols = 3, nlyrs = 1, extent = terra::ext(0, 3, 0, 7),
                          crs = "EPSG:4326")
  axis <- tarnu:::time_axis(as.POSIXct("2024-07-01", tz = "UTC") + 3600 * 1:2)
  values <- list(wbgt_c = as.double(seq_len(terra::ncell(template) * 2)))
  inorder <- write_blocks(template, values, axis)
  for (order in list(rev, function(r) r[c(2, 4, 1, 3)])) {
    shuffled <- write_blocks(template, values, axis, order = order)
    expect_identical(terra::values(shuffled$wbgt_c), terra::values(inorder$wbgt_c))
  }
  expect_identical(as.vector(terra::values(inorder$wbgt_c)), values$wbgt_c[
    as.vector(outer(seq_len(21), c(0, 21), `+`))])
})

# GDAL's reading of a GeoTIFF's bands, by `gdalinfo -json`: per band, its
# description, unit and metadata items (a named list).
gdal_bands <- function(path) {
  skip_if(!nzchar(Sys.which("gdalinfo")), "gdalinfo is not installed (Debian: gdal-bin)")
  skip_without("jsonlite")
  info <- jsonlite::fromJSON(paste(system2("gdalinfo", c("-json", shQuote(path)), stdout = TRUE),
                                   collapse = "\n"), simplifyVector = FALSE)
  lapply(info$bands, function(b) {
    list(name = b$description, unit = c(b$unit, "")[1], items = b$metadata[[1]])
  })
}

test_that("a GeoTIFF holds each band's name, unit and times, and its status in a file of its own", {
  skip_without("terra")
  template <- terra::rast(nrows = 3, ncols = 4, xmin = -80, xmax = -78, ymin = 34, ymax = 35.5,
                          crs = "EPSG:4326")
  n <- terra::ncell(template) * 2
  values <- list(wbgt_c = seq_len(n) / 4, status = rep(c(0, 5, -1), length.out = n),
                 natural_wet_bulb_c = -seq_len(n) / 8)
  # a noleap axis stamped in the middle of its 3-hour steps
  hours <- c(1417.5, 1420.5)
  units <- "hours since 2015-01-01 00:00:00"
  instant <- tarnu:::cf_time_decode(hours + 1.5, units, "noleap")$instant
  axis <- tarnu:::time_axis(instant, hours, units, "noleap", bounds = cbind(hours - 1.5, hours + 1.5))
  dir <- withr::local_tempdir()
  path <- file.path(dir, "out.tif")
  write_blocks(template, values, axis, path)
  expect_setequal(list.files(dir), c("out.tif", "out_status.tif",
                                     paste0(c("out.tif", "out_status.tif"), ".aux.json")))
  unlink(list.files(dir, "aux", full.names = TRUE))

  # terra reads the values and names; the status as integers
  r <- terra::rast(path)
  expect_identical(names(r), c(paste0("wbgt_c_", 1:2), paste0("natural_wet_bulb_c_", 1:2)))
  expect_identical(as.vector(terra::values(r)), c(values$wbgt_c, values$natural_wet_bulb_c))
  status <- terra::rast(file.path(dir, "out_status.tif"))
  expect_identical(names(status), c("status_1", "status_2"))
  expect_identical(terra::datatype(status), rep("INT2S", 2))
  expect_identical(as.vector(terra::values(status)), values$status)

  # GDAL reads each band's unit and times from the file alone
  iso <- function(x) format(x, "%Y-%m-%dT%H:%M:%SZ", tz = "UTC")
  bands <- gdal_bands(path)
  expect_identical(vapply(bands, `[[`, "", "unit"), rep("degC", 4))
  first <- bands[[1]]$items
  expect_identical(first[c("time", "time_start", "time_end", "time_value", "long_name")],
                   list(time = iso(instant[1]), time_start = "2015-03-01T00:00:00Z",
                        time_end = "2015-03-01T03:00:00Z", time_value = "1417.5",
                        long_name = "wet-bulb globe temperature"))
  expect_identical(bands[[4]]$items$time, iso(instant[2]))
  status_bands <- gdal_bands(file.path(dir, "out_status.tif"))
  expect_identical(vapply(status_bands, `[[`, "", "name"), c("status_1", "status_2"))
  # and the files' own items: the status file and the codes' meanings
  meta <- tarnu:::read_geotiff_metadata(path, 4)
  expect_identical(meta$dataset[c("status_file", "time_units", "time_calendar")],
                   c(status_file = "out_status.tif", time_units = units, time_calendar = "noleap"))
  flags <- tarnu:::read_geotiff_metadata(file.path(dir, "out_status.tif"), 2)$dataset
  expect_identical(strsplit(flags[["flag_meanings"]], " ")[[1]][strsplit(flags[["flag_values"]], " ")[[1]] == "5"],
                   "implausible_input")
  expect_match(paste(terra::describe(path), collapse = "\n"), "Unit Type: degC")
})

test_that("GDAL's metadata tag is set in classic, big and big-endian TIFF files, whatever it held", {
  skip_without("terra")
  r <- terra::rast(nrows = 2, ncols = 3, nlyrs = 2, vals = c(1:12, NA)[1:12])
  names(r) <- c("wbgt_c_max_1", "wbgt_c_max_2")
  # a period summary's bands, as another writer would give them
  bands <- data.frame(name = names(r), unit = "degC",
                      time_start = as.POSIXct(c("2024-07-01", "2024-08-01"), tz = "UTC"),
                      time_end = as.POSIXct(c("2024-08-01", "2024-09-01"), tz = "UTC"),
                      cell_methods = "time: maximum", note = c("a <b> & \"c\"", NA))
  dataset <- c(history = "wbgt_raster(\"x.nc\") & more")
  for (options in list(character(), "BIGTIFF=YES", "ENDIANNESS=BIG")) {
    path <- tempfile(fileext = ".tif")
    terra::writeRaster(r, path, gdal = options)
    for (k in 1:2) {  # over terra's tag, then over its own
      tarnu:::write_gdal_metadata(path, tarnu:::gdal_metadata_xml(bands, dataset))
    }
    meta <- tarnu:::read_geotiff_metadata(path, 2)
    expect_identical(meta$dataset, dataset, label = options)
    expect_identical(meta$bands$cell_methods, rep("time: maximum", 2))
    expect_identical(meta$bands$note, c("a <b> & \"c\"", ""))
    expect_identical(meta$bands$time_end, c("2024-08-01T00:00:00Z", "2024-09-01T00:00:00Z"))
    expect_identical(terra::values(terra::rast(path)), terra::values(r), label = options)
    # GDAL (terra's) reads it too
    expect_match(terra::describe(path), "time_start=2024-08-01T00:00:00Z", fixed = TRUE,
                 all = FALSE)
    unlink(path)
  }
  # a file that is not a TIFF is an error naming the file
  text <- tempfile(fileext = ".tif")
  writeLines("not a tiff", text)
  expect_error(tarnu:::write_gdal_metadata(text, "<GDALMetadata/>"), "not a TIFF",
               class = "tarnu_error_io")
  # a full disk (where a tmpfs can be mounted) is an error naming the file,
  # which keeps its old tag
  dir <- local_tmpfs("256k")
  path <- file.path(dir, "full.tif")
  terra::writeRaster(r, path)
  before <- tarnu:::read_gdal_metadata(path)
  fill_disk(dir, leave = 0)
  huge <- data.frame(name = names(r), unit = strrep("x", 2^18))
  err <- expect_error(tarnu:::write_gdal_metadata(path, tarnu:::gdal_metadata_xml(huge), "w.tif"),
                      class = "tarnu_error_io")
  expect_identical(err$file, "w.tif")
  expect_match(err$reason, "^the disk of .* is full")
  expect_identical(tarnu:::read_gdal_metadata(path), before)
})

test_that("a run to a GeoTIFF names its status file in its result and keeps the file whole", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  file <- file.path(dir, "w.tif")
  w <- grid_wbgt(example_file(), outputs = c("status", "wbgt_c"), filename = file,
                 block_rows = 6)
  expect_identical(terra::sources(w$status), normalizePath(file.path(dir, "w_status.tif")))
  expect_identical(terra::sources(w$wbgt_c), normalizePath(file))
  expect_identical(result_values(w), result_values(grid_wbgt(example_file(),
                                                             outputs = c("status", "wbgt_c"))))
  expect_identical(terra::units(w$wbgt_c), rep("degC", 24))
  # terra reads the times and units from its side file; without it, GDAL
  # still finds them in the file
  r <- terra::rast(file)
  expect_identical(terra::time(r), terra::time(w$wbgt_c))
  expect_identical(terra::units(r), rep("degC", 24))
  unlink(paste0(file, ".aux.json"))
  bands <- tarnu:::read_geotiff_metadata(file, 24)$bands
  expect_identical(bands$time, format(terra::time(w$wbgt_c), "%Y-%m-%dT%H:%M:%SZ", tz = "UTC"))
  expect_identical(unique(bands$unit), "degC")
  # a status file in the way is an error before any computing, unless overwritten
  unlink(file)
  expect_error(grid_wbgt(example_file(), outputs = c("status", "wbgt_c"), filename = file),
               "w_status.tif\" exists; use `overwrite = TRUE`")
  expect_false(file.exists(file))
  # the status alone is the file asked for
  alone <- grid_wbgt(example_file(), outputs = "status", filename = file.path(dir, "s.tif"))
  expect_identical(terra::sources(alone$status), normalizePath(file.path(dir, "s.tif")))
})
