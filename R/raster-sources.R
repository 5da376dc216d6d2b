# The inputs of wbgt_raster() as they come: files (NetCDF or GRIB), folders
# of them, zips of a split download, or terra objects. Each is reduced to a
# table of variables, one row per variable and file (a "piece"), from which
# the variable of each role is chosen (find_climate_variables()); the pieces
# of one variable are the files of consecutive periods.

# Extensions of the files taken from a folder or a zip.
grid_file_pattern <- "\\.(nc|nc4|netcdf|cdf|grib|grib2|grb|grb2)$"

is_grib <- function(file) grepl("\\.(grib|grib2|grb|grb2)$", file, ignore.case = TRUE)

# The files of `x` (paths of files, folders and zips): a data frame of
# `file` (the file to read) and `origin` (the path the user gave, a zip for
# the files in it). The files of zips are extracted into `folder`.
input_files <- function(x, folder, call) {
  if (!is.character(x) || length(x) == 0L || anyNA(x) || !all(nzchar(x))) {
    abort(sprintf("`x` must be paths of files, folders or zips, not %s.",
                  describe_type(x)), call, argument = "x")
  }
  absent <- x[!file.exists(x)]
  if (length(absent) > 0) {
    abort(sprintf("`x` must name existing files or folders; \"%s\" does not exist.",
                  absent[1]), call, argument = "x")
  }
  parts <- lapply(x, function(path) {
    if (dir.exists(path)) {
      files <- sort(list.files(path, grid_file_pattern, full.names = TRUE, ignore.case = TRUE))
      if (length(files) == 0L) {
        abort(sprintf("The folder \"%s\" has no NetCDF or GRIB files.", path), call,
              argument = "x")
      }
      return(data.frame(file = files, origin = files))
    }
    if (grepl("\\.zip$", path, ignore.case = TRUE)) {
      return(data.frame(file = unzip_grids(path, folder, call), origin = path))
    }
    data.frame(file = path, origin = path)
  })
  files <- do.call(rbind, parts)
  files$file <- normalizePath(files$file)
  files$origin <- normalizePath(files$origin)
  if (anyDuplicated(files$file)) {
    abort(sprintf("\"%s\" is given twice in `x`.", files$file[anyDuplicated(files$file)]),
          call, argument = "x")
  }
  files
}

# Extracts the NetCDF and GRIB files of the zip `path` into a folder of its
# own under `folder` (both readable by their owner alone, see
# private_folder()), and returns their paths. Each file is extracted under
# its own base name (a name in the zip cannot reach outside the folder).
# Before anything is extracted, the sizes that the zip's directory gives
# are checked against the cap (see zip_member_cap()) and the free space of
# `folder`. A zip that cannot be read or extracted is an error of class
# tarnu_error_io with the system's reason.
unzip_grids <- function(path, folder, call) {
  listing <- tryCatch(utils::unzip(path, list = TRUE), error = function(e) e,
                      warning = function(w) w)
  if (inherits(listing, "condition")) {
    abort_io("Cannot read the zip", path, zip_reason(path, conditionMessage(listing)), call)
  }
  members <- listing$Name[grepl(grid_file_pattern, listing$Name, ignore.case = TRUE)]
  if (length(members) == 0L) {
    abort(sprintf("The zip \"%s\" has no NetCDF or GRIB files.", path), call, argument = "x")
  }
  if (anyDuplicated(basename(members))) {
    abort(sprintf("The zip \"%s\" holds two files named \"%s\".", path,
                  basename(members)[anyDuplicated(basename(members))]), call, argument = "x")
  }
  sizes <- listing$Length[match(members, listing$Name)]
  check_zip_sizes(path, members, sizes, call)
  private_folder(folder)
  into <- tempfile("zip-", tmpdir = folder)
  private_folder(into)
  check_space(into, sum(as.numeric(sizes)), sprintf("extract the files of \"%s\"", path),
              call)
  extracted <- with_private_umask(with_reason(tryCatch(
    utils::unzip(path, files = members, exdir = into, junkpaths = TRUE),
    error = function(e) {
      warning(conditionMessage(e), call. = FALSE)
      character()
    })))
  expected <- file.path(into, basename(members))
  found <- file.size(expected)
  Sys.chmod(expected[!is.na(found)], "0600", use_umask = FALSE)
  short <- which(is.na(found) | found != sizes)
  if (length(short) > 0) {
    k <- short[1]
    got <- if (is.na(found[k])) "is missing" else sprintf("has %.0f bytes", found[k])
    free <- free_bytes(into)
    reason <- c(extracted$reason[nzchar(extracted$reason)],
                sprintf("\"%s\" %s where the zip's directory says %.0f", members[k], got,
                        sizes[k]),
                if (!is.na(free) && free < sizes[k]) "No space left on device")
    abort_io(sprintf("Cannot extract the files of the zip into \"%s\"", into), path,
             reason, call, member = members[k])
  }
  check_zip_crcs(path, members, expected, call)
  expected
}

