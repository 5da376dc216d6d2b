# Writing the results of wbgt_raster() block by block: to SpatRasters that
# terra keeps in memory (or in its temporary files), to one GeoTIFF file or
# to one NetCDF file. A writer is a list of functions: write(values, row,
# nrows) takes, for each output, the values of the grid rows `row` to
# `row + nrows - 1` (cell by cell, layer after layer), close() ends the
# writing and abandon() ends a run that failed. The memory writer's close()
# returns the SpatRasterDataset of the outputs; a file writer writes to
# `path` (a file of the checkpoint, see R/raster-files.R), its abandon()
# removes that file and any sidecar, and its result(file) reads the outputs
# from `file`, where the file was moved once closed. Every call to terra or
# ncdf4 of a file writer is checked: an error, a warning (such as GDAL's
# "No space left on device") or an error that ncdf4 only prints is an error
# of class tarnu_error_io naming `target`, the file the user asked for.

# Units and long names of the outputs, for the NetCDF file.
output_metadata <- list(
  wbgt_c = c("degC", "wet-bulb globe temperature"),
  globe_temperature_c = c("degC", "black-globe temperature"),
  natural_wet_bulb_c = c("degC", "natural wet-bulb temperature"),
  psychrometric_wet_bulb_c = c("degC", "psychrometric wet-bulb temperature"),
  estimated_wind_speed_m_s = c("m s-1", "wind speed at 2 m"),
  status = c("1", "status of the calculation (0 computed)")
)

open_writer <- function(template, outputs, times, path = NULL, target = path) {
  if (is.null(path)) return(memory_writer(template, outputs, times))
  if (grepl("\\.nc$", path, ignore.case = TRUE)) {
    return(netcdf_writer(template, outputs, times, path, target))
  }
  geotiff_writer(template, outputs, times, path, target)
}

# The value of `expr`, a call to terra or ncdf4 writing the file `target`:
# its errors, its warnings and the errors it prints (ncdf4 prints some,
# "Error in R_nc4_close: NetCDF: HDF error", and returns) are errors of
# class tarnu_error_io, with the library's words as reason.
checked_call <- function(target, expr) {
  printed <- character()
  sink(con <- textConnection("printed", "w", local = TRUE))
  on.exit({
    sink()
    close(con)
  })
  fail <- function(reason) {
    errors <- sub("^Error in [^:]*: ", "", grep("^Error", printed, value = TRUE))
    abort_io("Cannot write", target, c(errors, setdiff(reason, errors)))
  }
  value <- tryCatch(withCallingHandlers(expr, warning = function(w) fail(conditionMessage(w))),
                    error = function(e) {
                      if (inherits(e, "tarnu_error")) stop(e)
                      fail(conditionMessage(e))
                    })
  if (any(grepl("^Error", printed))) fail(character())
  value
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
geotiff_writer <- function(template, outputs, times, path, target) {
  all <- rep(times, length(outputs))
  r <- output_raster(template, "", all)
  names(r) <- paste0(rep(outputs, each = length(times)), "_", seq_along(times))
  open <- FALSE
  checked_call(target, terra::writeStart(r, filename = path, overwrite = FALSE, n = 1,
                                         datatype = "FLT4S", progress = 0))
  open <- TRUE
  list(
    write = function(values, row, nrows) {
      checked_call(target, terra::writeValues(r, unlist(values, use.names = FALSE),
                                              row, nrows))
    },
    close = function() {
      open <<- FALSE
      checked_call(target, terra::writeStop(r))
      invisible()
    },
    abandon = function() {
      if (open) try(suppressWarnings(terra::writeStop(r)), silent = TRUE)
      open <<- FALSE
      unlink(c(path, paste0(path, c(".aux.xml", ".aux.json"))))
    }
  )
}

# One NetCDF file with a variable per output, on the dimensions x (or
# longitude), y (or latitude, from north to south as terra orders rows) and
# time, written with ncdf4 in slabs of whole grid rows.
netcdf_writer <- function(template, outputs, times, path, target) {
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
  nc <- checked_call(target, ncdf4::nc_create(path, c(vars, list(crs_var)),
                                               force_v4 = TRUE))
  # ncdf4 closes a file once: a close that failed is not tried again (the
  # file is removed, and the HDF5 library lets it go when R ends; a file that
  # failed to close is never opened again, which may crash R at its exit).
  open <- TRUE
  close_once <- function() {
    open <<- FALSE
    ncdf4::nc_close(nc)
  }
  put <- function(...) checked_call(target, ncdf4::ncatt_put(nc, ...))
  wkt <- terra::crs(template)
  tryCatch({
    if (nzchar(wkt)) {
      put(crs_var, "crs_wkt", wkt)
      put(crs_var, "spatial_ref", wkt)
      for (v in vars) put(v, "grid_mapping", "crs")
    }
    put(0, "Conventions", "CF-1.7")
    put(0, "source", "tarnu::wbgt_raster()")
  }, error = function(e) {
    utils::capture.output(close_once())
    unlink(path)
    stop(e)
  })
  list(
    write = function(values, row, nrows) {
      for (k in seq_along(vars)) {
        checked_call(target, ncdf4::ncvar_put(nc, vars[[k]], values[[k]],
                                              start = c(1, row, 1),
                                              count = c(length(x), nrows, length(times))))
      }
    },
    close = function() {
      # a sync reports a full disk while the file is still open
      checked_call(target, ncdf4::nc_sync(nc))
      checked_call(target, close_once())
      invisible()
    },
    abandon = function() {
      if (open) utils::capture.output(close_once())
      unlink(path)
    }
  )
}


# The outputs in the file written by a file writer, with their times.
read_output <- function(file, outputs, times) {
  parts <- if (grepl("\\.nc$", file, ignore.case = TRUE)) {
    lapply(outputs, function(name) {
      part <- terra::rast(file, subds = name)
      names(part) <- paste0(name, "_", seq_along(times))
      part
    })
  } else {
    r <- terra::rast(file)
    lapply(seq_along(outputs), function(k) r[[(k - 1) * length(times) + seq_along(times)]])
  }
  for (k in seq_along(parts)) terra::time(parts[[k]]) <- times
  named_sds(parts, outputs)
}

# Runs f() in a process of its own, forked from this one where the system
# allows it (else here), and returns its value; an error there is signalled
# here. A library that fails while writing a file can leave it open in a
# state where it crashes R at its exit (HDF5, for NetCDF files, after a
# close that failed), and holds the file's space until then: the forked
# process ends without running the library's exit handlers, and all it held
# is let go. The process is killed if this one is interrupted.
isolated <- function(target, f) {
  if (.Platform$OS.type != "unix") return(f())
  job <- parallel::mcparallel(tryCatch(f(), error = function(e) e), silent = TRUE)
  collected <- FALSE
  on.exit(if (!collected) {
    tools::pskill(job$pid, tools::SIGKILL)
    parallel::mccollect(job, wait = TRUE)
  }, add = TRUE)
  value <- parallel::mccollect(job, wait = TRUE)[[1]]
  collected <- TRUE
  if (is.null(value)) abort_io("Cannot write", target, "the process writing it ended unexpectedly")
  if (inherits(value, "condition")) stop(value)
  value
}

named_sds <- function(rasters, names) {
  out <- terra::sds(rasters)
  names(out) <- names
  out
}
