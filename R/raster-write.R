# Writing the results of wbgt_raster() block by block: to SpatRasters that
# terra keeps in memory (or in its temporary files), to one GeoTIFF file or
# to one NetCDF file. A writer is a list of functions: write(values, row,
# nrows) takes, for each output, the values of the grid rows `row` to
# `row + nrows - 1` of the input grid (cell by cell, layer after layer),
# close() ends the writing and abandon() ends a run that failed. The memory
# writer's close() returns the SpatRasterDataset of the outputs; a file
# writer writes to `path` (a file of the checkpoint, see R/raster-files.R),
# its abandon() removes that file and any sidecar, and read_output() reads
# the outputs from the file once it is closed and moved. Every call to terra or
# ncdf4 of a file writer is checked: an error, a warning (such as GDAL's
# "No space left on device") or an error that ncdf4 only prints is an error
# of class tarnu_error_io naming `target`, the file the user asked for, a
# full disk said as such (see write_reason()).

# The units, long names and CF standard names of the outputs
# (output_metadata, R/columns.R) and the meanings of the status codes
# (status_flag_meanings, R/status.R) come from the package's table of the
# row interface.

# The metadata of the outputs `outputs` at every time step: by name, a list
# of `name`, `units`, `long_name`, `standard_name` and `attributes` (more
# attributes of the NetCDF variable), as summary_variables() gives them for
# summaries.
output_variables <- function(outputs) {
  lapply(stats::setNames(nm = outputs), function(o) {
    meta <- output_metadata[[o]]
    list(name = o, units = meta[1], long_name = meta[2], standard_name = meta[3],
         attributes = list())
  })
}

# A writer of `outputs` on the output grid of the grid `template` (see
# output_grid()), with the times of `axis` (see time_axis()): in memory
# without `path`, else to the NetCDF or GeoTIFF file `path`. `history` is
# the call that made the results, for the file's history. `place` (see
# netcdf_place()), for a grid its file places, is kept in a NetCDF file.
# `variables` are the outputs' metadata (see output_variables()), `globals`
# more global attributes of the file. `notes`, a named character vector
# (such as how the irradiance was had), become global attributes of a
# NetCDF file, items of a GeoTIFF's metadata and words of the long names of
# the SpatRasters in memory.
open_writer <- function(template, outputs, axis, path = NULL, target = path,
                        history = NULL, place = NULL,
                        variables = output_variables(outputs), globals = list(),
                        notes = character()) {
  grid <- output_grid(template, place)
  writer <- if (is.null(path)) {
    memory_writer(grid$template, outputs, axis, variables, notes)
  } else if (grepl("\\.nc$", path, ignore.case = TRUE)) {
    netcdf_writer(grid$template, outputs, axis, path, target, history, place, variables,
                  c(globals, as.list(notes)))
  } else {
    geotiff_outputs_writer(grid$template, outputs, axis, path, target, history, notes,
                           variables, globals)
  }
  if (!is.null(grid$order)) {
    write <- writer$write
    writer$write <- function(values, row, nrows) {
      write(lapply(values, reorder_columns, order = grid$order), row, nrows)
    }
  }
  writer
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
    abort_io("Cannot write", target, write_reason(dirname(target), c(errors, setdiff(reason, errors))))
  }
  value <- tryCatch(withCallingHandlers(expr, warning = function(w) fail(conditionMessage(w))),
                    error = function(e) {
                      if (inherits(e, "tarnu_error")) stop(e)
                      fail(conditionMessage(e))
                    })
  if (any(grepl("^Error", printed))) fail(character())
  value
}

# An empty SpatRaster of the template's grid with one layer per instant, in
# `units` where given.
output_raster <- function(template, name, instant, units = NULL) {
  r <- terra::rast(template, nlyrs = length(instant))
  names(r) <- paste0(name, "_", seq_along(instant))
  terra::time(r) <- instant
  if (!is.null(units)) terra::units(r) <- units
  r
}

