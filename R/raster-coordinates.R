# Where the cells of a NetCDF grid are, read from the file itself. GDAL
# places a grid by an extent, and where it cannot (latitudes or longitudes
# unevenly spaced or missing, curvilinear grids with 2-D latitudes and
# longitudes, rotated-pole grids) it falls back to pixel indices. tarnu
# reads the file's own coordinates (CF: 1-D coordinate variables, 2-D
# `latitude` and `longitude` named by the `coordinates` attribute or marked
# by their standard_name or units, a `rotated_latitude_longitude` grid
# mapping) and places each cell by them. Grids that GDAL places by an
# extent matching the file's coordinates stay on GDAL's extent.
#
# A "place" describes such a grid in plain values (it travels to workers):
#   kind        "axes" (1-D longitudes and latitudes, unevenly spaced),
#               "field" (2-D longitudes and latitudes) or "rotated" (1-D
#               rotated longitudes and latitudes, and the pole)
#   ncol, nrow  the grid's size; `flipped`: terra's row 1 is the file's last
#   file, origin, variable  the file read, as the user gave it, the variable
#   x, y        the spatial dimensions in the file: name, values (NULL for a
#               dimension without a coordinate variable) and attributes
#   longitude, latitude  per column and per terra row (axes); per cell in
#               terra's order, or NULL when the field is read from the file
#               block by block (field); NULL (rotated)
#   rlon, rlat  the rotated coordinates per column and per terra row, `pole`
#               (latitude, longitude, grid_longitude) (rotated)
#   fields      the names of the 2-D longitude and latitude (field)
#   mapping     the grid mapping variable: name and attributes, or NULL
#   signature   a checksum of the cells' coordinates, to compare grids

# Units that mark latitudes and longitudes (CF, in lower case).
coordinate_units <- list(
  latitude = c("degrees_north", "degree_north", "degrees_n", "degree_n", "degreesn",
               "degreen"),
  longitude = c("degrees_east", "degree_east", "degrees_e", "degree_e", "degreese",
                "degreee")
)

# The coordinates that place the cells of each kind of place, in messages.
place_words <- c(axes = "unevenly spaced longitudes and latitudes",
                 field = "2-D longitudes and latitudes",
                 rotated = "rotated-pole coordinates")

# Names that mark 1-D coordinate variables without CF units or
# standard_name as longitudes or latitudes.
coordinate_names <- c(lon = "longitude", longitude = "longitude", lat = "latitude",
                      latitude = "latitude")

# Fields of 2-D coordinates up to this many cells travel with every block;
# larger ones are read by each block from the file, its rows only.
inline_coordinate_cells <- function() 65536

# "latitude" or "longitude" for a NetCDF variable or dimension marked as
# one by its standard_name or its units, else NA.
coordinate_kind <- function(nc, name) {
  text <- function(a) {
    x <- ncdf4::ncatt_get(nc, name, a)
    if (x$hasatt && is.character(x$value)) tolower(trimws(x$value)) else ""
  }
  standard <- text("standard_name")
  units <- text("units")
  for (kind in names(coordinate_units)) {
    if (standard == kind || units %in% coordinate_units[[kind]]) return(kind)
  }
  NA_character_
}

