# R's memory per cell-hour while wbgt_raster() computes a block: the
# synthetic grid (bench/synthetic-grid.R) of BENCH_NX x BENCH_NY cells and
# BENCH_HOURS hours (default 100 x 100 x 40) computed in one block with the
# sequential plan, results kept in memory. The peak of R's vector heap
# during the run (gc()'s "max used" after a reset), less what was in use
# before it, over the cell-hours, in doubles (8 bytes): the figure
# block_copies in R/raster.R budgets for. terra's own buffers are not R's
# heap and are not counted. Run from the package root with the package
# installed in R_LIBS (any version of it), with R's heap grown no more than
# needed, so that the peak is what is live rather than when R collects:
#   R_GC_MEM_GROW=0 R_LIBS=/tmp/lib Rscript bench/block-memory.R
suppressPackageStartupMessages(library(tarnu))
source("bench/synthetic-grid.R")
nx <- as.integer(Sys.getenv("BENCH_NX", "100"))
ny <- as.integer(Sys.getenv("BENCH_NY", "100"))
hours <- as.integer(Sys.getenv("BENCH_HOURS", "40"))
input <- file.path(tempdir(), "grid.nc")
make_synthetic_grid(input, nx, ny, hours)
cell_hours <- nx * ny * hours

run <- function() {
  wbgt_raster(input, wind_height = 10, averaging_minutes = 60, block_rows = ny,
              outputs = c("wbgt_c", "status"))
}
invisible(run())  # first run: terra's and the package's one-time costs
peaks <- vapply(1:3, function(k) {
  before <- gc(reset = TRUE)["Vcells", "used"]
  w <- run()
  peak <- gc()["Vcells", "max used"]
  rm(w)
  (peak - before) / cell_hours
}, 0)
cat(sprintf("tarnu %s, %d cell-hours in one block: %.1f doubles per cell-hour (runs: %s)\n",
            utils::packageVersion("tarnu"), cell_hours, stats::median(peaks),
            paste(sprintf("%.1f", peaks), collapse = ", ")))
