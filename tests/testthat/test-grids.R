# Grids whose cells their files place: unevenly spaced coordinates,
# curvilinear grids (2-D latitude and longitude) and rotated-pole grids.

test_that("the rotation of a rotated-pole grid is PROJ's", {
  skip_without("terra")
  pole <- c(latitude = 39.25, longitude = -162, grid_longitude = 0)  # EURO-CORDEX
  cells <- expand.grid(rlon = seq(-28, 18, by = 4.6), rlat = seq(-23, 21, by = 4.4))
  got <- tarnu:::rotated_to_geographic(cells$rlon, cells$rlat, pole)
  proj <- terra::project(as.matrix(cells), from = paste(
    "+proj=ob_tran +o_proj=longlat +o_lon_p=0 +o_lat_p=39.25 +lon_0=18",
    "+to_meter=0.0174532925199433 +datum=WGS84 +no_defs"), to = "+proj=longlat +datum=WGS84")
  expect_equal(got$longitude, proj[, 1], tolerance = 1e-9)
  expect_equal(got$latitude, proj[, 2], tolerance = 1e-9)
  # the grid's centre is at 90 - 39.25 N, 180 - 162 E; a true pole off grid
  # longitude 0 turns the grid about its pole
  centre <- tarnu:::rotated_to_geographic(c(10, 10), c(0, 39.25), c(pole[1:2], grid_longitude = 10))
  expect_equal(centre$latitude, c(50.75, 90))
  expect_equal(centre$longitude[1], 18)
})

test_that("curvilinear and rotated-pole grids give wbgt() on each cell's own coordinates", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  dir <- withr::local_tempdir()
  lambert <- lambert_fields()
  rotated <- rotated_example()
  # 2-D coordinates stored with the rotated grid: rounded to single precision,
  # so that they differ from the rotation and show which one is used
  stored <- lapply(rotated[c("lon", "lat")], function(x) {
    as.double(as.vector(matrix(as.numeric(sprintf("%.6f", x)), 21)))
  })
  xy <- list(name = "x")
  yx <- list(name = "y")
  rx <- rotated$x
  ry <- rotated$y
  cases <- list(
    curvilinear = list(x = xy, y = yx, fields = lambert, at = lambert),
    curvilinear_south_up = list(x = xy, y = yx, fields = lambert, at = lambert, south_up = TRUE),
    rotated = list(x = rx, y = ry, mapping = example_pole,
                   at = rotated),
    rotated_south_up = list(x = rx, y = ry, mapping = example_pole, south_up = TRUE,
                            at = rotated),
    rotated_with_2d = list(x = rx, y = ry, mapping = example_pole, fields = stored, at = stored)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    south_up <- isTRUE(case$south_up)
    file <- write_placed(file.path(dir, paste0(name, ".nc")), v, case$x, case$y,
                         case$fields, case$mapping, south_up)
    expected <- expected_values(expected_cells(v, longitude = case$at$lon, latitude = case$at$lat))
    out <- file.path(dir, paste0(name, "-out.nc"))
    written <- grid_wbgt(file, outputs = all_outputs, filename = out, block_rows = 5)
    expect_identical(read_placed_output(out, all_outputs, south_up), expected, label = name)
    expect_identical(table(expected$status)[["0"]], 8568L, label = name)
    in_memory <- grid_wbgt(file, outputs = all_outputs)
    expect_identical(result_values(in_memory), result_values(written), label = name)
    expect_identical(as.vector(terra::ext(in_memory$wbgt_c)),
                     c(xmin = 0, xmax = 21, ymin = 0, ymax = 17), label = name)
    expect_identical(terra::crs(in_memory$wbgt_c), "", label = name)
    expect_true(terra::compareGeom(in_memory$wbgt_c, written$wbgt_c, crs = TRUE), label = name)
  }
  # the variables read by terra from such a file are placed by the file too
  file <- file.path(dir, "curvilinear.nc")
  read <- tarnu:::quiet_terra(terra::sds(file)[grid_variables])
  expect_identical(result_values(grid_wbgt(read, outputs = all_outputs)),
                   result_values(grid_wbgt(file, outputs = all_outputs)))
})

