# Helpers of the tests of grids whose cells their files place.

# The example's values `v` (as read_example() gives them, 21 x 17 cells
# from north to south) written to `path` on the dimensions `x` and `y`
# (lists of `name`, and `values`, `units` and `standard_name` for a
# coordinate variable, NULL values for none), with the 2-D coordinates
# `fields` (a list of `lon` and `lat`, 21 x 17, named in each variable's
# `coordinates`) and the grid mapping `mapping` (a list of attributes)
# where given. With `south_up`, the rows are stored from south to north.
write_placed <- function(path, v, x, y, fields = NULL, mapping = NULL, south_up = FALSE,
                         nx = 21, ny = 17) {
  rows <- if (south_up) ny:1 else seq_len(ny)
  flip <- function(a) as.vector(array(a, c(nx, ny, length(a) / (nx * ny)))[, rows, , drop = FALSE])
  dimension <- function(d, n, values = d$values) {
    if (is.null(values)) return(ncdf4::ncdim_def(d$name, "", seq_len(n), create_dimvar = FALSE))
    ncdf4::ncdim_def(d$name, d$units, values)
  }
  space <- list(dimension(x, nx), dimension(y, ny, if (!is.null(y$values)) y$values[rows]))
  time <- ncdf4::ncdim_def("valid_time", "seconds since 1970-01-01", as.numeric(v$time))
  units <- c(t2m = "K", d2m = "K", u10 = "m s-1", v10 = "m s-1", ssrd = "J m-2", sp = "Pa")
  defs <- lapply(grid_variables, function(name) {
    ncdf4::ncvar_def(name, units[[name]], c(space, list(time)), missval = NaN, prec = "float")
  })
  names(defs) <- grid_variables
  if (!is.null(fields)) {
    defs$lat <- ncdf4::ncvar_def("lat", "degrees_north", space, prec = "double")
    defs$lon <- ncdf4::ncvar_def("lon", "degrees_east", space, prec = "double")
  }
  if (!is.null(mapping)) {
    defs$mapping <- ncdf4::ncvar_def("rotated_pole", "", list(), prec = "integer")
  }
  nc <- ncdf4::nc_create(path, unname(defs))
  for (name in grid_variables) {
    ncdf4::ncvar_put(nc, defs[[name]], flip(v[[name]]))
    if (!is.null(fields)) ncdf4::ncatt_put(nc, name, "coordinates", "lat lon")
    if (!is.null(mapping)) ncdf4::ncatt_put(nc, name, "grid_mapping", "rotated_pole")
  }
  for (d in list(x, y)) {
    if (!is.null(d$standard_name)) ncdf4::ncatt_put(nc, d$name, "standard_name", d$standard_name)
  }
  if (!is.null(fields)) {
    ncdf4::ncvar_put(nc, defs$lat, flip(fields$lat))
    ncdf4::ncvar_put(nc, defs$lon, flip(fields$lon))
    ncdf4::ncatt_put(nc, "lat", "standard_name", "latitude")
    ncdf4::ncatt_put(nc, "lon", "standard_name", "longitude")
  }
  for (a in names(mapping)) {
    ncdf4::ncatt_put(nc, "rotated_pole", a, mapping[[a]],
                     prec = if (is.character(mapping[[a]])) "text" else "double")
  }
  ncdf4::nc_close(nc)
  path
}

# The outputs in a NetCDF file written by wbgt_raster(), read with ncdf4,
# rows from north to south as the example has them (`south_up`: the file
# has them from south to north).
read_placed_output <- function(path, outputs, south_up = FALSE) {
  nc <- ncdf4::nc_open(path)
  on.exit(ncdf4::nc_close(nc))
  lapply(stats::setNames(nm = outputs), function(o) {
    a <- ncdf4::ncvar_get(nc, o, collapse_degen = FALSE)
    if (south_up) a <- a[, rev(seq_len(dim(a)[2])), , drop = FALSE]
    x <- as.vector(a)
    if (o == "status") as.integer(x) else x
  })
}

# wbgt() results as result_values() gives them.
expected_values <- function(e, outputs = all_outputs) {
  out <- lapply(stats::setNames(nm = outputs), function(o) e[[o]])
  out$status <- as.integer(out$status)
  out
}

# A rotated grid around Greensboro: grid longitudes -2.5 to 2.5 and
# latitudes 2 to -2 (north to south) by 0.25 degrees, with the grid's
# north pole at 54 N, 100 E, so that its centre is at 36 N, 80 W.
example_pole <- list(grid_mapping_name = "rotated_latitude_longitude",
                     grid_north_pole_latitude = 54, grid_north_pole_longitude = 100)
example_rlon <- seq(-2.5, 2.5, by = 0.25)
example_rlat <- seq(2, -2, by = -0.25)

# The rotated grid's dimensions (`x`, `y`, for write_placed()) and the true
# longitudes and latitudes of its cells (`lon`, `lat`), rows from north to
# south.
rotated_example <- function() {
  true <- tarnu:::rotated_to_geographic(rep(example_rlon, 17), rep(example_rlat, each = 21),
                                        c(latitude = 54, longitude = 100, grid_longitude = 0))
  list(x = list(name = "rlon", values = example_rlon, units = "degrees",
                standard_name = "grid_longitude"),
       y = list(name = "rlat", values = example_rlat, units = "degrees",
                standard_name = "grid_latitude"),
       lon = true$longitude, lat = true$latitude)
}

# A copy of the example file at `path` with its coordinate variables
# changed: `change` is a list of functions of the values, by coordinate.
edit_coordinates <- function(path, change) {
  file.copy(example_file(), path)
  nc <- ncdf4::nc_open(path, write = TRUE)
  for (coordinate in names(change)) {
    values <- ncdf4::ncvar_get(nc, coordinate)
    ncdf4::ncvar_put(nc, coordinate, change[[coordinate]](values))
  }
  ncdf4::nc_close(nc)
  path
}

# 2-D longitudes and latitudes of a Lambert-like grid of the example's 21 x
# 17 cells around Greensboro: rows that bend and columns that lean.
lambert_fields <- function() {
  i <- rep(0:20, times = 17)
  j <- rep(0:16, each = 21)
  list(lon = -82.5 + 0.25 * i + 0.004 * (j - 8)^2 + 0.01 * j,
       lat = 38 - 0.25 * j + 0.003 * (i - 10)^2)
}

# A global grid at longitudes 0, 5, ..., 355 and latitudes 10 and -10, one
# hour at noon UTC of the March equinox, with the same plausible values in
# every cell (the radiation 0), written to `path`.
write_global_grid <- function(path) {
  lon <- seq(0, 355, by = 5)
  lat <- c(10, -10)
  cells <- length(lon) * length(lat)
  time <- as.POSIXct("2024-03-20 12:00", tz = "UTC")
  dims <- list(ncdf4::ncdim_def("lon", "degrees_east", lon),
               ncdf4::ncdim_def("lat", "degrees_north", lat),
               ncdf4::ncdim_def("time", "seconds since 1970-01-01", as.numeric(time)))
  values <- list(tas = 300, hurs = 50, sfcWind = 2, rsds = 0, ps = 101000)
  units <- c(tas = "K", hurs = "%", sfcWind = "m s-1", rsds = "W m-2", ps = "Pa")
  defs <- lapply(names(values), function(n) ncdf4::ncvar_def(n, units[[n]], dims, prec = "float"))
  nc <- ncdf4::nc_create(path, defs)
  for (k in seq_along(defs)) ncdf4::ncvar_put(nc, defs[[k]], rep(values[[k]], cells))
  ncdf4::nc_close(nc)
  path
}