# The place of the variable `variable` of the NetCDF file `file` (see the
# top of this file), read as the SpatRaster `r`; NULL when terra's grid
# places its cells (a regular grid, a projection GDAL reads). A grid with
# coordinates that are missing, beyond the poles, or absent where GDAL
# reads none is an error naming `origin` and the coordinate. With
# `inline`, a 2-D field is held in the place whatever its size.
netcdf_place <- function(file, variable, r, origin, call, inline = FALSE) {
  nc <- ncdf4::nc_open(file)
  on.exit(ncdf4::nc_close(nc))
  v <- nc$var[[variable]]
  ncol <- terra::ncol(r)
  nrow <- terra::nrow(r)
  if (is.null(v) || v$ndims < 2 || v$dim[[1]]$len != ncol || v$dim[[2]]$len != nrow) {
    return(NULL)
  }
  attribute <- function(name, a) {
    x <- ncdf4::ncatt_get(nc, name, a)
    if (x$hasatt) x$value
  }
  dimension <- function(d) {
    has <- isTRUE(d$create_dimvar)
    kind <- if (has) coordinate_kind(nc, d$name) else NA_character_
    if (has && is.na(kind)) kind <- coordinate_names[tolower(d$name)]
    list(name = d$name, values = if (has) as.double(d$vals), kind = unname(kind),
         attributes = if (has) ncdf4::ncatt_get(nc, d$name))
  }
  x <- dimension(v$dim[[1]])
  y <- dimension(v$dim[[2]])
  place <- list(ncol = ncol, nrow = nrow, file = file, origin = origin, variable = variable,
                x = x, y = y, mapping = grid_mapping(nc, attribute(variable, "grid_mapping")))
  fields <- coordinate_fields(nc, variable, x$name, y$name)
  pixels <- pixel_extent(r)
  if (is.null(fields) && identical(x$kind, "longitude") && identical(y$kind, "latitude")) {
    axes <- list(longitude = x$values, latitude = y$values)
    check_coordinates(axes, c(longitude = x$name, latitude = y$name), origin, FALSE, call)
    if (!pixels && matches_extent(r, axes)) return(NULL)
  }
  fail <- function(what) {
    abort(sprintf("The cells of \"%s\" cannot be placed on the Earth: %s.",
                  basename(origin), what), call, argument = "x", file = origin)
  }
  rotated <- identical(place$mapping$attributes$grid_mapping_name, "rotated_latitude_longitude")
  if (!is.null(fields)) {
    place$kind <- "field"
    place$fields <- fields
  } else if (rotated && !is.null(x$values) && !is.null(y$values)) {
    place$kind <- "rotated"
  } else if (identical(x$kind, "longitude") && identical(y$kind, "latitude")) {
    place$kind <- "axes"
  } else if (pixels) {
    fail(sprintf(paste0("`%s` has no coordinates for its dimensions `%s` and `%s` (no ",
                        "coordinate variables of longitude and latitude, no 2-D latitude ",
                        "and longitude) and GDAL reads none; add them to the file"),
                 variable, x$name, y$name))
  } else {
    return(NULL)
  }
  place$flipped <- rows_flipped(nc, variable, r, y, pixels)
  with_coordinates(place, inline, call)
}

# A place (of netcdf_place(), with its kind and order of rows) with its
# coordinates checked and held (see the top of this file), and their
# signature.
with_coordinates <- function(place, inline, call) {
  x <- place$x
  y <- place$y
  coords <- switch(place$kind,
    axes = list(longitude = x$values, latitude = terra_rows(y$values, place$flipped)),
    field = field_rows(place, 1, place$nrow),
    rotated = list(longitude = x$values, latitude = terra_rows(y$values, place$flipped)))
  names <- switch(place$kind, field = place$fields,
                  c(longitude = x$name, latitude = y$name))
  check_coordinates(coords, names, place$origin, rotated = place$kind == "rotated", call)
  if (place$kind == "rotated") {
    place$rlon <- coords$longitude
    place$rlat <- coords$latitude
    place$pole <- rotated_pole(place$mapping, place$origin, call)
    coords <- rotated_cells(place, 1, place$nrow)
  } else if (place$kind == "axes" || inline ||
             place$ncol * place$nrow <= inline_coordinate_cells()) {
    place$longitude <- coords$longitude
    place$latitude <- coords$latitude
  }
  place$signature <- .Call(tarnu_checksum, c(coords$longitude, coords$latitude), 0,
                           2 * length(coords$latitude))
  place
}

# The 2-D longitude and latitude of a variable: among the variables its
# `coordinates` attribute names, else among all, those on its two spatial
# dimensions (`x`, `y`, first; of any others after, such as the time of
# WRF's XLAT, the first step is read) marked as longitude and latitude;
# c(longitude = , latitude = ) or NULL.
coordinate_fields <- function(nc, variable, x, y) {
  named <- ncdf4::ncatt_get(nc, variable, "coordinates")
  named <- if (named$hasatt) strsplit(trimws(named$value), "\\s+")[[1]] else character()
  on_grid <- function(name) {
    d <- nc$var[[name]]$dim
    length(d) >= 2 && d[[1]]$name == x && d[[2]]$name == y
  }
  for (pool in list(intersect(named, names(nc$var)), names(nc$var))) {
    pool <- Filter(on_grid, setdiff(pool, variable))
    kinds <- vapply(pool, function(n) coordinate_kind(nc, n), "")
    if (any(kinds %in% "longitude") && any(kinds %in% "latitude")) {
      return(c(longitude = pool[which(kinds %in% "longitude")[1]],
               latitude = pool[which(kinds %in% "latitude")[1]]))
    }
  }
  NULL
}