test_that("a large 2-D field is read by each block from the file, its rows only", {
  skip_without("terra", "ncdf4")
  # 300 x 220 cells, more than travel with every block, one hour
  nx <- 300
  ny <- 220
  n <- nx * ny
  i <- rep(seq_len(nx) - 1, times = ny)
  j <- rep(seq_len(ny) - 1, each = nx)
  fields <- list(lon = -90 + 0.05 * i + 0.001 * j, lat = 40 - 0.05 * j + 0.0005 * i)
  v <- list(t2m = 300 + i / 256, d2m = 290 + j / 256, u10 = rep(2, n), v10 = rep(1, n),
            ssrd = rep(500 * 3600, n), sp = rep(100000, n),
            time = as.POSIXct("1981-07-27 18:00", tz = "UTC"))
  dir <- withr::local_tempdir()
  file <- write_placed(file.path(dir, "wrf.nc"), v, list(name = "west_east"),
                       list(name = "south_north"), fields, south_up = TRUE, nx = nx, ny = ny)
  r <- tarnu:::quiet_terra(terra::rast(sprintf("NETCDF:\"%s\":t2m", file)))
  place <- tarnu:::netcdf_place(file, "t2m", r, file, NULL)
  expect_null(place$latitude)
  expect_lt(as.numeric(utils::object.size(place)), 20000)
  rows <- 101:103  # terra's rows from north to south, as the values are given
  at <- as.vector(outer(seq_len(nx), (rows - 1) * nx, "+"))
  expect_identical(tarnu:::place_cells(place, 101, 3),
                   list(longitude = fields$lon[at], latitude = fields$lat[at]))
  w <- grid_wbgt(file, outputs = all_outputs, block_rows = 50)
  expected <- expected_cells(v, longitude = fields$lon, latitude = fields$lat)
  expect_identical(result_values(w), expected_values(expected))
  # workers read the rows of their blocks from the file themselves (to a
  # file: blocks that come back out of order are put in their place)
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_"))) skip_on_cran()
  skip_without("future")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  out <- file.path(dir, "out.nc")
  expect_identical(result_values(grid_wbgt(file, outputs = all_outputs, block_rows = 50,
                                           filename = out)),
                   result_values(w))
})

test_that("a NetCDF output keeps the input's grid: dimensions, 2-D coordinates and grid mapping", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  dir <- withr::local_tempdir()
  rotated <- rotated_example()
  file <- write_placed(file.path(dir, "rot.nc"), v, rotated$x, rotated$y,
                       mapping = example_pole, south_up = TRUE)
  out <- file.path(dir, "out.nc")
  grid_wbgt(file, outputs = c("wbgt_c", "status"), filename = out)
  nc <- ncdf4::nc_open(out)
  on.exit(ncdf4::nc_close(nc))
  expect_identical(vapply(nc$var$wbgt_c$dim, `[[`, "", "name"), c("rlon", "rlat", "time"))
  expect_identical(as.vector(nc$dim$rlat$vals), rev(example_rlat))  # as the input stores them
  expect_identical(ncdf4::ncatt_get(nc, "rlon", "standard_name")$value, "grid_longitude")
  for (o in c("wbgt_c", "status")) {
    expect_identical(ncdf4::ncatt_get(nc, o, "coordinates")$value, "lat lon")
    expect_identical(ncdf4::ncatt_get(nc, o, "grid_mapping")$value, "rotated_pole")
  }
  attributes <- ncdf4::ncatt_get(nc, "rotated_pole")
  expect_identical(attributes[names(example_pole)], example_pole)
  south_up <- function(x) as.vector(matrix(x, 21)[, 17:1])
  expect_identical(as.vector(ncdf4::ncvar_get(nc, "lat")), south_up(rotated$lat))
  expect_identical(as.vector(ncdf4::ncvar_get(nc, "lon")), south_up(rotated$lon))
  for (which in c("lat", "lon")) {
    expect_identical(ncdf4::ncatt_get(nc, which, "standard_name")$value,
                     c(lat = "latitude", lon = "longitude")[[which]])
    expect_identical(ncdf4::ncatt_get(nc, which, "units")$value,
                     c(lat = "degrees_north", lon = "degrees_east")[[which]])
  }
  # a curvilinear grid keeps its dimensions without coordinate variables
  # and its 2-D coordinates, as the input stores them
  lambert <- lambert_fields()
  file2 <- write_placed(file.path(dir, "lambert.nc"), v, list(name = "x"), list(name = "y"),
                        lambert, south_up = TRUE)
  out2 <- file.path(dir, "out2.nc")
  grid_wbgt(file2, filename = out2)
  nc2 <- ncdf4::nc_open(out2)
  on.exit(ncdf4::nc_close(nc2), add = TRUE)
  expect_identical(vapply(nc2$var$wbgt_c$dim, `[[`, "", "name"), c("x", "y", "time"))
  expect_false(nc2$dim$x$create_dimvar)
  expect_identical(ncdf4::ncatt_get(nc2, "wbgt_c", "coordinates")$value, "lat lon")
  expect_identical(as.vector(ncdf4::ncvar_get(nc2, "lat")), south_up(lambert$lat))
  expect_identical(as.vector(ncdf4::ncvar_get(nc2, "lon")), south_up(lambert$lon))
  expect_false("crs" %in% names(nc2$var))
  # a GeoTIFF cannot hold the grid: an error before any computing
  expect_error(grid_wbgt(file, filename = file.path(dir, "out.tif")),
               "GeoTIFF, which cannot hold the grid of \"rot.nc\" .* rotated-pole", 
               class = "tarnu_error_argument")
  expect_false(file.exists(file.path(dir, "out.tif.tarnu-partial")))
})