# The files `files` extracted from the zip `path`, its members `members`,
# must have the CRC-32 that the zip's directory gives for each (R's unzip()
# does not check them): a member damaged in the zip is an error of class
# tarnu_error_io naming the zip and the member, before any library reads
# it (a damaged NetCDF-4 file can crash the HDF5 library).
check_zip_crcs <- function(path, members, files, call) {
  stated <- zip_crcs(path)
  if (is.null(stated)) {
    abort_io("Cannot read the zip", path,
             "its directory cannot be read (the file is damaged or cut short)", call)
  }
  for (k in seq_along(members)) {
    got <- .Call(tarnu_crc32_file, files[k])
    if (is.character(got)) abort_io("Cannot read the file extracted to", files[k], got, call)
    want <- stated[match(members[k], names(stated))]
    if (!identical(unname(want), got)) {
      abort_io(sprintf("\"%s\" is damaged in the zip", members[k]), path,
               sprintf("its CRC-32 is %s where the zip's directory says %s", hex32(got),
                       if (is.na(want)) "nothing" else hex32(want)),
               call, member = members[k])
    }
  }
}

# A CRC-32 (a number from 0 to 2^32 - 1) in hexadecimal, as zip tools show it.
hex32 <- function(x) sprintf("%04x%04x", as.integer(x %/% 65536), as.integer(x %% 65536))

# The CRC-32 of each member of the zip `path` as its central directory
# gives them (numbers, named by the members' names); NULL when the end of
# the directory cannot be found or the directory is not as it says. The
# directory of a zip of more than 4 GiB is found through its ZIP64 records.
zip_crcs <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  read_at <- function(at, n) {
    seek(con, at)
    readBin(con, "raw", n)
  }
  # a little-endian unsigned number of `n` bytes at `at` (1-based) of `b`
  number <- function(b, at, n) sum(as.numeric(b[at + seq_len(n) - 1L]) * 256^(seq_len(n) - 1))
  signature <- function(b, at, last) identical(b[at + 0:3], as.raw(c(0x50, 0x4b, last, last + 1L)))
  size <- file.size(path)
  start <- max(0, size - 65557)
  tail <- read_at(start, size - start)
  ends <- which(tail[seq_len(max(0, length(tail) - 21))] == as.raw(0x50))
  ends <- rev(ends[vapply(ends, function(i) signature(tail, i, 5L), NA)])
  if (length(ends) == 0L) return(NULL)
  # the end record whose comment reaches the end of the file, else the last
  whole <- vapply(ends, function(i) i + 21 + number(tail, i + 20, 2) == length(tail), NA)
  e <- c(ends[whole], ends)[1]
  count <- number(tail, e + 10, 2)
  bytes <- number(tail, e + 12, 4)
  offset <- number(tail, e + 16, 4)
  if (count == 0xffff || bytes == 0xffffffff || offset == 0xffffffff) {
    locator <- read_at(max(0, start + e - 1 - 20), 20)
    if (!signature(locator, 1L, 6L) || length(locator) < 20) return(NULL)
    record <- read_at(number(locator, 9, 8), 56)
    if (length(record) < 56 || !identical(record[1:4], as.raw(c(0x50, 0x4b, 0x06, 0x06)))) {
      return(NULL)
    }
    count <- number(record, 33, 8)
    bytes <- number(record, 41, 8)
    offset <- number(record, 49, 8)
  }
  if (offset + bytes > size) return(NULL)
  directory <- read_at(offset, bytes)
  crcs <- numeric(count)
  names <- character(count)
  at <- 1
  for (k in seq_len(count)) {
    if (at + 45 > length(directory) || !signature(directory, at, 1L)) return(NULL)
    name_bytes <- number(directory, at + 28, 2)
    crcs[k] <- number(directory, at + 16, 4)
    name <- directory[at + 46 + seq_len(name_bytes) - 1]
    if (any(name == as.raw(0))) return(NULL)
    names[k] <- rawToChar(name)
    at <- at + 46 + name_bytes + number(directory, at + 30, 2) + number(directory, at + 32, 2)
  }
  stats::setNames(crcs, names)
}

# The largest file that unzip_grids() extracts from a zip, in bytes: the
# option `tarnu.max_zip_bytes`, 1 GiB unless set.
zip_member_cap <- function() getOption("tarnu.max_zip_bytes", 2^30)

# The members of the zip `path` of the sizes `sizes` (bytes, as its
# directory gives them) must each be within zip_member_cap(): an error of
# class tarnu_error_size naming the first that is not.
check_zip_sizes <- function(path, members, sizes, call) {
  cap <- zip_member_cap()
  over <- which(is.na(sizes) | sizes > cap)
  if (length(over) == 0L) return(invisible())
  k <- over[1]
  abort(sprintf(paste0("\"%s\" in the zip \"%s\" is %s, above the %s that tarnu ",
                       "extracts from a zip; extract it yourself and give the files, or ",
                       "raise the cap with `options(tarnu.max_zip_bytes = ...)` (bytes)."),
                members[k], path, format_bytes(sizes[k]), format_bytes(cap)),
        call, class = "tarnu_error_size", file = path, member = members[k],
        bytes = sizes[k], limit = cap, fix = "options(tarnu.max_zip_bytes = ...)")
}

