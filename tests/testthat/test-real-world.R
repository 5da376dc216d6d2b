# Inputs as users bring them, and runs as they go wrong, each of which once
# gave wrong numbers marked "ok" or lost a run. One table: every row builds
# its case (grids and files in a temporary folder), runs it and says what
# must come of it:
#   error    the class of the error the run must raise (with `message`, a
#            regular expression its message must match);
#   warning  the class of a warning it must give;
#   status   the status codes its rows or cell-hours must have, all of them
#            and no others (a wbgt() result, or the `status` layer of a
#            wbgt_raster() result);
#   message  without `error`: a regular expression that one of its
#            warnings, or one of its rows' status messages, must match;
#   check    a function of the value, with expectations of its own.
# Sections by subject; add rows with case().

real_world_cases <- list()
case <- function(name, run, error = NULL, warning = NULL, status = NULL,
                 message = NULL, check = NULL, skip = NULL) {
  stopifnot(is.null(real_world_cases[[name]]))
  real_world_cases[[name]] <<- list(run = run, error = error, warning = warning,
                                    status = status, message = message,
                                    check = check, skip = skip)
}

# The status codes of a result of wbgt() or wbgt_raster().
case_status <- function(value) {
  if (inherits(value, "SpatRasterDataset")) {
    return(sort(unique(as.integer(terra::values(value$status)))))
  }
  sort(unique(as.integer(value$status)))
}

# The messages a value and its warnings carry.
case_messages <- function(value, warnings) {
  rows <- if (is.data.frame(value) && !is.null(value$status_message)) {
    unique(value$status_message)
  }
  c(vapply(warnings, conditionMessage, ""), rows)
}

run_case <- function(name, row) {
  if (!is.null(row$skip)) row$skip()
  if (!is.null(row$error)) {
    expect_error(row$run(), regexp = row$message, class = row$error, label = name)
    return(invisible())
  }
  warnings <- list()
  value <- withCallingHandlers(row$run(), warning = function(w) {
    warnings[[length(warnings) + 1L]] <<- w
    invokeRestart("muffleWarning")
  }, message = function(m) invokeRestart("muffleMessage"))
  if (!is.null(row$warning)) {
    classes <- unlist(lapply(warnings, class))
    expect_true(row$warning %in% classes,
                label = sprintf("%s: a warning of class %s", name, row$warning))
  }
  if (!is.null(row$status)) {
    expect_identical(case_status(value), sort(as.integer(row$status)), label = name)
  }
  if (!is.null(row$message)) {
    expect_match(case_messages(value, warnings), row$message, all = FALSE, label = name)
  }
  if (!is.null(row$check)) row$check(value)
}

## Grids and their coordinates ----------------------------------------------


## Columns in the wrong unit ------------------------------------------------


## Checkpoints, fingerprints and manifests ----------------------------------


## Runs at the same time, processes and resources ---------------------------

# The grid cases need terra and ncdf4.
with_grids <- function() skip_without("terra", "ncdf4")

# A NetCDF file of the example's variables on an nx x ny grid of nt hours,
# declared in chunks and never written: a few hundred kilobytes whatever
# the cell-hours it declares.
declared_grid <- function(nx, ny, nt) {
  path <- tempfile("declared-", fileext = ".nc")
  dims <- list(ncdf4::ncdim_def("longitude", "degrees_east", seq(-10, 10, length.out = nx)),
               ncdf4::ncdim_def("latitude", "degrees_north", seq(60, 40, length.out = ny)),
               ncdf4::ncdim_def("valid_time", "seconds since 1970-01-01", 3600 * seq_len(nt)))
  units <- c(t2m = "K", d2m = "K", u10 = "m s**-1", v10 = "m s**-1", ssrd = "J m**-2",
             sp = "Pa")
  defs <- lapply(names(units), function(name) {
    ncdf4::ncvar_def(name, units[[name]], dims, missval = NaN, prec = "float",
                     chunksizes = c(min(nx, 256), min(ny, 256), 1), compression = 1)
  })
  ncdf4::nc_close(ncdf4::nc_create(path, defs, force_v4 = TRUE))
  path
}