test_that("unevenly spaced latitudes give wbgt() at each row's own, kept in a NetCDF output", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  dir <- withr::local_tempdir()
  moved <- v$latitude
  moved[5] <- moved[5] + 0.1
  file <- edit_coordinates(file.path(dir, "moved.nc"), list(latitude = function(x) moved))
  v$latitude <- moved
  expected <- expected_values(expected_cells(v))
  w <- grid_wbgt(file, outputs = all_outputs)
  expect_identical(result_values(w), expected)
  out <- file.path(dir, "out.nc")
  grid_wbgt(file, outputs = all_outputs, filename = out, block_rows = 6)
  expect_identical(read_placed_output(out, all_outputs), expected)
  nc <- ncdf4::nc_open(out)
  on.exit(ncdf4::nc_close(nc))
  expect_identical(as.vector(nc$dim$latitude$vals), moved)
  expect_identical(as.vector(nc$dim$longitude$vals), v$longitude - 360)
})

test_that("coordinates that place no cell are errors naming the file and the coordinate", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  dir <- withr::local_tempdir()
  edit <- function(name, change) edit_coordinates(file.path(dir, paste0(name, ".nc")), change)
  bad_field <- lambert_fields()
  bad_field$lat[30] <- NaN
  cases <- list(
    list(edit("nan", list(latitude = function(x) replace(x, 3, NaN))),
         "\"nan.nc\" cannot be placed on the Earth: the latitude `latitude` has 1 missing value"),
    list(edit("pole", list(latitude = function(x) x + 53)),
         "\"pole.nc\" cannot be placed on the Earth: the latitude `latitude` has 4 values beyond \u00b190 \\(e.g. 91\\)"),
    list(edit("lon", list(longitude = function(x) replace(x, 21, NaN))),
         "\"lon.nc\" .* the longitude `longitude` has 1 missing value"),
    list(write_placed(file.path(dir, "field.nc"), v, list(name = "x"), list(name = "y"), bad_field),
         "\"field.nc\" .* the latitude `lat` has 1 missing value"),
    list(write_placed(file.path(dir, "pixels.nc"), v, list(name = "x"), list(name = "y")),
         "\"pixels.nc\" cannot be placed on the Earth: `t2m` has no coordinates for its dimensions `x` and `y`"),
    list(write_placed(file.path(dir, "nopole.nc"), v, rotated_example()$x, rotated_example()$y,
                      mapping = example_pole[1:2]),
         "\"nopole.nc\" .* the grid mapping `rotated_pole` has no number `grid_north_pole_longitude`")
  )
  for (case in cases) {
    err <- expect_error(grid_wbgt(case[[1]]), case[[2]], class = "tarnu_error_argument")
    expect_identical(err$file, normalizePath(case[[1]]))
  }
})

test_that("files on grids of one size whose coordinates differ are an error naming both", {
  skip_without("terra", "ncdf4")
  v <- read_example()
  dir <- withr::local_tempdir()
  one <- lambert_fields()
  other <- one
  other$lat[100] <- other$lat[100] + 0.01
  a <- write_placed(file.path(dir, "a.nc"), v, list(name = "x"), list(name = "y"), one)
  b <- write_placed(file.path(dir, "b.nc"), v, list(name = "x"), list(name = "y"), other)
  rename <- function(file, names, suffix) {
    nc <- ncdf4::nc_open(file, write = TRUE)
    for (name in names) nc <- ncdf4::ncvar_rename(nc, name, paste0(name, suffix))
    ncdf4::nc_close(nc)
  }
  rename(a, "sp", "_a")  # the pressure comes from b.nc
  rename(b, setdiff(grid_variables, "sp"), "_b")
  expect_error(grid_wbgt(c(a, b), pressure = "sp", air_temperature = "t2m", dew_point = "d2m",
                         wind_u = "u10", wind_v = "v10", solar = "ssrd"),
               "`t2m` in \"a.nc\" and `sp` in \"b.nc\" are not on the same grid \\(their cells' longitudes and latitudes differ\\)",
               class = "tarnu_error_argument")
})

test_that("a global grid at 0, 5, ..., 355 degrees comes out with centres from -180 to 175", {
  skip_without("terra", "ncdf4")
  file <- write_global_grid(file.path(withr::local_tempdir(), "global.nc"))
  w <- suppressWarnings(grid_wbgt(file, outputs = c("wbgt_c", "status")))
  x <- terra::xFromCol(w$wbgt_c, seq_len(terra::ncol(w$wbgt_c)))
  expect_identical(x, seq(-180, 175, by = 5))
  expect_identical(unname(as.vector(terra::ext(w$wbgt_c))[1:2]), c(-182.5, 177.5))
})
