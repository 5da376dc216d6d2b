# Geographic helpers: longitudes and the coordinates of grid cells.

# Longitudes counted from 0 to 360 degrees east (the convention of many
# gridded data sets) mapped to -180 to 180: values above 180 and up to 360
# lose 360. The subtraction is exact for every such value. Anything else,
# including values beyond 360 and missing values, is left as it is, for the
# model to judge.
wrap_longitude <- function(longitude) {
  if (!isTRUE(suppressWarnings(max(longitude, na.rm = TRUE)) > 180)) return(longitude)
  east <- !is.na(longitude) & longitude > 180 & longitude <= 360
  longitude[east] <- longitude[east] - 360
  longitude
}

# The longitude and latitude of the centres of the cells of grid rows
# `row` to `row + nrows - 1`, row by row and from west to east within a row,
# as terra numbers cells. `geometry` is the plain description of the grid
# made by grid_geometry(), so that this runs in any process. Grids in another
# coordinate reference system than longitude and latitude are projected;
# grids placed by their file's coordinates take them (see place_cells()),
# reading them from `file` where the geometry does not hold them.
cell_coordinates <- function(geometry, row, nrows, file = NULL) {
  if (!is.null(geometry$place)) return(place_cells(geometry$place, row, nrows, file))
  grid <- terra::rast(nrows = geometry$nrow, ncols = geometry$ncol,
                      extent = terra::ext(geometry$extent), crs = geometry$crs)
  x <- terra::xFromCol(grid, seq_len(geometry$ncol))
  y <- terra::yFromRow(grid, row:(row + nrows - 1))
  x <- rep(x, times = nrows)
  y <- rep(y, each = geometry$ncol)
  if (!geometry$lonlat) {
    lonlat <- terra::project(cbind(x, y), from = geometry$crs,
                             to = "+proj=longlat +datum=WGS84")
    x <- lonlat[, 1]
    y <- lonlat[, 2]
  }
  list(longitude = wrap_longitude(x), latitude = y)
}

# A description of a grid made of plain values (no terra object, so that it
# can travel to another process): its size, extent and coordinate reference
# system, and whether its coordinates are longitude and latitude. A grid
# without a coordinate reference system counts as longitude and latitude
# when its extent fits degrees (x from -180 to 360, y from -90 to 90). A
# grid whose cells its file places (`place`, see netcdf_place()) is one of
# cell indices, without a coordinate reference system, with its place less
# the path of its file (which, for a file of a zip, differs from run to
# run: a block reads the file its first variable comes from).
grid_geometry <- function(r, call, place = NULL) {
  if (!is.null(place)) {
    place$file <- NULL
    return(list(nrow = terra::nrow(r), ncol = terra::ncol(r),
                extent = c(xmin = 0, xmax = terra::ncol(r), ymin = 0, ymax = terra::nrow(r)),
                crs = "", lonlat = FALSE, place = place))
  }
  extent <- as.vector(terra::ext(r))
  crs <- terra::crs(r)
  if (nzchar(crs)) {
    lonlat <- terra::is.lonlat(r)
  } else {
    lonlat <- extent[["xmin"]] >= -180 && extent[["xmax"]] <= 360 &&
      extent[["ymin"]] >= -90 && extent[["ymax"]] <= 90
    if (!lonlat) {
      abort(paste0("The grid has no coordinate reference system and its ",
                   "extent is not in degrees: set one with terra::crs()."),
            call)
    }
  }
  list(nrow = terra::nrow(r), ncol = terra::ncol(r), extent = extent,
       crs = crs, lonlat = lonlat)
}