# Results kept in memory as long as terra finds room, else in its temporary
# files, in double precision as computed. Every call to terra is checked as
# a file writer's are (see checked_call()), naming terra's temporary
# folder: a disk that fills there is an error (see temporary_call()), never
# a SpatRaster whose files are broken. Blocks may come in any order; each
# is written once the rows above it are. abandon() removes the temporary
# files. The rasters carry the units and long names of `variables` (see
# output_variables()), with the run's `notes` after the long name.
memory_writer <- function(template, outputs, axis, variables = output_variables(outputs),
                          notes = character()) {
  folder <- terra_temp_folder()
  checked <- function(expr) temporary_call(folder, expr)
  rasters <- lapply(outputs, function(o) {
    output_raster(template, o, axis$instant, variables[[o]]$units)
  })
  started <- 0
  files <- character()  # the temporary files, where terra writes them
  abandon <- function() {
    for (r in rasters[seq_len(started)]) try(suppressWarnings(terra::writeStop(r)), silent = TRUE)
    files <- files[nzchar(files)]
    unlink(c(files, paste0(files, ".aux.json"), paste0(files, ".aux.xml")))
  }
  tryCatch(for (r in rasters) {
    checked(terra::writeStart(r, filename = "", n = 1, progress = 0, datatype = "FLT8S"))
    started <- started + 1
    files <- c(files, terra::sources(r))
  }, error = function(e) {
    abandon()
    stop(e)
  })
  # terra keeps what it is given in the order given, whatever rows are
  # named, so blocks that come back before the rows above them wait for
  # those rows
  next_row <- 1
  waiting <- list()
  key <- function(row) sprintf("%.0f", row)
  list(
    write = function(values, row, nrows) {
      waiting[[key(row)]] <<- list(values = values, nrows = nrows)
      while (!is.null(block <- waiting[[key(next_row)]])) {
        for (k in seq_along(rasters)) {
          checked(terra::writeValues(rasters[[k]], block$values[[k]], next_row, block$nrows))
        }
        waiting[[key(next_row)]] <<- NULL
        next_row <<- next_row + block$nrows
      }
    },
    close = function() {
      if (length(waiting) > 0 || next_row != terra::nrow(template) + 1) {
        abort("The blocks of the results do not cover the grid's rows once each.",
              class = "tarnu_error_internal")
      }
      rasters <- lapply(rasters, function(r) checked(terra::writeStop(r)))
      named_sds(rasters, outputs, notes, variables)
    },
    abandon = abandon
  )
}

# The value of `expr`, a call to terra that may write to its temporary
# folder `folder`, checked by checked_call(). A failure there with the disk
# full (less than a mebibyte left, or the system says so) is an error of
# class tarnu_error_space (and tarnu_error_io) that names the folder and
# says how to go on; any other failure stays as checked_call() gives it.
temporary_call <- function(folder, expr) {
  tryCatch(checked_call(folder, expr), tarnu_error_io = function(e) {
    free <- free_bytes(folder)
    full <- (!is.na(free) && free < 2^20) ||
      any(grepl("No space left on device", e$reason, fixed = TRUE))
    if (!full) stop(e)
    abort(sprintf(paste0("Cannot keep the results in terra's temporary folder \"%s\": ",
                         "the disk is full (%s). Free space there, give terra another ",
                         "folder with `terra::terraOptions(tempdir = ...)`, or write the ",
                         "results to a file with `filename`."), folder, e$reason),
          class = c("tarnu_error_space", "tarnu_error_io"), file = folder,
          reason = e$reason)
  })
}

# GeoTIFF output: the value outputs in the file asked for, the status in a
# file of its own beside it (status_path()), each band with its name, unit
# and time in the file's own metadata (see R/geotiff-tags.R), readable by
# GDAL without terra's side file.

# The file of the status layers of the GeoTIFF `path`: "<name>_status.tif".
status_path <- function(path) sub("(\\.[^.]*)$", "_status\\1", path)

# The files a run of `outputs` writes for `filename`: `filename`, and for a
# GeoTIFF whose outputs are the status and values, the status file.
output_files <- function(filename, outputs) {
  split <- !grepl("\\.nc$", filename, ignore.case = TRUE) && "status" %in% outputs &&
    length(outputs) > 1L
  c(if (split) status_path(filename), filename)
}