# Why the zip `path` cannot be read: the system's reason for not opening
# the file, else what its bytes show, else `message` (R's words).
zip_reason <- function(path, message) {
  # the system's words come as a warning while the file is opened, which
  # must go on to fail (a warning caught there would leave the connection
  # open)
  system <- character()
  opened <- tryCatch(withCallingHandlers({
    con <- file(path, "rb")
    on.exit(close(con))
    size <- file.size(path)
    if (size > 65557) seek(con, size - 65557)
    readBin(con, "raw", 65557)
  }, warning = function(w) {
    system <<- c(system, conditionMessage(w))
    invokeRestart("muffleWarning")
  }), error = function(e) e)
  if (inherits(opened, "error")) {
    return(sub(".*: ", "", c(system, conditionMessage(opened))[1]))
  }
  # a zip ends with its directory's record, "PK\005\006" and 18 bytes at least
  end <- as.raw(c(0x50, 0x4b, 0x05, 0x06))
  at <- which(opened[seq_len(max(0, length(opened) - 21))] == end[1])
  found <- any(vapply(at, function(i) identical(opened[i + 0:3], end), NA))
  if (!found) return("it is not a zip file, or it is cut short (no end of its directory found)")
  paste("its directory cannot be read (the file is damaged or cut short):", message)
}

# The table of the variables of `files` (from input_files()): the columns
# of netcdf_variables(), with `origin` and `layers` (the layers of a GRIB
# file's variable, see grib_variables(); NA for NetCDF files).
file_variables <- function(files, call) {
  rows <- lapply(seq_len(nrow(files)), function(k) {
    file <- files$file[k]
    v <- if (is_grib(file)) grib_variables(file, call) else netcdf_variables(file, call)
    if (!is_grib(file)) check_netcdf_size(file, files$origin[k], call)
    if (is.null(v) || nrow(v) == 0L) {
      abort(sprintf("\"%s\" has no variables.", files$origin[k]), call, argument = "x")
    }
    v$origin <- files$origin[k]
    if (is.null(v$layers)) v$layers <- NA_character_
    v
  })
  do.call(rbind, rows)
}

# A classic NetCDF file (formats 1, 2 and 5) must be as long as its header
# says (see netcdf_declared_bytes()): one cut short is an error of class
# tarnu_error_io naming the file (`origin`, the zip for its files), which
# the library does not raise itself (it reads the missing values as fill
# values, and its times then seem to overlap).
check_netcdf_size <- function(file, origin, call) {
  declared <- netcdf_declared_bytes(file)
  size <- file.size(file)
  if (is.na(declared) || size >= declared) return(invisible())
  what <- if (identical(file, origin)) "Cannot read" else
    sprintf("Cannot read \"%s\" of the zip", basename(file))
  abort_io(what, origin, sprintf("it is cut short: its header declares %.0f bytes, it has %.0f",
                                 declared, size), call)
}

# The bytes that the header of the classic NetCDF file `path` says it has
# at least: the end of the data of its last variable (the last record's,
# for variables along the record dimension). NA for other files (the
# HDF5 library finds a NetCDF-4 file cut short itself) and for a header
# this reader cannot follow.
netcdf_declared_bytes <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  size <- file.size(path)
  bytes <- function(n) {
    if (!is.finite(n) || n > size) stop("past the end")
    b <- readBin(con, "raw", n)
    if (length(b) < n) stop("past the end")
    b
  }
  number <- function(b) sum(as.numeric(b) * 256^(rev(seq_along(b)) - 1))
  magic <- readBin(con, "raw", 4)
  if (length(magic) < 4 || !identical(magic[1:3], charToRaw("CDF")) ||
      !as.integer(magic[4]) %in% c(1L, 2L, 5L)) {
    return(NA_real_)
  }
  version <- as.integer(magic[4])
  count <- function() number(bytes(if (version == 5L) 8 else 4))
  int <- function() number(bytes(4))
  # the length of a list of the header, whose every element takes 4 bytes or more
  elements <- function() {
    n <- count()
    if (n > size / 4) stop("past the end")
    n
  }
  padded <- function(n) n + (-n %% 4)
  # the sizes of the external types NC_BYTE to NC_UINT64
  type_size <- c(1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8)
  skip_attributes <- function() {
    int()
    for (k in seq_len(elements())) {
      bytes(padded(count()))
      type <- int()
      bytes(padded(type_size[type] * count()))
    }
  }
  tryCatch({
    records <- count()
    if (records == 2^(if (version == 5L) 64 else 32) - 1) return(NA_real_)
    int()
    dims <- vapply(seq_len(elements()), function(k) {
      bytes(padded(count()))
      count()
    }, 0)
    skip_attributes()
    int()
    vars <- lapply(seq_len(elements()), function(k) {
      bytes(padded(count()))
      ids <- vapply(seq_len(elements()), function(j) count(), 0) + 1
      skip_attributes()
      type <- int()
      count()
      begin <- number(bytes(if (version == 1L) 4 else 8))
      record <- length(ids) > 0 && dims[ids[1]] == 0
      list(begin = begin, record = record,
           bytes = type_size[type] * prod(dims[ids[!(record & seq_along(ids) == 1)]]))
    })
    if (length(vars) == 0L) return(NA_real_)
    record <- vapply(vars, `[[`, NA, "record")
    per_record <- vapply(vars[record], `[[`, 0, "bytes")
    step <- if (length(per_record) == 1L) per_record else sum(padded(per_record))
    ends <- vapply(vars, function(v) {
      if (!v$record) return(v$begin + v$bytes)
      if (records == 0) v$begin else v$begin + (records - 1) * step + v$bytes
    }, 0)
    max(ends)
  }, error = function(e) NA_real_)
}