# The grid mapping variable `name` of a file: its name and attributes, or NULL.
grid_mapping <- function(nc, name) {
  if (!is.character(name) || !name %in% names(nc$var)) return(NULL)
  list(name = name, attributes = ncdf4::ncatt_get(nc, name))
}

# The pole of a rotated grid mapping: the true latitude and longitude of the
# grid's north pole, and the grid longitude of the true north pole (0 when
# not given).
rotated_pole <- function(mapping, origin, call) {
  a <- mapping$attributes
  number <- function(name, default = NULL) {
    x <- a[[name]]
    if (is.null(x)) x <- default
    if (!is.numeric(x) || length(x) != 1L || !is.finite(x)) {
      abort(sprintf(paste0("The cells of \"%s\" cannot be placed on the Earth: the grid ",
                           "mapping `%s` has no number `%s`."), basename(origin),
                    mapping$name, name), call, argument = "x", file = origin)
    }
    as.double(x)
  }
  c(latitude = number("grid_north_pole_latitude"),
    longitude = number("grid_north_pole_longitude"),
    grid_longitude = number("north_pole_grid_longitude", 0))
}

# Is the SpatRaster's extent the one GDAL gives a grid it cannot place (0
# to the columns, 0 to the rows, no coordinate reference system)?
pixel_extent <- function(r) {
  !nzchar(terra::crs(r)) &&
    identical(unname(as.vector(terra::ext(r))), c(0, terra::ncol(r), 0, terra::nrow(r)))
}

# Do the centres of terra's grid `r` hold the coordinates `coords` (per
# column and per row, longitudes in either convention, rows in either
# order)? Then GDAL places the grid as the file does.
matches_extent <- function(r, coords) {
  near <- function(a, b) isTRUE(all(abs(a - b) <= 1e-9 * pmax(1, abs(b))))
  y <- terra::yFromRow(r, seq_len(terra::nrow(r)))
  near(wrap_longitude(terra::xFromCol(r, seq_len(terra::ncol(r)))),
       wrap_longitude(coords$longitude)) &&
    (near(y, coords$latitude) || near(rev(y), coords$latitude))
}

# Values of a file's rows in terra's order.
terra_rows <- function(values, flipped) if (flipped) rev(values) else values

# Does terra's row 1 hold the file's last row? Told by the values of the
# first time step (terra's first and last rows against the file's); where
# they cannot tell (rows alike), by where GDAL puts the rows: bottom up for
# a grid it cannot place, by its extent for one it can.
rows_flipped <- function(nc, variable, r, y, pixels) {
  nx <- terra::ncol(r)
  ny <- terra::nrow(r)
  extra <- nc$var[[variable]]$ndims - 2
  file_row <- function(k) {
    as.double(ncdf4::ncvar_get(nc, variable, start = c(1, k, rep(1, extra)),
                               count = c(nx, 1, rep(1, extra))))
  }
  terra_row <- function(k) as.vector(terra::values(r[[1]], row = k, nrows = 1, mat = FALSE))
  same <- function(a, b) {
    identical(is.na(a), is.na(b)) &&
      all(abs(a - b) <= 1e-6 * pmax(1, abs(b)), na.rm = TRUE)
  }
  first <- terra_row(1)
  last <- terra_row(ny)
  straight <- same(first, file_row(1)) && same(last, file_row(ny))
  flipped <- same(first, file_row(ny)) && same(last, file_row(1))
  if (straight != flipped) return(flipped)
  if (pixels || is.null(y$values) || ny < 2) return(TRUE)
  top <- terra::yFromRow(r, 1)
  abs(top - y$values[ny]) < abs(top - y$values[1])
}

# The file rows (y indices) of terra rows `row` to `row + nrows - 1`, in
# terra's order.
file_rows <- function(place, row, nrows) {
  rows <- row:(row + nrows - 1)
  if (place$flipped) place$nrow + 1 - rows else rows
}

# The 2-D longitudes and latitudes of terra rows `row` to `row + nrows -
# 1`, cell by cell in terra's order, read from the file `file`.
field_rows <- function(place, row, nrows, file = place$file) {
  rows <- file_rows(place, row, nrows)
  first <- min(rows)
  nc <- ncdf4::nc_open(file)
  on.exit(ncdf4::nc_close(nc))
  read <- function(name) {
    extra <- nc$var[[name]]$ndims - 2
    x <- ncdf4::ncvar_get(nc, name, start = c(1, first, rep(1, extra)),
                          count = c(place$ncol, nrows, rep(1, extra)), collapse_degen = FALSE)
    as.vector(matrix(as.double(x), nrow = place$ncol)[, rows - first + 1])
  }
  lapply(place$fields, read)
}