# Moves the files `from` to `to` (see commit_file()), in their order: the
# file asked for comes last, so that it appears once all is there. Without
# `overwrite`, a failure removes the files this call moved already (they
# are this run's); with it, the files moved stay (the old ones are gone).
commit_files <- function(from, to, overwrite, call) {
  for (k in seq_along(from)) {
    tryCatch(commit_file(from[k], to[k], overwrite, call), error = function(e) {
      if (!overwrite) unlink(outer(to[seq_len(k - 1)], c("", ".aux.xml", ".aux.json"), paste0))
      stop(e)
    })
  }
}

# The bands of `outputs` over the steps of `axis` (see time_axis()), as
# geotiff_writer() takes them: each output's steps in turn, named
# "<output>_<step>", with its unit, long name and standard name, the real
# instant of its step (`time`, the end of its interval, or a summary's
# period start), the interval's
# start and end where the axis has bounds (`time_start`, `time_end`), and
# the time value the input stamps the step with (`time_value`, in the
# axis's units and calendar, see geotiff_dataset()); `variables` (see
# output_variables()) give the units, names and further items.
output_bands <- function(outputs, axis, variables = output_variables(outputs)) {
  steps <- length(axis$instant)
  step <- rep(seq_len(steps), length(outputs))
  output <- rep(outputs, each = steps)
  meta <- function(k) unname(vapply(variables[output], function(v) as.character(v[[k]]), ""))
  bands <- data.frame(name = paste0(output, "_", step),
                      unit = ifelse(output == "status", "", meta("units")),
                      long_name = meta("long_name"), standard_name = meta("standard_name"))
  # a summary's cell method and what it counts (see summary_variables())
  extra <- unique(unlist(lapply(variables[outputs], function(v) names(v$attributes))))
  for (a in extra) {
    bands[[a]] <- unname(vapply(variables[output], function(v) {
      x <- v$attributes[[a]]
      if (is.null(x)) NA_character_ else format(x, digits = 17)
    }, ""))
  }
  bands$standard_name[!nzchar(bands$standard_name)] <- NA
  bands$time <- axis$instant[step]
  if (!is.null(axis$bounds)) {
    ends <- lapply(1:2, function(k) cf_time_decode(axis$bounds[, k], axis$units,
                                                   axis$calendar)$instant)
    bands$time_start <- ends[[1]][step]
    bands$time_end <- ends[[2]][step]
  }
  bands$time_value <- axis$values[step]
  bands
}

# The metadata of a GeoTIFF file of the outputs of wbgt_raster(): the
# package, the call (`history`), what the times mean, the run's `notes` (a
# named character vector, such as how the irradiance was had) and
# `globals` (the attributes of a summary run, see summary_globals()), and
# the status codes' meanings (in the status file) or the name of the status
# file (in the file of the values).
geotiff_dataset <- function(outputs, axis, history, notes, status_file, globals = list()) {
  codes <- sort(unique(causes$status))
  time <- if (is.null(globals$summary_period)) {
    paste("each band's time is the end of the interval its values are",
          "computed over (the instant terra::time() gives); time_start and",
          "time_end are that interval, time_value the input's own stamp of",
          "the step, in time_units on the calendar time_calendar")
  } else {
    paste("each band's time is the start of the period it summarises (the",
          "instant terra::time() gives); time_start and time_end are the",
          "period, time_value its start in time_units on the calendar",
          "time_calendar")
  }
  globals <- vapply(globals, function(x) format(x, digits = 17), "")
  c(source = source_text(), history = history_text(history), notes, globals, time = time,
    time_units = axis$units, time_calendar = axis$calendar,
    if ("status" %in% outputs) c(
      flag_values = paste(codes, collapse = " "),
      flag_meanings = paste(status_flag_meanings[as.character(codes)], collapse = " ")),
    if (!is.null(status_file)) c(status_file = basename(status_file)))
}

