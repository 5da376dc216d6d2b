# Damaged and hostile input files, as they come from a bad download or a
# damaged disk: each must end in an error of the package's own class that
# names the file (and the member of a zip, the variable), with no warning
# or error of another class on the way.

# The example's first `hours` hours on its first `nx` x `ny` cells, written
# to `path` with ncdf4 (see read_example()); the variables in `deflate`
# compressed (which makes a NetCDF-4 file), the time in `time_units`.
small_grid <- function(path, hours = 6, nx = 4, ny = 3, deflate = character(),
                       time_units = "seconds since 1970-01-01") {
  v <- read_example()
  cut <- function(x) as.vector(array(x, c(21, 17, length(v$time)))[seq_len(nx), seq_len(ny),
                                                                   seq_len(hours)])
  dims <- list(ncdf4::ncdim_def("longitude", "degrees_east", v$longitude[seq_len(nx)]),
               ncdf4::ncdim_def("latitude", "degrees_north", v$latitude[seq_len(ny)]),
               ncdf4::ncdim_def("valid_time", time_units, as.numeric(v$time[seq_len(hours)]),
                                calendar = "proleptic_gregorian"))
  units <- c(t2m = "K", d2m = "K", u10 = "m s-1", v10 = "m s-1", ssrd = "J m-2", sp = "Pa")
  defs <- lapply(grid_variables, function(name) {
    ncdf4::ncvar_def(name, units[[name]], dims, missval = NaN, prec = "float",
                     compression = if (name %in% deflate) 9 else NA)
  })
  nc <- ncdf4::nc_create(path, defs, force_v4 = length(deflate) > 0)
  for (k in seq_along(defs)) ncdf4::ncvar_put(nc, defs[[k]], cut(v[[grid_variables[k]]]))
  ncdf4::nc_close(nc)
  path
}

# Flips the lowest bit of byte `at` (from 1) of the file `path`.
flip_byte <- function(path, at) {
  bytes <- readBin(path, "raw", file.size(path))
  bytes[at] <- xor(bytes[at], as.raw(1))
  writeBin(bytes, path)
  invisible(path)
}

# A NetCDF-4 file whose one compressed chunk, that of `t2m`, is damaged: a
# byte in the middle of its zlib stream (which starts with 0x78 0xDA at the
# strongest compression) flipped.
damaged_chunk <- function(path) {
  small_grid(path, deflate = "t2m")
  bytes <- readBin(path, "raw", file.size(path))
  at <- which(bytes == as.raw(0x78) & c(bytes[-1], as.raw(0)) == as.raw(0xda))
  stopifnot(length(at) == 1)
  flip_byte(path, at + 20)
}

# The zip `zip` of the files `files` (in their folder), stored without
# compression unless `deflate`.
zip_of <- function(zip, files, deflate = FALSE) {
  withr::with_dir(dirname(files[1]),
                  utils::zip(zip, basename(files), flags = if (deflate) "-q" else "-q0"))
  zip
}

# wbgt_raster() on `x` with the example's settings, its warnings collected:
# list(error, warnings).
outcome <- function(x, ...) {
  warnings <- list()
  error <- tryCatch(withCallingHandlers(grid_wbgt(x, ...), warning = function(w) {
    warnings[[length(warnings) + 1]] <<- w
    invokeRestart("muffleWarning")
  }), error = function(e) e)
  list(error = if (inherits(error, "error")) error, warnings = warnings)
}

