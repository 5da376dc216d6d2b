# Memory of reading per-variable files block after block, as the workers of
# wbgt_raster() do: each block opens every file (terra, netCDF) and reads
# its rows, 60 blocks of 18 grid rows over the folder of per-variable files
# that bench-climate-files.R makes. Prints the resident memory every 10
# blocks; "gc" as argument collects garbage after every block, to tell
# memory held from garbage not yet collected.
#   BENCH_DIR=/tmp/bcf R_LIBS=<lib> Rscript bench/climate-read-memory.R [gc]
suppressPackageStartupMessages(library(tarnu))
rss <- function() {
  line <- grep("^VmRSS", readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("VmRSS:\\s+(\\d+) kB", "\\1", line)) / 1024
}
folder <- file.path(Sys.getenv("BENCH_DIR", file.path(tempdir(), "bench-climate")),
                    "climate")
files <- list.files(folder, full.names = TRUE)
stopifnot(length(files) > 0)
sources <- sprintf("NETCDF:\"%s\":%s", files, sub("_.*", "", basename(files)))
collect <- identical(commandArgs(TRUE)[1], "gc")
cat(sprintf("start: %.0f MiB\n", rss()))
for (b in 1:60) {
  row <- ((b - 1) %% 27) * 18 + 1
  for (s in sources) tarnu:::read_rows(tarnu:::quiet_terra(terra::rast(s)), row, 18)
  if (collect) gc()
  if (b %% 10 == 0) cat(sprintf("%d blocks: %.0f MiB\n", b, rss()))
}