# terra's warnings about calendars it does not know ("unknown calendar
# (assuming standard)") are muffled: tarnu reads the times itself. So are
# its words about grids GDAL cannot place ("GDAL did not find an extent",
# and what ncdf4 prints when terra then looks): tarnu reads the coordinates
# itself (see netcdf_place()).
quiet_terra <- function(expr) {
  value <- NULL
  utils::capture.output(value <- withCallingHandlers(expr, warning = function(w) {
    if (grepl("calendar|did not find an extent|not equally spaced", conditionMessage(w))) {
      invokeRestart("muffleWarning")
    }
  }))
  value
}

# The variables of terra objects (a SpatRasterDataset or a named list of
# SpatRasters), as file_variables() describes files.
object_variables <- function(x, call) {
  data.frame(file = NA_character_, name = names(x), standard_name = NA_character_,
             units = vapply(names(x), function(n) grid_unit(x[[n]], n, call), ""),
             long_name = NA_character_, cell_methods = NA_character_,
             time_name = NA_character_, time_units = NA_character_,
             time_calendar = NA_character_, time_bounds = NA_character_,
             origin = NA_character_, layers = NA_character_, row.names = NULL)
}

# The SpatRaster of one row of the variable table.
piece_raster <- function(v, objects) {
  if (is.na(v$file)) return(objects[[v$name]])
  if (is_grib(v$file)) return(grib_raster(v$file, v$layers))
  quiet_terra(terra::rast(sprintf("NETCDF:\"%s\":%s", v$file, v$name)))
}

# Where the cells of one piece are, when its file places them and GDAL
# does not (see netcdf_place()): a NetCDF file, or a terra object read
# from one (its coordinates then travel with the blocks; without ncdf4,
# only one GDAL cannot place needs it); NULL for other terra objects and
# GRIB files.
piece_place <- function(v, r, call) {
  if (is.na(v$file)) {
    source <- netcdf_source(r)
    if (is.null(source)) return(NULL)
    if (!requireNamespace("ncdf4", quietly = TRUE)) {
      if (!pixel_extent(r)) return(NULL)
      need_package("ncdf4", "read the coordinates of a NetCDF grid", call)
    }
    return(netcdf_place(source$path, source$variable, r, source$path, call, inline = TRUE))
  }
  if (is_grib(v$file)) return(NULL)
  netcdf_place(v$file, v$name, r, v$origin, call)
}

# The times of one piece: a list of `values` (as stored), `end` (the end of
# each value's interval, in the same units), `minutes` (the interval's
# length, NA for instantaneous values), `key` (model_key() of the ends),
# `instant` (the real instants of the ends), and `units`, `calendar` and
# `bounds` (n x 2, or NULL); NULL when the piece has no times. Times that
# terra gives (GRIB files, terra objects) are instants.
#
# A value with bounds is the mean (or sum) over the interval between them;
# a value whose cell_methods say "time: mean" or "time: sum" without bounds
# is taken over one time step, centred on its time stamp (as climate models
# stamp their means); any other value is an instant.
piece_times <- function(v, r, call) {
  if (is.na(v$file) || is.na(v$time_name)) {
    instant <- layer_times(r, v$name, call)
    if (is.null(instant)) return(NULL)
    return(interval_times(as.numeric(instant), "seconds since 1970-01-01", "standard",
                          NULL, FALSE, call))
  }
  calendar <- piece_calendar(v, call)
  nc <- ncdf4::nc_open(v$file)
  on.exit(ncdf4::nc_close(nc))
  bounds <- NULL
  if (!is.na(v$time_bounds) && v$time_bounds %in% names(nc$var)) {
    b <- ncdf4::ncvar_get(nc, v$time_bounds, collapse_degen = FALSE)
    bounds <- matrix(as.double(b), ncol = 2, byrow = TRUE)
  }
  interval_times(as.double(nc$dim[[v$time_name]]$vals), v$time_units, calendar, bounds,
                 grepl("time:\\s*(mean|sum)", v$cell_methods), call)
}