# The GeoTIFF files of `outputs` (see output_files()): a writer as
# open_writer() makes it, writing the value outputs to `path` and the
# status to status_path(path), in single precision and 16-bit integers;
# errors name `target`, the file the user asked for.
geotiff_outputs_writer <- function(template, outputs, axis, path, target, history = NULL,
                                   notes = character(),
                                   variables = output_variables(outputs), globals = list()) {
  files <- output_files(path, outputs)
  parts <- if (length(files) == 2L) list("status", setdiff(outputs, "status")) else list(outputs)
  writers <- list()
  abandon <- function() for (w in writers) w$abandon()
  tryCatch(for (k in seq_along(files)) {
    part <- parts[[k]]
    status_only <- identical(part, "status")
    dataset <- geotiff_dataset(part, axis, history, notes,
                               if (length(files) == 2L && !status_only) status_path(target),
                               globals)
    writers[[k]] <- geotiff_writer(template, output_bands(part, axis, variables), files[k],
                                   target,
                                   dataset, if (status_only) "INT2S" else "FLT4S")
  }, error = function(e) {
    abandon()
    stop(e)
  })
  list(
    write = function(values, row, nrows) {
      for (k in seq_along(writers)) {
        writers[[k]]$write(unlist(values[match(parts[[k]], outputs)], use.names = FALSE),
                           row, nrows)
      }
    },
    close = function() {
      for (w in writers) w$close()
      invisible()
    },
    abandon = abandon
  )
}

# One GeoTIFF file `path` of the bands `bands` on the grid of `template`,
# in `datatype`. `bands` is a data frame of a row per band: `name` (its
# description), `unit` and any other columns, each a metadata item of the
# band (date-times such as `time`, `time_start` and `time_end` in ISO 8601,
# UTC; a period's `cell_methods`; NA for none); `dataset`, a named character
# vector, holds the file's own items. write(values, row, nrows) takes the
# values of every band, band after band, for the grid rows `row` to
# `row + nrows - 1`; close() writes the metadata into the file (and terra's
# side file, for terra versions that read times from it alone).
geotiff_writer <- function(template, bands, path, target, dataset = character(),
                           datatype = "FLT4S") {
  force(dataset)
  r <- terra::rast(template, nlyrs = nrow(bands))
  names(r) <- bands$name
  terra::units(r) <- bands$unit
  if (inherits(bands$time, "POSIXct") && !anyNA(bands$time)) terra::time(r) <- bands$time
  open <- FALSE
  checked_call(target, terra::writeStart(r, filename = path, overwrite = FALSE, n = 1,
                                         datatype = datatype, progress = 0))
  open <- TRUE
  list(
    write = function(values, row, nrows) {
      checked_call(target, terra::writeValues(r, values, row, nrows))
    },
    close = function() {
      open <<- FALSE
      checked_call(target, terra::writeStop(r))
      write_gdal_metadata(path, gdal_metadata_xml(bands, dataset), target)
      invisible()
    },
    abandon = function() {
      if (open) try(suppressWarnings(terra::writeStop(r)), silent = TRUE)
      open <<- FALSE
      unlink(c(path, paste0(path, c(".aux.xml", ".aux.json"))))
    }
  )
}