# The longitudes and latitudes of the cells of terra rows `row` to `row +
# nrows - 1` of a rotated grid.
rotated_cells <- function(place, row, nrows) {
  rows <- row:(row + nrows - 1)
  rotated_to_geographic(rep(place$rlon, times = nrows),
                        rep(place$rlat[rows], each = place$ncol), place$pole)
}

# Rotated longitudes and latitudes (degrees) as true ones, for a grid whose
# north pole is at the true `pole[["latitude"]]` and `pole[["longitude"]]`,
# with the true north pole at grid longitude `pole[["grid_longitude"]]`.
# Longitudes come out from -180 to 180.
rotated_to_geographic <- function(rlon, rlat, pole) {
  rad <- pi / 180
  pole_lat <- pole[["latitude"]] * rad
  x <- (rlon - pole[["grid_longitude"]]) * rad
  y <- rlat * rad
  latitude <- asin(cos(pole_lat) * cos(y) * cos(x) + sin(pole_lat) * sin(y)) / rad
  longitude <- atan2(cos(y) * sin(x), sin(pole_lat) * cos(y) * cos(x) - cos(pole_lat) * sin(y)) /
    rad + pole[["longitude"]] + 180
  longitude <- longitude - 360 * floor((longitude + 180) / 360)
  list(longitude = longitude, latitude = latitude)
}

# Coordinates that place no cell (missing, or a latitude beyond the poles,
# a longitude beyond -360 to 360) are an error naming the file and the
# coordinate (`names`, by "longitude" and "latitude").
check_coordinates <- function(coords, names, origin, rotated, call) {
  fail <- function(which, what) {
    abort(sprintf("The cells of \"%s\" cannot be placed on the Earth: the %s%s `%s` %s.",
                  basename(origin), if (rotated) "rotated " else "", which,
                  names[[which]], what),
          call, argument = "x", file = origin, coordinate = names[[which]])
  }
  limits <- c(latitude = 90, longitude = 360)
  for (which in names(limits)) {
    values <- coords[[which]]
    if (anyNA(values)) {
      fail(which, sprintf("has %s (NaN or a fill value)",
                          count_of(sum(is.na(values)), "missing value")))
    }
    beyond <- values[abs(values) > limits[[which]]]
    if (length(beyond) > 0) {
      fail(which, sprintf("has %s beyond %s%g (e.g. %s)",
                          count_of(length(beyond), "value"), "\u00b1", limits[[which]],
                          format(beyond[1])))
    }
  }
}

# The longitudes and latitudes of the cells of terra rows `row` to `row +
# nrows - 1` of a placed grid, cell by cell in terra's order; a field not
# held in `place` is read from `file`.
place_cells <- function(place, row, nrows, file = place$file) {
  rows <- row:(row + nrows - 1)
  cells <- switch(place$kind,
    axes = list(longitude = rep(place$longitude, times = nrows),
                latitude = rep(place$latitude[rows], each = place$ncol)),
    rotated = rotated_cells(place, row, nrows),
    field = if (is.null(place$latitude)) field_rows(place, row, nrows, file) else {
      at <- (row - 1) * place$ncol + seq_len(nrows * place$ncol)
      list(longitude = place$longitude[at], latitude = place$latitude[at])
    })
  list(longitude = wrap_longitude(cells$longitude), latitude = cells$latitude)
}

# The file a block reads a grid's 2-D coordinates from: that of the first
# piece of the first role's variable (whose place the run's is), from the
# sources of the settings (see role_source()); NULL for other inputs.
coordinate_file <- function(sources) {
  path <- sources[[1]]$pieces[[1]]$path
  if (is.character(path)) sub('^NETCDF:"(.*)":[^:]+$', "\\1", path)
}

# Two places (or NULLs) that put the cells at the same coordinates.
same_place <- function(a, b) {
  if (is.null(a) || is.null(b)) return(is.null(a) && is.null(b))
  identical(a$kind, b$kind) && identical(a$flipped, b$flipped) &&
    identical(a$signature, b$signature)
}
