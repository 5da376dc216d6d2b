# Scale run of wbgt_raster(): a grid of 10^7 cell-hours (500 x 500 cells,
# 40 hourly steps) in a NetCDF file laid out like a reanalysis download,
# written to a GeoTIFF file block by block with terra's memory limit lowered
# so that the grid needs at least 20 blocks. Reports the wall time and the
# peak memory of that run, each in a process of its own measured with
# /usr/bin/time -v, and its throughput as a ratio to wbgt() on the same
# 10^7 rows in memory (sequential plan, default chunks), then checks that
# the file holds exactly wbgt()'s results. The two runs alternate
# BENCH_REPS times (default 2); quote the medians (the machine is shared).
# Run from the package root with the package installed in R_LIBS:
#   make install && R_LIBS=$PWD/build/lib Rscript bench/bench-raster.R
# BENCH_MEMMAX (GB, default 0.25) is terra's memmax for the run;
# BENCH_DIR (default a temporary directory) keeps the files;
# BENCH_WORKERS (default 1) above 1 runs wbgt_raster() under a multisession
# plan with that many workers (the peak memory is then that of the largest
# process, the main one or a worker).
workers <- as.integer(Sys.getenv("BENCH_WORKERS", "1"))
args <- commandArgs(trailingOnly = TRUE)
stage <- if (length(args) > 0) args[[1]] else "main"
dir <- Sys.getenv("BENCH_DIR", file.path(tempdir(), "bench-raster"))
input <- file.path(dir, "grid.nc")
output <- file.path(dir, "wbgt.tif")
memmax <- as.numeric(Sys.getenv("BENCH_MEMMAX", "0.25"))
nx <- 500
ny <- 500
hours <- 40

suppressPackageStartupMessages(library(tarnu))

source("bench/synthetic-grid.R")
make_grid <- function() make_synthetic_grid(input, nx, ny, hours)

# The grid's cells as wbgt() arguments, read with ncdf4 (cell by cell, then
# hour by hour, as terra orders them).
grid_rows <- function() {
  nc <- ncdf4::nc_open(input)
  on.exit(ncdf4::nc_close(nc))
  get <- function(name) as.vector(ncdf4::ncvar_get(nc, name))
  lon <- get("longitude")
  lat <- get("latitude")
  time <- .POSIXct(get("valid_time"), tz = "UTC")
  n <- nx * ny * hours
  list(time = rep(time, each = nx * ny), latitude = rep_len(rep(lat, each = nx), n),
       longitude = rep_len(lon, n), solar = get("ssrd") / 3600,
       air_temperature = get("t2m") - 273.15, dew_point = get("d2m") - 273.15,
       wind_speed = sqrt(get("u10")^2 + get("v10")^2), pressure = get("sp") / 100,
       wind_height = 10, averaging_minutes = 60)
}

if (stage == "raster") {
  terra::terraOptions(memmax = memmax)
  if (workers > 1) future::plan(future::multisession, workers = workers)
  blocks <- nrow(tarnu:::grid_blocks(terra::rast(input, subds = "t2m"), NULL))
  t <- system.time(wbgt_raster(input, filename = output, overwrite = TRUE,
                              wind_height = 10, averaging_minutes = 60))[["elapsed"]]
  cat(sprintf("raster %.2f %d\n", t, blocks))
} else if (stage == "memory") {
  rows <- grid_rows()
  t <- system.time(w <- do.call(wbgt, rows))[["elapsed"]]
  cat(sprintf("memory %.2f\n", t))
  if (file.exists(output)) {
    written <- terra::rast(output)
    stopifnot(identical(as.vector(terra::values(written)), w$wbgt_c))
    cat("identical TRUE\n")
  }
} else {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  if (!file.exists(input)) make_grid()
  cat(sprintf("input %s: %d x %d cells x %d hours = %.0f cell-hours, %.0f MB\n",
              input, nx, ny, hours, nx * ny * hours, file.size(input) / 1e6))
  run <- function(stage) {
    log <- file.path(dir, paste0(stage, ".time"))
    out <- system2("/usr/bin/time", c("-v", "-o", log, file.path(R.home("bin"), "Rscript"),
                                      "bench/bench-raster.R", stage),
                   stdout = TRUE, env = c(paste0("BENCH_DIR=", dir),
                                          paste0("BENCH_WORKERS=", workers)))
    peak <- as.numeric(sub(".*: ", "", grep("Maximum resident", readLines(log), value = TRUE)))
    fields <- strsplit(grep(paste0("^", stage, " "), out, value = TRUE), " ")[[1]]
    list(seconds = as.numeric(fields[2]), blocks = as.integer(fields[3]),
         peak_mib = peak / 1024, identical = any(out == "identical TRUE"))
  }
  reps <- as.integer(Sys.getenv("BENCH_REPS", "2"))
  results <- list()
  for (k in seq_len(reps)) {
    r <- run("raster")
    m <- run("memory")
    cat(sprintf(paste0("rep %d: wbgt_raster to GeoTIFF %.1f s in %d blocks, peak %.0f MiB; ",
                       "wbgt() in memory %.1f s, peak %.0f MiB; ratio %.2f; identical %s\n"),
                k, r$seconds, r$blocks, r$peak_mib, m$seconds, m$peak_mib,
                m$seconds / r$seconds, m$identical))
    results[[k]] <- c(raster = r$seconds, memory = m$seconds, peak = r$peak_mib,
                      ratio = m$seconds / r$seconds)
  }
  med <- apply(do.call(rbind, results), 2, stats::median)
  cat(sprintf(paste0("median of %d: wbgt_raster %.1f s (%.2f us per cell-hour), peak %.0f MiB; ",
                     "wbgt() %.1f s; throughput ratio %.2f (median of the ratios)\n"),
              reps, med[["raster"]], med[["raster"]] / (nx * ny * hours) * 1e6,
              med[["peak"]], med[["memory"]], med[["ratio"]]))
}