# The calendar of the time dimension of one piece read from a NetCDF file,
# whose time units must be readable (see cf_time_units()), else an error of
# class tarnu_error_units naming the file; NULL for a piece without one.
# Checked before terra opens the file: terra can spend minutes over units
# such as "days since 99999999-01-01" before it gives up on them.
piece_calendar <- function(v, call) {
  if (is.na(v$file) || is.na(v$time_name)) return(NULL)
  unreadable <- function(e) {
    abort(sprintf("The time dimension `%s` of `%s` in \"%s\" cannot be read. %s",
                  v$time_name, v$name, basename(v$origin), conditionMessage(e)),
          call, class = "tarnu_error_units", file = v$origin)
  }
  calendar <- tryCatch(cf_calendar(v$time_calendar), tarnu_error = unreadable)
  tryCatch(cf_time_units(v$time_units, calendar), tarnu_error = unreadable)
  calendar
}

# The times of piece_times() from the time values, their units and
# calendar, the bounds (or NULL) and whether the values are means or sums
# over time.
interval_times <- function(values, units, calendar, bounds, mean, call) {
  unit_seconds <- cf_time_units(units, calendar, call)$seconds
  minutes <- rep(NA_real_, length(values))
  end <- values
  if (!is.null(bounds)) {
    end <- bounds[, 2]
    minutes <- round((bounds[, 2] - bounds[, 1]) * unit_seconds * 1000) / 60000
  } else if (mean && length(values) > 1L) {
    step <- unique(diff(values))
    if (length(step) == 1L) {
      end <- values + step / 2
      minutes <- rep(round(step * unit_seconds * 1000) / 60000, length(values))
    }
  }
  decoded <- cf_time_decode(end, units, calendar, call)
  list(values = values, end = end, minutes = minutes, key = model_key(decoded$model),
       instant = decoded$instant, units = units, calendar = calendar, bounds = bounds)
}

# A number per model date-time that orders them and is equal for equal
# dates, whatever the units of the files.
model_key <- function(model) {
  ((model$year * 100 + model$month) * 100 + model$day) * 86400 + model$second
}

# Calendars that give the same dates in the years the model accepts.
same_calendar <- function(a, b) {
  real <- c("standard", "proleptic_gregorian")
  a == b || (a %in% real && b %in% real)
}

# One role's variable: its pieces (rows of the variable table, in time
# order), their SpatRasters and places (see netcdf_place()), and its time
# steps: `key`, `instant`, `values`,
# `end_values`, `bounds`, `minutes` per layer with `piece` and `layer` (the
# piece and its layer of each step), and the time `units` and `calendar`.
# Pieces whose times overlap are an error.
role_variable <- function(rows, objects, call) {
  for (k in seq_len(nrow(rows))) piece_calendar(rows[k, ], call)
  rasters <- lapply(seq_len(nrow(rows)), function(k) piece_raster(rows[k, ], objects))
  places <- lapply(seq_len(nrow(rows)), function(k) piece_place(rows[k, ], rasters[[k]], call))
  times <- lapply(seq_len(nrow(rows)), function(k) piece_times(rows[k, ], rasters[[k]], call))
  has_times <- !vapply(times, is.null, NA)
  if (nrow(rows) > 1L && !all(has_times)) {
    abort(sprintf("`%s` is in several files (%s), and not all have times to join them by.",
                  rows$name[1], describe_files(rows$origin)), call, argument = "x")
  }
  layers <- vapply(rasters, terra::nlyr, 1)
  for (k in which(has_times)) {
    if (length(times[[k]]$values) != layers[k]) {
      abort(sprintf("`%s` in \"%s\" has %d layers but %d times.", rows$name[k],
                    basename(rows$origin[k]), layers[k], length(times[[k]]$values)), call)
    }
  }
  order <- if (all(has_times)) order(vapply(times, function(t) min(t$key), 1)) else 1L
  rows <- rows[order, , drop = FALSE]
  rasters <- rasters[order]
  places <- places[order]
  times <- times[order]
  steps <- list(piece = rep(seq_along(order), layers[order]),
                layer = unlist(lapply(layers[order], seq_len)))
  if (!all(has_times)) return(c(list(rows = rows, rasters = rasters, places = places), steps))
  for (k in seq_along(times)[-1]) {
    if (!same_calendar(times[[k]]$calendar, times[[1]]$calendar)) {
      abort(sprintf("`%s` is on the calendar \"%s\" in \"%s\" but \"%s\" in \"%s\".",
                    rows$name[1], times[[1]]$calendar, basename(rows$origin[1]),
                    times[[k]]$calendar, basename(rows$origin[k])), call, argument = "x")
    }
  }
  key <- unlist(lapply(times, `[[`, "key"))
  if (is.unsorted(key, strictly = TRUE)) {
    k <- steps$piece[which(diff(key) <= 0)[1] + 1]
    abort(sprintf("The times of `%s` in \"%s\" overlap those of an earlier file or are not in order.",
                  rows$name[1], basename(rows$origin[k])), call, argument = "x")
  }
  same_units <- all(vapply(times, function(t) identical(t$units, times[[1]]$units), NA))
  bounds <- lapply(times, `[[`, "bounds")
  c(list(rows = rows, rasters = rasters, places = places), steps,
    list(key = key, instant = do.call(c, lapply(times, `[[`, "instant")),
         values = if (same_units) unlist(lapply(times, `[[`, "values")),
         end_values = if (same_units) unlist(lapply(times, `[[`, "end")),
         bounds = if (same_units && !any(vapply(bounds, is.null, NA))) do.call(rbind, bounds),
         minutes = unlist(lapply(times, `[[`, "minutes")),
         units = times[[1]]$units, calendar = times[[1]]$calendar))
}

