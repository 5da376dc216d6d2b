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


## Small faults -------------------------------------------------------------


## The table ----------------------------------------------------------------

for (name in names(real_world_cases)) {
  test_that(paste("real-world case:", name), {
    run_case(name, real_world_cases[[name]])
  })
}