test_that("damaged files are errors of the package's classes naming the file, with no stray warnings", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  grid <- small_grid(file.path(dir, "grid.nc"))
  rows <- list(
    "a damaged data chunk" = function() {
      path <- damaged_chunk(file.path(dir, "chunk.nc"))
      list(run = outcome(path), class = "tarnu_error_io", file = path,
           fields = list(variable = "t2m"), message = "`t2m`.*chunk")
    },
    "a damaged data chunk read on workers" = function() {
      skip_on_os("windows")
      path <- damaged_chunk(file.path(dir, "chunk-workers.nc"))
      old <- future::plan(future::multicore, workers = 2)
      on.exit(future::plan(old))
      list(run = outcome(path, block_rows = 1), class = "tarnu_error_io", file = path,
           fields = list(variable = "t2m"), message = "`t2m`.*chunk")
    },
    "a damaged data chunk, given as terra objects (whole, and layers chosen)" = function() {
      path <- damaged_chunk(file.path(dir, "chunk-terra.nc"))
      layers <- lapply(stats::setNames(nm = grid_variables),
                       function(v) terra::rast(path, subds = v)[[1:3]])
      times <- .POSIXct(read_example()$time, tz = "UTC")
      whole <- outcome(terra::sds(path), time = times[1:6])
      expect_identical(whole$error$file, path)
      list(run = outcome(layers, time = times[1:3]), class = "tarnu_error_io", file = path,
           fields = list(variable = "t2m"))
    },
    "a damaged data chunk in a zip member whose CRC-32 holds" = function() {
      member <- damaged_chunk(file.path(withr::local_tempdir(), "member.nc"))
      zip <- zip_of(file.path(dir, "chunk.zip"), member)
      list(run = outcome(zip), class = "tarnu_error_io", file = normalizePath(zip),
           fields = list(variable = "t2m"), message = "\"member.nc\", a damaged or unreadable file of the zip")
    },
    "a zip member whose CRC-32 is wrong" = function() {
      zip <- zip_of(file.path(dir, "crc.zip"), grid)
      # the member's data start after its local header (30 bytes) and name
      flip_byte(zip, 30 + nchar("grid.nc") + 200)
      list(run = outcome(zip), class = "tarnu_error_io", file = normalizePath(zip),
           fields = list(member = "grid.nc"), message = "grid.nc.* is damaged.*CRC-32")
    },
    "a compressed zip member with a byte flipped" = function() {
      zip <- zip_of(file.path(dir, "deflated.zip"), grid, deflate = TRUE)
      flip_byte(zip, 30 + nchar("grid.nc") + 200)
      list(run = outcome(zip), class = "tarnu_error_io", file = normalizePath(zip),
           fields = list(member = "grid.nc"))
    },
    "a classic NetCDF file cut short" = function() {
      path <- small_grid(file.path(dir, "cut.nc"))
      writeBin(readBin(path, "raw", file.size(path) - 100), path)
      list(run = outcome(path), class = "tarnu_error_io", file = path,
           message = "cut short: its header declares [0-9]+ bytes")
    },
    "time units whose origin is no date" = function() {
      path <- small_grid(file.path(dir, "time.nc"), time_units = "days since 99999999-01-01")
      list(run = outcome(path), class = "tarnu_error_units", file = path,
           message = "99999999-01-01")
    }
  )
  for (name in names(rows)) {
    row <- rows[[name]]()
    err <- row$run$error
    expect_s3_class(err, row$class)
    expect_identical(err$file, row$file, label = name)
    for (field in names(row$fields)) {
      expect_identical(err[[field]], row$fields[[field]], label = paste(name, field))
    }
    if (!is.null(row$message)) expect_match(conditionMessage(err), row$message, label = name)
    stray <- Filter(function(w) !inherits(w, "tarnu_warning"), row$run$warnings)
    expect_length(stray, 0)
  }
})

test_that("a damaged manifest is an error naming the checkpoint's folder, with no stray warnings", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  grid <- small_grid(file.path(dir, "grid.nc"))
  file <- stopped_run(file.path(dir, "w.nc"), 1, grid, block_rows = 1)
  manifest <- file.path(checkpoint_of(file), "manifest")
  original <- readBin(manifest, "raw", file.size(manifest))
  at <- function(field) regexpr(field, rawToChar(original), fixed = TRUE)[[1]]
  damages <- list(
    # a bit flipped into a byte that is no character of the locale
    "a byte above 127 in the outputs" = function(b) replace(b, at("status") + 5, as.raw(0xf3)),
    "a NUL byte" = function(b) replace(b, at("Rows:") + 2, as.raw(0)),
    # a blank line: two records, the fields of each missing from the other
    "a blank line" = function(b) append(b, as.raw(0x0a), after = at("Rows:") - 1),
    "a row count not a number" = function(b) replace(b, at("Nrows:") + 7, charToRaw("x")),
    "cut short" = function(b) b[seq_len(length(b) %/% 2)],
    "empty" = function(b) raw()
  )
  for (name in names(damages)) {
    writeBin(damages[[name]](original), manifest)
    run <- outcome(grid, filename = file, resume = TRUE, block_rows = 1)
    expect_s3_class(run$error, "tarnu_error_io")
    expect_identical(run$error$file, checkpoint_of(file), label = name)
    expect_length(Filter(function(w) !inherits(w, "tarnu_warning"), run$warnings), 0)
  }
  # the manifest as written resumes
  writeBin(original, manifest)
  expect_identical(result_values(grid_wbgt(grid, filename = file, resume = TRUE)),
                   result_values(grid_wbgt(grid)))
})
