# Reading gridded inputs for wbgt_raster(): the variables, their units and
# times, and the rows of one block.

# The variables of `x`, a SpatRasterDataset or a named list of
# SpatRasters, as a named list of SpatRasters (paths of files are read by
# input_files() and file_variables()).
open_grids <- function(x, call) {
  if (inherits(x, "SpatRasterDataset")) {
    out <- lapply(seq_along(x), function(k) x[[k]])
    names(out) <- names(x)
    return(out)
  }
  if (is.list(x) && !is.object(x) && length(x) > 0 &&
      all(vapply(x, inherits, NA, "SpatRaster")) &&
      !is.null(names(x)) && all(nzchar(names(x)))) {
    return(x)
  }
  abort(sprintf(paste0("`x` must be paths of NetCDF or GRIB files, folders or zips, ",
                       "a terra SpatRasterDataset or a named list of SpatRasters, ",
                       "not %s."), describe_type(x)), call)
}

# The unit a variable states: one for all its layers, "" if none.
grid_unit <- function(r, variable, call) {
  u <- unique(terra::units(r))
  u <- u[!is.na(u) & nzchar(u)]
  if (length(u) > 1L) {
    abort(sprintf(paste0("Variable `%s` has layers in different units (%s); ",
                         "give one grid per unit."), variable,
                  paste0("\"", u, "\"", collapse = ", ")),
          call, class = "tarnu_error_units")
  }
  if (length(u) == 0L) "" else u
}

# The NetCDF file and variable a SpatRaster was read from, or NULL.
netcdf_source <- function(r) {
  s <- terra::sources(r)
  if (length(s) != 1L) return(NULL)
  m <- regmatches(s, regexec('^NETCDF:"(.*)":([^:]+)$', s))[[1]]
  if (length(m) == 3L) return(list(path = m[2], variable = m[3]))
  NULL
}

# The times of a variable's layers as POSIXct in UTC, or NULL when terra
# does not know them: from terra::time(), else, for a variable read from a
# NetCDF file, from the file's time dimension (terra leaves times empty for
# some of them, for example a dimension named `valid_time`).
layer_times <- function(r, variable, call) {
  tm <- terra::time(r)
  if (!all(is.na(tm))) {
    if (inherits(tm, "Date")) tm <- .POSIXct(unclass(tm) * 86400, tz = "UTC")
    if (!inherits(tm, "POSIXct") || anyNA(tm)) {
      abort(sprintf(paste0("The layers of `%s` have no date-times that can ",
                           "be used; give them with `time`."), variable), call)
    }
    return(.POSIXct(as.numeric(tm), tz = "UTC"))
  }
  source <- netcdf_source(r)
  if (is.null(source)) return(NULL)
  netcdf_times(source$path, source$variable, terra::nlyr(r), call)
}

# The time dimension of a NetCDF variable with `n` steps, read with ncdf4 and
# decoded from its CF units ("hours since 1900-01-01", ...); NULL when the
# variable has no such dimension.
netcdf_times <- function(path, variable, n, call) {
  need_package("ncdf4", "read the times of a NetCDF file", call)
  nc <- ncdf4::nc_open(path)
  on.exit(ncdf4::nc_close(nc))
  d <- time_dimension(nc$var[[variable]]$dim, n)
  if (is.null(d)) return(NULL)
  calendar <- ncdf4::ncatt_get(nc, d$name, "calendar")
  decode_cf_time(d$vals, d$units,
                 if (calendar$hasatt) calendar$value else "standard",
                 d$name, call)
}

# The time dimension among the dimensions `dims` of a NetCDF variable (as
# ncdf4 describes them): the first named `time` or `valid_time` or in units
# "<unit> since <origin>", of length `n` when given; NULL if there is none.
time_dimension <- function(dims, n = NULL) {
  is_time <- vapply(dims, function(d) {
    (is.null(n) || isTRUE(d$len == n)) &&
      (d$name %in% c("valid_time", "time") || grepl(" since ", d$units, fixed = TRUE))
  }, NA)
  if (!any(is_time)) return(NULL)
  dims[[which(is_time)[1]]]
}