# Files as messages name them: "a.nc", "b.nc" and 3 others.
describe_files <- function(files) {
  files <- unique(basename(files))
  shown <- paste0("\"", utils::head(files, 3), "\"", collapse = ", ")
  if (length(files) > 3) shown <- sprintf("%s and %d others", shown, length(files) - 3)
  shown
}

# The user's choice of variables: `variables` (named by role) and the
# arguments named by role, as one vector named by role. A role named twice
# is an error.
role_mapping <- function(variables, arguments, call) {
  check_mapping(variables, "variables", call)
  for (role in names(arguments)) {
    if (!is.null(arguments[[role]])) check_variable_name(arguments[[role]], role, call)
  }
  given <- unlist(arguments[!vapply(arguments, is.null, NA)])
  both <- intersect(names(variables), names(given))
  if (length(both) > 0) {
    abort(sprintf("`%s` is named both by `variables` and by its own argument; name it once.",
                  both[1]), call, argument = "variables")
  }
  c(variables, given)
}

# The inputs of wbgt_raster(): the variable of each role found in `x` (see
# find_climate_variables(); with `pressure_given`, the pressure is a number
# and not sought), each as role_variable() gives it. Files of zips are
# extracted into `folder`. Variables that declare more than
# `max_cell_hours` values are an error before terra opens them (see
# check_declared_size()).
grid_inputs <- function(x, mapping, folder, call, pressure_given = FALSE,
                        max_cell_hours = Inf) {
  objects <- NULL
  if (is.character(x)) {
    table <- file_variables(input_files(x, folder, call), call)
  } else {
    objects <- open_grids(x, call)
    table <- object_variables(objects, call)
  }
  first <- table[!duplicated(table$name), , drop = FALSE]
  found <- find_climate_variables(first, mapping, call, mapping_name = "variables",
                                  pressure_given = pressure_given)
  check_declared_size(table, found$name, max_cell_hours, call)
  roles <- lapply(stats::setNames(found$name, found$role), function(name) {
    role_variable(table[table$name == name, , drop = FALSE], objects, call)
  })
  for (role in names(roles)) check_units_agree(roles[[role]]$rows, call)
  check_grids_agree(roles, call)
  roles
}

# The pieces of a variable must state one unit.
check_units_agree <- function(rows, call) {
  units <- unique(ifelse(is.na(rows$units), "", rows$units))
  if (length(units) > 1L) {
    abort(sprintf("`%s` has the units %s in different files (%s); give one unit per variable.",
                  rows$name[1], paste0("\"", units, "\"", collapse = " and "),
                  describe_files(rows$origin)), call, class = "tarnu_error_units")
  }
}

# Every piece of every variable must have the grid of the first: its
# size and extent, and the coordinates its file places the cells at.
check_grids_agree <- function(roles, call) {
  first <- roles[[1]]$rasters[[1]]
  where <- function(v, k) {
    if (is.na(v$rows$origin[k])) sprintf("`%s`", v$rows$name[k]) else
      sprintf("`%s` in \"%s\"", v$rows$name[k], basename(v$rows$origin[k]))
  }
  for (v in roles) {
    for (k in seq_along(v$rasters)) {
      if (!terra::compareGeom(first, v$rasters[[k]], stopOnError = FALSE)) {
        abort(sprintf("%s and %s are not on the same grid (%s and %s); give inputs on one grid.",
                      where(roles[[1]], 1), where(v, k), describe_grid(first),
                      describe_grid(v$rasters[[k]])), call, argument = "x")
      }
      if (!same_place(roles[[1]]$places[[1]], v$places[[k]])) {
        abort(sprintf(paste0("%s and %s are not on the same grid (their cells' longitudes ",
                             "and latitudes differ); give inputs on one grid."),
                      where(roles[[1]], 1), where(v, k)), call, argument = "x")
      }
    }
  }
}

describe_grid <- function(r) {
  e <- as.vector(terra::ext(r))
  sprintf("%d x %d cells over %s to %s, %s to %s", terra::ncol(r), terra::nrow(r),
          format(e[1]), format(e[2]), format(e[3]), format(e[4]))
}

