# Helper of tools/lock-race.sh, run from the package root.
#   Rscript tools/lock-race.R make DIR          writes DIR/grid.nc, a grid of
#       100 x 100 cells x 24 hours (bench/synthetic-grid.R)
#   Rscript tools/lock-race.R run DIR START     waits until the time START
#       (seconds since 1970), then writes DIR/out.nc from it with
#       overwrite = TRUE in 10 blocks, and prints "written", "locked" (the
#       error of a run that finds the file's lock held) or "failed: <message>"
#   Rscript tools/lock-race.R check DIR         DIR/out.nc holds the values of
#       DIR/whole.nc, value for value, or the script fails
args <- commandArgs(trailingOnly = TRUE)
stage <- args[[1]]
dir <- args[[2]]
input <- file.path(dir, "grid.nc")
suppressPackageStartupMessages(library(tarnu))
run <- function(file) {
  wbgt_raster(input, outputs = c("wbgt_c", "status"), filename = file, overwrite = TRUE,
              block_rows = 10, wind_height = 10, averaging_minutes = 60)
}
if (stage == "make") {
  source("bench/synthetic-grid.R")
  make_synthetic_grid(input, 100, 100, 24)
  invisible(run(file.path(dir, "whole.nc")))
} else if (stage == "run") {
  loadNamespace("terra")
  loadNamespace("ncdf4")
  start <- as.numeric(args[[3]])
  while (as.numeric(Sys.time()) < start) Sys.sleep(0.01)
  outcome <- tryCatch({
    run(file.path(dir, "out.nc"))
    "written"
  }, tarnu_error_locked = function(e) "locked",
  error = function(e) paste("failed:", conditionMessage(e)))
  cat(outcome, "\n", sep = "")
} else if (stage == "check") {
  values <- function(name) terra::values(terra::rast(file.path(dir, name)), mat = FALSE)
  stopifnot(identical(values("out.nc"), values("whole.nc")))
}
