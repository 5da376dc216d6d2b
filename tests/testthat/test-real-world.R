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

# The fingerprints of two objects of 1 MB that differ in their last value,
# taken in an R whose temporary folder is on a disk with 8 kB free.
case("a full temporary disk cannot make two fingerprints alike", function() {
  dir <- local_tmpfs("1m")
  fill_disk(dir, leave = 8 * 1024)
  code <- "cat(tarnu:::hash(c(1:2.5e5, 1L)), tarnu:::hash(c(1:2.5e5, 2L)))"
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE,
                 env = c(paste0("TMPDIR=", dir),
                         paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))))
  strsplit(out, " ")[[1]]
}, check = function(value) {
  expect_identical(value, c(tarnu:::hash(c(1:2.5e5, 1L)), tarnu:::hash(c(1:2.5e5, 2L))))
})

# A run stopped after 2 of its 5 blocks, from the example's values written
# to "input.nc" in a new folder: the path of its output file.
stopped_example <- function(env = parent.frame()) {
  dir <- withr::local_tempdir(.local_envir = env)
  write_grid(file.path(dir, "input.nc"), read_example())
  stopped_run(file.path(dir, "w.nc"), 2, file.path(dir, "input.nc"), block_rows = 4)
}

case("a resume from another input file and another averaging", function() {
  file <- stopped_example()
  other <- file.path(dirname(file), "other.nc")
  file.copy(example_file(), other)
  grid_wbgt(other, filename = file, resume = TRUE, averaging_minutes = 30)
}, error = "tarnu_error_argument",
message = "made by a run with other input files .* and other arguments .*; delete the folder")

case("a manifest edited to cover half the grid", function() {
  file <- stopped_example()
  manifest <- file.path(checkpoint_of(file), "manifest")
  writeLines(sub("^Nrows: .*", "Nrows: 4 4", sub("^Rows: .*", "Rows: 1 5", readLines(manifest))),
             manifest)
  grid_wbgt(file.path(dirname(file), "input.nc"), filename = file, resume = TRUE)
}, error = "tarnu_error_io",
message = "^Cannot resume from \".*w\\.nc\\.tarnu-partial\": its manifest's blocks do not cover the grid's rows 1 to 17")

case("an input changed with its size and modification time put back", function() {
  file <- stopped_example()
  input <- file.path(dirname(file), "input.nc")
  v <- read_example()
  v$t2m[which.max(rep(v$latitude, each = length(v$longitude)))] <- 310
  rewrite_unseen(input, function(path) write_grid(path, v))
  grid_wbgt(input, filename = file, resume = TRUE)
}, error = "tarnu_error_argument",
message = "the values of `t2m` in grid rows 1 to 4 are not those its run read")

case("a second run while the first is alive, asked to resume or not", function() {
  file <- file.path(withr::local_tempdir(), "w.nc")
  first <- background_run(file, example_file(), block_rows = 4)
  lapply(c(FALSE, TRUE), function(resume) {
    tryCatch(grid_wbgt(example_file(), filename = file, resume = resume, block_rows = 4),
             error = identity)
  })
}, check = function(errors) {
  for (e in errors) {
    expect_s3_class(e, "tarnu_error_locked")
    expect_match(conditionMessage(e), "another run is writing it, process [0-9]+ on host")
    expect_no_match(conditionMessage(e), "resume")
  }
})

case("the lock of a run killed with kill -9, then resumed", function() {
  file <- file.path(withr::local_tempdir(), "w.nc")
  first <- background_run(file, example_file(), outputs = "status", block_rows = 4)
  first$kill()
  stopifnot(file.exists(paste0(file, ".tarnu-lock")))
  w <- grid_wbgt(example_file(), outputs = "status", filename = file, resume = TRUE)
  # in memory, as the file goes with its folder
  status <- terra::rast(w$status)
  terra::values(status) <- terra::values(w$status)
  terra::sds(list(status = status))
}, status = 0)


## Runs at the same time, processes and resources ---------------------------


## Small faults -------------------------------------------------------------


## The table ----------------------------------------------------------------

for (name in names(real_world_cases)) {
  test_that(paste("real-world case:", name), run_case(name, real_world_cases[[name]]))
}