# The time steps of the run: the steps of the solar radiation (or of the
# cloud cover it is estimated from, see sun_role()) whose interval ends
# where every other variable has a value (an instantaneous
# value at the end of the interval, or a mean over an interval ending
# there), and each variable's piece and layer at each step. Returns the
# roles' selections (`steps`, a list of piece and layer per role), the
# real instants, the averaging minutes and the time axis of the output.
# Without times in the data (terra objects without them), every variable
# must have one layer per step of `time`.
align_steps <- function(roles, time, averaging_minutes, call) {
  sun <- sun_role(roles)
  solar <- roles[[sun]]
  timed <- vapply(roles, function(v) !is.null(v$key), NA)
  if (!is.null(time) || !all(timed)) {
    n <- length(solar$piece)
    if (!is.null(time) && length(time) != n) {
      abort(sprintf("`time` must be %d date-times, one per time step, not %d.", n,
                    length(time)), call, argument = "time")
    }
    for (role in names(roles)) {
      if (length(roles[[role]]$piece) != n) {
        abort(sprintf(paste0("`%s` has %d layers and `%s` %d; without times in the data ",
                             "to align them by, every variable needs one layer per time step."),
                      solar$rows$name[1], n, roles[[role]]$rows$name[1],
                      length(roles[[role]]$piece)), call, argument = "x")
      }
    }
    if (is.null(time) && !timed[[sun]]) {
      abort("The layers have no times; give them with `time`.", call, argument = "time")
    }
    pick <- lapply(roles, function(v) list(piece = v$piece, layer = v$layer))
    keep <- seq_len(n)
  } else {
    keep <- which(Reduce(`&`, lapply(roles, function(v) solar$key %in% v$key)))
    if (length(keep) == 0L) {
      abort(sprintf(paste0("No time step of `%s` (%s) has values of all the other ",
                           "variables at its end; check the files' periods."),
                    solar$rows$name[1], describe_files(solar$rows$origin)), call,
            argument = "x")
    }
    if (length(keep) < length(solar$key)) {
      lacking <- names(roles)[vapply(roles, function(v) !all(solar$key %in% v$key), NA)]
      warn(sprintf(paste0("%d of the %d time steps of `%s` are left out: `%s` has no ",
                          "value at their end."),
                   length(solar$key) - length(keep), length(solar$key),
                   solar$rows$name[1], roles[[lacking[1]]]$rows$name[1]),
           call, class = "tarnu_warning_time", steps = length(solar$key) - length(keep))
    }
    pick <- lapply(roles, function(v) {
      at <- match(solar$key[keep], v$key)
      list(piece = v$piece[at], layer = v$layer[at])
    })
  }
  minutes <- if (is.null(solar$minutes)) NA_real_ else unique(solar$minutes[keep])
  if (is.null(averaging_minutes)) {
    if (length(minutes) != 1L || is.na(minutes)) {
      what <- if (length(minutes) > 1L) "intervals of different lengths" else "no time bounds"
      abort(sprintf(paste0("`averaging_minutes` is needed: `%s` has %s. Give the length, ",
                           "in minutes, of the interval ending at each time step over which ",
                           "the radiation was averaged or accumulated (60 for hourly data)."),
                    solar$rows$name[1], what), call, argument = "averaging_minutes")
    }
    averaging_minutes <- minutes
  }
  instant <- if (!is.null(time)) time else solar$instant[keep]
  list(pick = pick, instant = instant, averaging_minutes = averaging_minutes,
       axis = output_axis(solar, keep, instant, averaging_minutes, is.null(time)))
}

# The role whose steps are those of the run: the solar radiation, or the
# cloud cover where the irradiance is estimated from it.
sun_role <- function(roles) if (is.null(roles$solar)) "cloud_cover" else "solar"

# The time axis of the output (see time_axis()): the solar radiation's own
# time values, units, calendar and bounds where the data have them (bounds
# made from the averaging interval where they do not); else the instants.
# Stamps other than the ends of their intervals (the middle, as climate
# models stamp their means) are explained by the attribute `comment` of
# the time variable (`attributes`).
# The dimension is named `time` whatever the input calls it: terra, and
# much other software, finds the times of a file by that name.
output_axis <- function(solar, keep, instant, averaging_minutes, from_data) {
  if (!from_data || is.null(solar$values)) return(time_axis(instant))
  if (!is.null(solar$bounds)) {
    bounds <- solar$bounds[keep, , drop = FALSE]
  } else {
    end <- time_axis(instant, values = solar$end_values[keep], units = solar$units,
                     calendar = solar$calendar)
    bounds <- averaging_bounds(end, averaging_minutes)
  }
  axis <- time_axis(instant, values = solar$values[keep], units = solar$units,
                    calendar = solar$calendar, bounds = bounds)
  if (!is.null(bounds) && !identical(axis$values, bounds[, 2])) {
    axis$attributes <- list(comment = stamp_comment)
  }
  axis
}