# The zip of the example file, its directory's size of the file set to
# `bytes` (a zip that claims more than it holds, as a zip bomb does).
example_zip <- function(bytes = NULL) {
  dir <- tempfile("zip-")
  dir.create(dir)
  file.copy(example_file(), file.path(dir, "grid.nc"))
  path <- file.path(dir, "download.zip")
  withr::with_dir(dir, utils::zip(path, "grid.nc", flags = "-q"))
  if (!is.null(bytes)) {
    z <- readBin(path, "raw", file.size(path))
    # the central directory's entry: "PK\001\002", its uncompressed size at byte 24
    at <- which(z == as.raw(0x50) & c(z[-1], as.raw(0)) == as.raw(0x4b) &
                  c(z[-(1:2)], raw(2)) == as.raw(1) & c(z[-(1:3)], raw(3)) == as.raw(2))
    z[at + 24:27] <- writeBin(as.integer(bytes - 2^32 * (bytes >= 2^31)), raw(), size = 4)
    writeBin(z, path)
  }
  path
}

case("a file declaring 10^11 cell-hours fails before reading any value",
     function() grid_wbgt(declared_grid(1e4, 1e4, 1000)),
     error = "tarnu_error_size", message = "100000000000 cell-hours",
     skip = with_grids)
case("max_cell_hours below a grid's cell-hours fails before any block",
     function() grid_wbgt(example_file(), max_cell_hours = 5000), error = "tarnu_error_size", message = "max_cell_hours",
     skip = with_grids)
case("max_cell_hours below the cell-hours of terra objects fails before any block",
     function() {
       times <- .POSIXct(read_example()$time, tz = "UTC")
       grid_wbgt(terra::sds(example_file()), time = times, max_cell_hours = 8567)
     }, error = "tarnu_error_size", message = "8568 cell-hours",
     skip = with_grids)
case("a zip member of 3 GiB by the zip's directory is not extracted",
     function() grid_wbgt(example_zip(3 * 2^30)),
     error = "tarnu_error_size", message = "grid.nc.*3.0 GiB",
     skip = with_grids)
case("a zip that is no zip gives the reason",
     function() {
       path <- tempfile(fileext = ".zip")
       writeBin(as.raw(1:100), path)
       grid_wbgt(path)
     }, error = "tarnu_error_io", message = "not a zip file",
     skip = with_grids)
case("a zip member larger than the work folder's free space is not extracted",
     function() {
       fs <- local_tmpfs("256k")
       withr::local_options(tarnu.work_dir = fs)
       grid_wbgt(example_zip(2^20))
     }, error = "tarnu_error_space", message = "Not enough space",
     skip = with_grids)
case("a folder as filename fails before computing and leaves nothing",
     function() {
       out <- tempfile(fileext = ".nc")
       dir.create(out)
       withr::defer(unlink(out, recursive = TRUE))
       tryCatch(grid_wbgt(example_file(), filename = out, overwrite = TRUE),
                finally = expect_identical(list.files(dirname(out), basename(out)),
                                           basename(out)))
     }, error = "tarnu_error_io", message = "is a folder",
     skip = with_grids)
case("a disk too small for the checkpoint and file fails before any block",
     function() {
       fs <- local_tmpfs("128k")
       out <- file.path(fs, "w.nc")
       tryCatch(grid_wbgt(example_file(), outputs = all_outputs, filename = out),
                finally = expect_identical(list.files(fs), character()))
     }, error = "tarnu_error_space", message = "Not enough space to write",
     skip = with_grids)
case("a full temporary disk without filename is an error, not a broken raster",
     function() {
       fs <- local_tmpfs("256k")
       old <- terra::terraOptions(print = FALSE)[c("tempdir", "todisk")]
       withr::defer(do.call(terra::terraOptions, old))
       terra::terraOptions(tempdir = fs, todisk = TRUE)
       withr::local_options(tarnu.work_dir = fs)
       fill_disk(fs, 10000)
       grid_wbgt(example_file(), outputs = all_outputs)
     }, error = "tarnu_error_space", message = "Not enough space",
     skip = with_grids)


## Small faults -------------------------------------------------------------


## The table ----------------------------------------------------------------

for (name in names(real_world_cases)) {
  test_that(paste("real-world case:", name), run_case(name, real_world_cases[[name]]))
}
