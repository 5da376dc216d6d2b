# Helper of tools/resume-test.sh, run from the package root: a grid of 250
# x 200 cells x 24 hours (1.2 * 10^6 cell-hours; bench/synthetic-grid.R) run
# through wbgt_raster() to a GeoTIFF file in 20 blocks.
#   Rscript tools/resume-test.R make DIR            writes DIR/grid.nc
#   Rscript tools/resume-test.R run DIR FILE [resume]
#       writes DIR/FILE (resuming its checkpoint with "resume"): the WBGT and
#       status of every hour, or for a FILE whose name starts with "daily"
#       (a NetCDF file) the summaries of the local solar days (maximum, mean,
#       minimum and hours at or above 29.4 C of the WBGT), and prints
#       "seconds <wall time of the call>" (terra and ncdf4 loaded before),
#       "computed <blocks computed>", "rejected <kept blocks that failed
#       their check>" and "checking <seconds spent reading the kept blocks'
#       inputs again to compare them with those the blocks were made of>"
#   Rscript tools/resume-test.R compare DIR A B     the two files' values are
#       identical (NA where NA; every variable of a NetCDF file, its time
#       bounds too), or the script fails
args <- commandArgs(trailingOnly = TRUE)
stage <- args[[1]]
dir <- args[[2]]
input <- file.path(dir, "grid.nc")
nx <- 250
ny <- 200
hours <- 24
block_rows <- 10

suppressPackageStartupMessages(library(tarnu))

source("bench/synthetic-grid.R")

if (stage == "make") {
  make_synthetic_grid(input, nx, ny, hours)
} else if (stage == "run") {
  resume <- length(args) > 3 && args[[4]] == "resume"
  # terra takes seconds to load, the same for every run: not timed
  loadNamespace("terra")
  loadNamespace("ncdf4")
  # blocks computed (one progress step each) and kept blocks that failed
  # their check (computed again, with a warning)
  options(progressr.enable = TRUE)
  computed <- 0
  rejected <- 0
  checking <- 0
  trace("reread_inputs", where = asNamespace("tarnu"), print = FALSE,
        tracer = quote(started <- proc.time()[["elapsed"]]),
        exit = quote(checking <<- checking + proc.time()[["elapsed"]] - started))
  what <- if (startsWith(args[[3]], "daily")) {
    list(outputs = "wbgt_c", period = "day", thresholds = 29.4)
  } else {
    list(outputs = c("wbgt_c", "status"))
  }
  seconds <- system.time(withCallingHandlers(
    do.call(wbgt_raster, c(list(input, filename = file.path(dir, args[[3]]), resume = resume,
                                block_rows = block_rows, wind_height = 10,
                                averaging_minutes = 60), what)),
    progression = function(p) if (p$type == "update") computed <<- computed + 1,
    warning = function(w) {
      if (inherits(w, "tarnu_warning_checkpoint")) rejected <<- rejected + 1
      invokeRestart("muffleWarning")
    }
  ))[["elapsed"]]
  cat(sprintf("seconds %.2f\ncomputed %d\nrejected %d\nchecking %.2f\n", seconds, computed,
              rejected, checking))
} else if (stage == "compare") {
  read <- function(name) {
    path <- file.path(dir, name)
    if (!grepl("\\.nc$", path)) return(terra::values(terra::rast(path), mat = FALSE))
    nc <- ncdf4::nc_open(path)
    on.exit(ncdf4::nc_close(nc))
    unlist(lapply(sort(names(nc$var)), function(v) as.vector(ncdf4::ncvar_get(nc, v))))
  }
  a <- read(args[[3]])
  b <- read(args[[4]])
  stopifnot(length(a) >= nx * ny, identical(a, b))
  cat(sprintf("identical: %d values, %d NA\n", length(a), sum(is.na(a))))
}
