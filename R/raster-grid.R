# The grid of the outputs of wbgt_raster(): longitudes from -180 to 180,
# whatever the input's convention, with each cell where the longitude its
# sun was computed at (see wrap_longitude()) puts it.

# The output grid of the input grid `template`, a list of `template` (a
# SpatRaster of the output grid, with the template's layers) and `order`
# (NULL, or the input columns in output order: values[order] of one grid
# row is that row of the output). Longitudes and latitudes only:
# - cell centres all above 180 (e.g. 277.5 to 282.5): the extent moves by
#   -360, the columns stay;
# - a global grid (its columns span 360 degrees) with centres above 180,
#   such as 0 to 359.75: the columns from 180 on are moved to the west of
#   the others, so that the centres run from -180 to under 180 (a column
#   centred on 180 goes first, at -180);
# - anything else stays as it is, among them a box that crosses 180 but is
#   not global (170 to 190), which has no contiguous form from -180 to 180.
# Projected grids stay as they are. A grid whose file places its cells
# (`place`, see netcdf_place()) has no such extent: its output grid is one
# of cell indices (0 to the columns, 0 to the rows) without a coordinate
# reference system.
output_grid <- function(template, place = NULL) {
  if (!is.null(place)) {
    indices <- terra::rast(nrows = terra::nrow(template), ncols = terra::ncol(template),
                           nlyrs = terra::nlyr(template), crs = "",
                           extent = terra::ext(0, terra::ncol(template), 0, terra::nrow(template)))
    return(list(template = indices, order = NULL))
  }
  same <- list(template = template, order = NULL)
  if (!grid_geometry(template, NULL)$lonlat) return(same)
  ncol <- terra::ncol(template)
  x <- terra::xFromCol(template, seq_len(ncol))
  wrapped <- wrap_longitude(x)
  if (identical(wrapped, x) || any(wrapped < -180 | wrapped > 180)) return(same)
  res <- terra::xres(template)
  if (!is.unsorted(wrapped)) {
    return(list(template = with_x(template, terra::xmin(template) - 360,
                                  terra::xmax(template) - 360), order = NULL))
  }
  width <- terra::xmax(template) - terra::xmin(template)
  if (abs(width - 360) > res * 1e-6) return(same)
  wrapped[wrapped == 180] <- -180
  order <- order(wrapped)
  xmin <- wrapped[order[1]] - res / 2
  list(template = with_x(template, xmin, xmin + width), order = order)
}

# A SpatRaster of the rows, columns and layers of `template` from `xmin`
# to `xmax`.
with_x <- function(template, xmin, xmax) {
  terra::rast(nrows = terra::nrow(template), ncols = terra::ncol(template),
              nlyrs = terra::nlyr(template), crs = terra::crs(template),
              extent = terra::ext(xmin, xmax, terra::ymin(template), terra::ymax(template)))
}

# The values of a block (its rows of `ncol` cells, layer after layer) with
# the columns of each row in `order`.
reorder_columns <- function(values, order) {
  ncol <- length(order)
  rows <- length(values) %/% ncol
  values[rep((seq_len(rows) - 1L) * ncol, each = ncol) + order]
}