# CF time values ("<unit> since <origin>", Gregorian calendars) as POSIXct
# (see cf_time_decode()).
decode_cf_time <- function(values, units, calendar, name, call) {
  fail <- function(...) {
    abort(sprintf(paste0("The time dimension `%s` has the units \"%s\" and ",
                         "the calendar \"%s\", which cannot be read as ",
                         "date-times; give the times with `time`."),
                  name, units, calendar), call, class = "tarnu_error_units")
  }
  if (!tolower(calendar) %in% c("standard", "gregorian", "proleptic_gregorian")) fail()
  tryCatch(cf_time_decode(values, units, calendar)$instant, tarnu_error_units = fail)
}

# The file another process can reopen a variable from, with the same layers
# and grid, or NULL (a grid in memory, or layers chosen out of a file).
reopenable_source <- function(r) {
  if (any(terra::inMemory(r))) return(NULL)
  s <- terra::sources(r)
  if (length(s) != 1L || !nzchar(s)) return(NULL)
  if (file.exists(s)) s <- normalizePath(s)
  again <- tryCatch(quiet_terra(terra::rast(s)), error = function(e) NULL)
  if (is.null(again) || terra::nlyr(again) != terra::nlyr(r) ||
      !terra::compareGeom(again, r, stopOnError = FALSE)) {
    return(NULL)
  }
  s
}

# All layers of grid rows `row` to `row + nrows - 1` of a SpatRaster, cell
# by cell (row by row, west to east) and layer after layer.
read_rows <- function(r, row, nrows) {
  terra::readStart(r)
  on.exit(terra::readStop(r))
  terra::readValues(r, row = row, nrows = nrows, col = 1,
                    ncols = terra::ncol(r), mat = FALSE)
}

# The values that mark a NetCDF variable's missing values, as terra reads
# them (unpacked with scale_factor and add_offset), that GDAL may not take
# as missing: GDAL honours the `_FillValue`, or without one a
# `missing_value`, so the values are those of `missing_value` other than
# the `_FillValue`; and the `valid_min`, `valid_max` or `valid_range`
# outside which values are missing. A list of `values` and `range` (lowest
# and highest valid value, -Inf and Inf when open), or NULL when there is
# nothing GDAL may miss (the usual case: no markers, or equal ones), so
# that reading costs nothing more.
netcdf_missing <- function(path, variable) {
  nc <- ncdf4::nc_open(path)
  on.exit(ncdf4::nc_close(nc))
  attribute <- function(name) {
    a <- ncdf4::ncatt_get(nc, variable, name)
    if (a$hasatt && is.numeric(a$value)) as.double(a$value) else NULL
  }
  unpack <- function(x) {
    if (length(x) == 0L) return(x)
    scale <- attribute("scale_factor")
    offset <- attribute("add_offset")
    if (!is.null(scale)) x <- x * scale[1]
    if (!is.null(offset)) x <- x + offset[1]
    x
  }
  values <- unpack(attribute("missing_value"))
  fill <- unpack(attribute("_FillValue"))
  values <- unique(values[!is.na(values) & !values %in% c(fill, as_float(fill))])
  # a double attribute of a float variable marks the value as stored
  values <- unique(c(values, as_float(values)))
  valid <- attribute("valid_range")
  low <- if (length(valid) == 2L) valid[1] else attribute("valid_min")
  high <- if (length(valid) == 2L) valid[2] else attribute("valid_max")
  range <- sort(unpack(c(if (length(low) == 1L) low else -Inf,
                         if (length(high) == 1L) high else Inf)))
  if (length(values) == 0L && all(is.infinite(range))) return(NULL)
  list(values = values, range = range)
}

# Numbers rounded to single precision, as a float variable stores them.
as_float <- function(x) {
  x <- as.double(x)
  finite <- is.finite(x) & abs(x) < 3.4e38
  x[finite] <- readBin(writeBin(x[finite], raw(), size = 4L), "double", size = 4L,
                       n = sum(finite))
  x
}

# Values read (`x`) with those that `missing` (netcdf_missing(), or NULL)
# marks as missing set to NA.
mask_missing <- function(x, missing) {
  if (is.null(missing)) return(x)
  for (value in missing$values) x[which(x == value)] <- NA
  if (missing$range[1] > -Inf) x[which(x < missing$range[1])] <- NA
  if (missing$range[2] < Inf) x[which(x > missing$range[2])] <- NA
  x
}

# An error when a suggested package is not installed.
need_package <- function(package, purpose, call) {
  if (!requireNamespace(package, quietly = TRUE)) {
    abort(sprintf("The package %s is needed to %s; install it (in Debian: r-cran-%s).",
                  package, purpose, package), call, class = "tarnu_error_dependency")
  }
}
