# Writing the results of wbgt_raster() block by block: to SpatRasters that
# terra keeps in memory (or in its temporary files), to one GeoTIFF file or
# to one NetCDF file. A writer is a list of three functions: write(values,
# row, nrows) takes, for each output, the values of the grid rows `row` to
# `row + nrows - 1` (cell by cell, layer after layer), close() returns
# the SpatRasterDataset of the outputs, and abandon() ends a run that
# failed, removing the incomplete file.

# Units and long names of the outputs, for the NetCDF file.
output_metadata <- list(
  wbgt_c = c("degC", "wet-bulb globe temperature"),
  globe_temperature_c = c("degC", "black-globe temperature"),
  natural_wet_bulb_c = c("degC", "natural wet-bulb temperature"),
  psychrometric_wet_bulb_c = c("degC", "psychrometric wet-bulb temperature"),
  estimated_wind_speed_m_s = c("m s-1", "wind speed at 2 m"),
  status = c("1", "status of the calculation (0 computed)")
)

open_writer <- function(template, outputs, times, filename, overwrite) {
  if (is.null(filename)) return(memory_writer(template, outputs, times))
  if (grepl("\\.nc$", filename, ignore.case = TRUE)) {
    return(netcdf_writer(template, outputs, times, filename))
  }
  geotiff_writer(template, outputs, times, filename, overwrite)
}

# An empty SpatRaster of the template's grid with one layer per time.
output_raster <- function(template, name, times) {
  r <- terra::rast(template, nlyrs = length(times))
  names(r) <- paste0(name, "_", seq_along(times))
  terra::time(r) <- times
  r
}

# Results kept in memory as long as terra finds room, else in its temporary
# files.
memory_writer <- function(template, outputs, times) {
  rasters <- lapply(outputs, output_raster, template = template, times = times)
  for (r in rasters) terra::writeStart(r, filename = "", n = 1, progress = 0)
  list(
    write = function(values, row, nrows) {
      for (k in seq_along(rasters)) {
        terra::writeValues(rasters[[k]], values[[k]], row, nrows)
      }
    },
    close = function() {
      rasters <- lapply(rasters, terra::writeStop)
      named_sds(rasters, outputs)
    },
    abandon = function() {
      for (r in rasters) try(terra::writeStop(r), silent = TRUE)
    }
  )
}

# One GeoTIFF file whose layers are the times of the first output, then of
# the second, and so on.
geotiff_writer <- function(template, outputs, times, filename, overwrite) {
  all <- rep(times, length(outputs))
  r <- output_raster(template, "", all)
  names(r) <- paste0(rep(outputs, each = length(times)), "_", seq_along(times))
  terra::writeStart(r, filename = filename, overwrite = overwrite, n = 1,
                    datatype = "FLT4S", progress = 0)
  list(
    write = function(values, row, nrows) {
      terra::writeValues(r, unlist(values, use.names = FALSE), row, nrows)
    },
    close = function() {
      r <- terra::writeStop(r)
      steps <- seq_along(times)
      parts <- lapply(seq_along(outputs), function(k) {
        part <- r[[(k - 1) * length(times) + steps]]
        terra::time(part) <- times
        part
      })
      named_sds(parts, outputs)
    },
    abandon = function() {
      try(terra::writeStop(r), silent = TRUE)
      unlink(c(filename, paste0(filename, ".aux.xml")))
    }
  )
}

# One NetCDF file with a variable per output, on the dimensions x (or
# longitude), y (or latitude, from north to south as terra orders rows) and
# time, written with ncdf4 in slabs of whole grid rows.
netcdf_writer <- function(template, outputs, times, filename) {
  lonlat <- terra::is.lonlat(template)
  x <- terra::xFromCol(template, seq_len(terra::ncol(template)))
  y <- terra::yFromRow(template, seq_len(terra::nrow(template)))
  dims <- list(
    ncdf4::ncdim_def(if (lonlat) "longitude" else "x",
                     if (lonlat) "degrees_east" else "m", x),
    ncdf4::ncdim_def(if (lonlat) "latitude" else "y",
                     if (lonlat) "degrees_north" else "m", y),
    ncdf4::ncdim_def("time", "seconds since 1970-01-01 00:00:00",
                     as.numeric(times), calendar = "standard")
  )
  vars <- lapply(outputs, function(name) {
    meta <- output_metadata[[name]]
    if (name == "status") {
      ncdf4::ncvar_def(name, meta[1], dims, missval = -32767L,
                       longname = meta[2], prec = "short", compression = 4)
    } else {
      ncdf4::ncvar_def(name, meta[1], dims, missval = NaN, longname = meta[2],
                       prec = "float", compression = 4)
    }
  })
  crs_var <- ncdf4::ncvar_def("crs", "", list(), prec = "integer")
  nc <- ncdf4::nc_create(filename, c(vars, list(crs_var)), force_v4 = TRUE)
  wkt <- terra::crs(template)
  if (nzchar(wkt)) {
    ncdf4::ncatt_put(nc, crs_var, "crs_wkt", wkt)
    ncdf4::ncatt_put(nc, crs_var, "spatial_ref", wkt)
    for (v in vars) ncdf4::ncatt_put(nc, v, "grid_mapping", "crs")
  }
  ncdf4::ncatt_put(nc, 0, "Conventions", "CF-1.7")
  ncdf4::ncatt_put(nc, 0, "source", "tarnu::wbgt_raster()")
  open <- TRUE
  list(
    write = function(values, row, nrows) {
      for (k in seq_along(vars)) {
        ncdf4::ncvar_put(nc, vars[[k]], values[[k]],
                         start = c(1, row, 1),
                         count = c(length(x), nrows, length(times)))
      }
    },
    close = function() {
      ncdf4::nc_close(nc)
      open <<- FALSE
      parts <- lapply(outputs, function(name) {
        part <- terra::rast(filename, subds = name)
        terra::time(part) <- times
        names(part) <- paste0(name, "_", seq_along(times))
        part
      })
      named_sds(parts, outputs)
    },
    abandon = function() {
      if (open) ncdf4::nc_close(nc)
      unlink(filename)
    }
  )
}

named_sds <- function(rasters, names) {
  out <- terra::sds(rasters)
  names(out) <- names
  out
}