# What a file says of time stamps that are not the end of their interval:
# the file keeps the input's stamps (its values line up with the input's),
# with the intervals as CF bounds, while the results in R carry the end.
stamp_comment <- paste(
  "Each time is the input's own stamp of its step, which covers the interval",
  "given by the bounds; the sun is computed over that interval, and the",
  "results that wbgt_raster() returns carry its end as their time.")

# What a worker needs to read a role's variable (`v`, from role_variable()):
# the pieces it reopens (NULL when the values are read by the caller, for
# a variable held in memory), and the piece and layer of each time step
# (`pick`, from align_steps()).
role_source <- function(v, pick) {
  pieces <- lapply(seq_len(nrow(v$rows)), function(k) piece_source(v$rows[k, ], v$rasters[[k]]))
  if (any(vapply(pieces, is.null, NA))) pieces <- NULL
  list(pieces = pieces, piece = pick$piece, layer = pick$layer)
}

# A piece another process can reopen: a terra source string, or a GRIB
# file with the variable's layers and whether GDAL converted its units, with
# the file the user gave (`origin`, a zip for its files) and the variable's
# name to name them in errors; NULL for values held in memory.
piece_source <- function(row, r) {
  if (is.na(row$file)) {
    path <- reopenable_source(r)
    return(if (!is.null(path)) {
      list(path = path, origin = sub('^NETCDF:"(.*)":[^:]+$', "\\1", path), variable = row$name)
    })
  }
  if (is_grib(row$file)) {
    return(list(file = row$file, layers = row$layers, normalised = grib_normalised(),
                origin = row$origin, variable = row$name))
  }
  list(path = sprintf("NETCDF:\"%s\":%s", row$file, row$name),
       missing = netcdf_missing(row$file, row$name), file = row$file, origin = row$origin,
       variable = row$name)
}

open_piece <- function(piece) {
  if (!is.null(piece$layers)) {
    use_grib_normalised(piece$normalised)
    return(grib_raster(piece$file, piece$layers))
  }
  quiet_terra(terra::rast(piece$path))
}

# The values of grid rows `row` to `row + nrows - 1` of a role's variable at
# every time step (cell by cell, step after step): read from the pieces
# of `source` (role_source()), or from `rasters` when given.
role_values <- function(rasters, source, row, nrows, ncol) {
  cells <- nrows * ncol
  parts <- lapply(unique(source$piece), function(p) {
    piece <- source$pieces[[p]]
    x <- read_piece(piece, if (is.null(rasters)) NULL else rasters[[p]], row, nrows)
    x <- mask_missing(x, piece$missing)
    select_layers(x, source$layer[source$piece == p], cells)
  })
  if (length(parts) == 1L) parts[[1]] else unlist(parts, use.names = FALSE)
}

# The values of grid rows `row` to `row + nrows - 1` of one piece (see
# read_rows()): of the SpatRaster `r`, else of `piece` reopened. Values the
# file cannot give (a damaged chunk: GDAL's words come as warnings, then
# terra fails) are an error of class tarnu_error_io naming the file and
# the variable, with GDAL's reason; warnings that a read failed are that
# error too, even where terra returns values.
read_piece <- function(piece, r, row, nrows) {
  failed <- character()
  x <- tryCatch(withCallingHandlers({
    if (is.null(r)) r <- open_piece(piece)
    read_rows(r, row, nrows)
  }, warning = function(w) {
    if (grepl("failed|GDAL error", conditionMessage(w))) {
      failed <<- c(failed, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  }), error = function(e) {
    failed <<- c(failed, conditionMessage(e))
    NULL
  })
  if (length(failed)) abort_read(piece, r, failed)
  x
}

# The error of read_piece() about `piece` (or, for values held in memory,
# the SpatRaster `r`): GDAL's first words, without the source it repeats
# and its error number, are the reason.
abort_read <- function(piece, r, messages) {
  reason <- gsub("\\s*\\(GDAL error [0-9]+\\)|^.*band [0-9]+: ", "", messages[1])
  if (is.null(piece)) {
    source <- netcdf_source(r)
    piece <- if (is.null(source)) list(origin = terra::sources(r)[1], variable = names(r)[1]) else
      list(origin = source$path, variable = source$variable)
  }
  what <- if (is.null(piece$file) || identical(piece$file, piece$origin)) {
    "the damaged or unreadable file"
  } else {
    sprintf("\"%s\", a damaged or unreadable file of the zip", basename(piece$file))
  }
  abort_io(sprintf("Cannot read the values of `%s` from %s", piece$variable, what),
           piece$origin, reason, variable = piece$variable)
}

# The layers `layers` of values laid out cell by cell, layer after layer.
select_layers <- function(x, layers, cells) {
  if (length(layers) * cells == length(x) && all(layers == seq_along(layers))) return(x)
  x[as.vector(outer(seq_len(cells), (layers - 1) * cells, "+"))]
}