# One CF NetCDF file with a variable per output, on the dimensions
# longitude (or x), latitude (or y, from north to south as terra orders
# rows) and the time of `axis`, in its name, values, units and calendar,
# with its bounds where it has them; written with ncdf4 in slabs of whole
# grid rows, compressed, in chunks of the whole time series (or much of
# it) of a few cells, for reading a cell's series. A grid its file places
# (`place`) keeps the file's dimensions, in the file's order of rows, and
# coordinates (see place_space()). Each variable has the units, long name,
# standard name and attributes of `variables` (see output_variables()),
# and the file the global attributes `globals` too.
netcdf_writer <- function(template, outputs, axis, path, target, history = NULL,
                          place = NULL, variables = output_variables(outputs),
                          globals = list()) {
  placed <- if (!is.null(place)) place_space(place)
  space <- if (is.null(place)) netcdf_space(template) else placed$space
  steps <- length(axis$values)
  time <- ncdf4::ncdim_def(axis$name, axis$units, axis$values, calendar = axis$calendar,
                           longname = "time")
  dims <- c(lapply(space, `[[`, "dim"), list(time))
  ncol <- terra::ncol(template)
  chunks <- netcdf_chunks(c(ncol, terra::nrow(template)), steps)
  vars <- lapply(outputs, function(name) {
    meta <- variables[[name]]
    status <- name == "status"
    var <- NULL
    # ncdf4 prints that shuffling is for integers alone; HDF5 shuffles the
    # bytes of floats as well
    utils::capture.output(var <- ncdf4::ncvar_def(
      name, if (status) "" else meta$units, dims, missval = if (status) -32767L else NaN,
      longname = meta$long_name, prec = if (status) "short" else "float", shuffle = TRUE,
      compression = 4, chunksizes = chunks))
    var
  })
  names(vars) <- outputs
  crs_var <- if (is.null(place)) ncdf4::ncvar_def("crs", "", list(), prec = "integer")
  bounds_var <- if (!is.null(axis$bounds)) {
    list(ncdf4::ncvar_def(paste0(axis$name, "_bnds"), "",
                     list(ncdf4::ncdim_def("bnds", "", 1:2, create_dimvar = FALSE), time),
                     prec = "double"))
  }
  defs <- unname(c(vars, if (!is.null(crs_var)) list(crs_var), bounds_var, placed$vars))
  nc <- checked_call(target, ncdf4::nc_create(path, defs, force_v4 = TRUE))
  # ncdf4 closes a file once: a close that failed is not tried again (the
  # file is removed, and the HDF5 library lets it go when R ends; a file that
  # failed to close is never opened again, which may crash R at its exit).
  open <- TRUE
  close_once <- function() {
    open <<- FALSE
    ncdf4::nc_close(nc)
  }
  put <- function(...) checked_call(target, ncdf4::ncatt_put(nc, ...))
  puts <- function(var, attributes) {
    for (a in names(attributes)) put(var, a, attributes[[a]])
  }
  tryCatch({
    for (d in space) if (d$dim$create_dimvar) puts(d$dim$name, d$attributes)
    for (k in seq_along(placed$vars)) {
      checked_call(target, ncdf4::ncvar_put(nc, placed$vars[[k]], placed$values[[k]]))
      attributes <- placed$attributes[[k]]
      for (a in names(attributes)) {
        value <- attributes[[a]]
        put(placed$vars[[k]], a, value, prec = if (is.character(value)) "text" else
          if (is.integer(value)) "int" else "double")
      }
    }
    for (v in vars) puts(v, placed$outputs)
    puts(axis$name, c(list(standard_name = "time", axis = "T"), axis$attributes))
    if (!is.null(bounds_var)) {
      put(axis$name, "bounds", bounds_var[[1]]$name)
      checked_call(target, ncdf4::ncvar_put(nc, bounds_var[[1]], t(axis$bounds)))
    }
    for (name in outputs) {
      standard <- variables[[name]]$standard_name
      if (nzchar(standard)) put(vars[[name]], "standard_name", standard)
      puts(vars[[name]], variables[[name]]$attributes)
    }
    if ("status" %in% outputs) {
      codes <- sort(unique(causes$status))
      put(vars$status, "flag_values", codes, prec = "short")
      put(vars$status, "flag_meanings",
          paste(status_flag_meanings[as.character(codes)], collapse = " "))
    }
    wkt <- terra::crs(template)
    if (nzchar(wkt)) {
      if (terra::is.lonlat(template)) put(crs_var, "grid_mapping_name", "latitude_longitude")
      put(crs_var, "crs_wkt", wkt)
      put(crs_var, "spatial_ref", wkt)
      for (v in vars) put(v, "grid_mapping", "crs")
    }
    puts(0, c(list(Conventions = "CF-1.8", source = source_text(),
                   history = history_text(history)), globals))
  }, error = function(e) {
    utils::capture.output(close_once())
    unlink(path)
    stop(e)
  })
  list(
    write = function(values, row, nrows) {
      if (isTRUE(place$flipped)) {
        values <- lapply(values, flip_rows, ncol = ncol, nrows = nrows)
        row <- place$nrow - (row + nrows - 1) + 1
      }
      for (k in seq_along(vars)) {
        checked_call(target, ncdf4::ncvar_put(nc, vars[[k]], values[[k]],
                                              start = c(1, row, 1),
                                              count = c(ncol, nrows, steps)))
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

# The two spatial dimensions of the NetCDF file of the grid `template`,
# each a list of its dimension (ncdf4's) and the attributes of
# its coordinate variable: longitude and latitude, or the projection's x and
# y.
netcdf_space <- function(template) {
  x <- terra::xFromCol(template, seq_len(terra::ncol(template)))
  y <- terra::yFromRow(template, seq_len(terra::nrow(template)))
  axis <- function(name, units, values, standard, xy, long = name) {
    list(dim = ncdf4::ncdim_def(name, units, values, longname = long),
         attributes = list(standard_name = standard, axis = xy))
  }
  if (terra::is.lonlat(template)) {
    list(axis("longitude", "degrees_east", x, "longitude", "X"),
         axis("latitude", "degrees_north", y, "latitude", "Y"))
  } else {
    list(axis("x", "m", x, "projection_x_coordinate", "X", "x coordinate of projection"),
         axis("y", "m", y, "projection_y_coordinate", "Y", "y coordinate of projection"))
  }
}

# The dimensions and coordinates of the NetCDF file of a grid its file
# places (see netcdf_place()), in the file's order of rows: a list of
# `space` (as netcdf_space() gives it: the input's two spatial dimensions,
# with their coordinate variables where they have them; unevenly spaced
# longitudes wrapped to -180 to 180 where they stay in order), `vars`,
# `values` and `attributes` (the 2-D `lon` and `lat` of a curvilinear or
# rotated grid, and the grid mapping), and `outputs`, the attributes of
# every output variable that tie it to them.
place_space <- function(place) {
  keep <- c("standard_name", "long_name", "axis")
  dimension <- function(d, n, values = d$values) {
    if (is.null(values)) {
      return(list(dim = ncdf4::ncdim_def(d$name, "", seq_len(n), create_dimvar = FALSE),
                  attributes = list()))
    }
    units <- d$attributes$units
    list(dim = ncdf4::ncdim_def(d$name, if (is.character(units)) units else "", values),
         attributes = d$attributes[intersect(keep, names(d$attributes))])
  }
  x <- place$x$values
  if (place$kind == "axes") {
    wrapped <- wrap_longitude(x)
    if (!is.unsorted(wrapped) || !is.unsorted(rev(wrapped))) x <- wrapped
  }
  space <- list(dimension(place$x, place$ncol, x), dimension(place$y, place$nrow))
  dims <- lapply(space, `[[`, "dim")
  vars <- list()
  values <- list()
  attributes <- list()
  outputs <- list()
  if (place$kind != "axes") {
    in_file <- place
    in_file$flipped <- FALSE
    cells <- if (place$kind == "field") field_rows(in_file, 1, place$nrow) else {
      in_file$rlat <- place$y$values
      rotated_cells(in_file, 1, place$nrow)
    }
    for (which in c("lat", "lon")) {
      kind <- if (which == "lat") "latitude" else "longitude"
      vars[[which]] <- ncdf4::ncvar_def(which, coordinate_units[[kind]][1], dims,
                                        longname = kind, prec = "double")
      values[[which]] <- cells[[kind]]
      attributes[[which]] <- list(standard_name = kind)
    }
    outputs$coordinates <- "lat lon"
  }
  if (!is.null(place$mapping)) {
    vars$mapping <- ncdf4::ncvar_def(place$mapping$name, "", list(), prec = "integer")
    values$mapping <- 0L
    mapping <- place$mapping$attributes
    attributes$mapping <- mapping[setdiff(names(mapping), c("_FillValue", "missing_value"))]
    outputs$grid_mapping <- place$mapping$name
  }
  list(space = space, vars = unname(vars), values = unname(values),
       attributes = unname(attributes), outputs = outputs)
}

# The values of a block (`nrows` rows of `ncol` cells, layer after layer)
# with its rows in reverse order.
flip_rows <- function(values, ncol, nrows) {
  a <- array(values, c(ncol, nrows, length(values) / (ncol * nrows)))
  as.vector(a[, rev(seq_len(nrows)), , drop = FALSE])
}

# Chunk sizes for variables of `cells` (columns, rows) and `steps` times:
# blocks of up to 16 x 16 cells over all the times, or over as many as keep
# a chunk of single-precision values within 4 MiB.
netcdf_chunks <- function(cells, steps) {
  cells <- pmin(cells, 16)
  c(cells, max(1, min(steps, floor(4 * 2^20 / (4 * prod(cells))))))
}

# The NetCDF attribute `source`: the package that made the file.
source_text <- function() {
  sprintf("tarnu %s, wbgt_raster()", utils::packageVersion("tarnu"))
}

# The NetCDF attribute `history`: when the file was made, by which version
# of tarnu, and the call `history` (a string) if given.
history_text <- function(history = NULL) {
  made <- paste0(format(Sys.time(), "%Y-%m-%dT%H:%M:%SZ", tz = "UTC"), " tarnu ",
                 utils::packageVersion("tarnu"))
  if (is.null(history)) made else paste0(made, ": ", history)
}

# The call `call` as one line of text for `history`, cut short after
# `width` characters (a call may hold values rather than names).
call_text <- function(call, width = 1000) {
  text <- paste(deparse(call, width.cutoff = 500L), collapse = " ")
  if (nchar(text) > width) paste0(substr(text, 1, width - 3), "...") else text
}

# The outputs in the file written by a file writer, with the instants of
# `axis` as their times; on a grid of cell indices for a grid its file
# places (`place`), as the writer in memory gives it. A GeoTIFF's status
# is read from its own file (see output_files()).
read_output <- function(file, outputs, axis, place = NULL, notes = character(),
                        variables = output_variables(outputs)) {
  steps <- length(axis$instant)
  parts <- if (grepl("\\.nc$", file, ignore.case = TRUE)) {
    lapply(outputs, function(name) {
      part <- quiet_terra(terra::rast(file, subds = name))
      if (!is.null(place)) {
        terra::crs(part) <- ""
        terra::ext(part) <- terra::ext(0, terra::ncol(part), 0, terra::nrow(part))
      }
      names(part) <- paste0(name, "_", seq_len(steps))
      part
    })
  } else {
    files <- output_files(file, outputs)
    in_file <- if (length(files) == 2L) list("status", setdiff(outputs, "status")) else list(outputs)
    read <- do.call(c, lapply(seq_along(files), function(k) {
      r <- terra::rast(files[k])
      lapply(seq_along(in_file[[k]]), function(j) r[[(j - 1) * steps + seq_len(steps)]])
    }))
    read[match(outputs, unlist(in_file))]
  }
  for (k in seq_along(parts)) terra::time(parts[[k]]) <- axis$instant
  named_sds(parts, outputs, notes, variables)
}

# Runs f() in a process of its own, forked from this one where the system
# allows it (else here), and returns its value; an error there is signalled
# here. A library that fails while writing a file can leave it open in a
# state where it crashes R at its exit (HDF5, for NetCDF files, after a
# close that failed), and holds the file's space until then: the forked
# process ends without running the library's exit handlers, and all it held
# is let go. The process is killed if this one is interrupted, and ends
# if this one dies (see die_with_parent()).
isolated <- function(target, f) {
  if (.Platform$OS.type != "unix") return(f())
  parent <- Sys.getpid()
  job <- parallel::mcparallel({
    die_with_parent(parent)
    tryCatch(f(), error = function(e) e)
  }, silent = TRUE)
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

# The SpatRasterDataset of the outputs `names` (their `rasters`), each with
# its unit and long name, and the run's `notes` (see open_writer()) after
# the long name.
named_sds <- function(rasters, names, notes = character(),
                      variables = output_variables(names)) {
  for (k in seq_along(rasters)) {
    meta <- variables[[names[k]]]
    terra::units(rasters[[k]]) <- if (names[k] == "status") "" else meta$units
    terra::longnames(rasters[[k]]) <- paste(c(meta$long_name, if (length(notes) > 0) {
      paste0(names(notes), ": ", notes)
    }), collapse = "; ")
  }
  out <- terra::sds(rasters)
  names(out) <- names
  out
}
