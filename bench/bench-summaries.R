# Daily summaries of wbgt_raster() against hourly runs: a grid of 10^7
# cell-hours (250 x 200 cells, 200 hourly steps: eight days and more of the
# Greensboro observations of July 1981 spread over the grid,
# bench/synthetic-grid.R),
# run three ways, each in a process of its own measured with
# /usr/bin/time -v:
#   summary   the daily (local solar day) maximum and mean of the WBGT and
#             its hours at or above 29.4 C, written to a NetCDF file;
#   memory    the hourly WBGT, kept in memory (no output file);
#   netcdf    every hourly output (the five temperatures and wind, and the
#             status) written to a NetCDF file.
# Reports the wall time, CPU time, peak resident memory and output size of
# each, and the throughput of the summary run as ratios to each hourly run
# (of the wall times, and of the CPU times, which a busy host disturbs
# less), per round
# (the runs alternate BENCH_REPS times, default 1; quote the medians: the
# machine is shared). Then checks that the daily maxima of the summary file
# are those terra takes of the hourly file's WBGT.
# Run from the package root with the package installed in R_LIBS:
#   R_LIBS=/tmp/lib Rscript bench/bench-summaries.R
# BENCH_DIR (default a temporary directory) keeps the files; BENCH_MEMMAX
# (GB, default 0.25) is terra's memmax for the runs, which sizes the blocks.
args <- commandArgs(trailingOnly = TRUE)
stage <- if (length(args) > 0) args[[1]] else "main"
dir <- Sys.getenv("BENCH_DIR", file.path(tempdir(), "bench-summaries"))
input <- file.path(dir, "grid.nc")
nx <- 250
ny <- 200
hours <- 200

suppressPackageStartupMessages(library(tarnu))
source("bench/synthetic-grid.R")

summary_file <- file.path(dir, "daily.nc")
hourly_file <- file.path(dir, "hourly.nc")
daily <- list(outputs = "wbgt_c", period = "day", statistics = c("max", "mean"),
              thresholds = 29.4)
run_grid <- function(...) {
  wbgt_raster(input, wind_height = 10, averaging_minutes = 60, overwrite = TRUE, ...)
}

if (stage %in% c("summary", "memory", "netcdf")) {
  # terra takes seconds to load, the same for every run: not timed
  loadNamespace("terra")
  loadNamespace("ncdf4")
  terra::terraOptions(memmax = as.numeric(Sys.getenv("BENCH_MEMMAX", "0.25")))
  t <- system.time(w <- switch(stage,
    summary = do.call(run_grid, c(daily, filename = summary_file)),
    memory = run_grid(outputs = "wbgt_c"),
    netcdf = run_grid(outputs = c("wbgt_c", "globe_temperature_c", "natural_wet_bulb_c",
                                  "psychrometric_wet_bulb_c", "estimated_wind_speed_m_s",
                                  "status"), filename = hourly_file)
  ))[["elapsed"]]
  cat(sprintf("%s %.2f\n", stage, t))
} else if (stage == "check") {
  # the daily maxima of the summary file against terra's of the hourly
  # file's WBGT (both floats; the float of a maximum is the maximum of the
  # floats), by local solar day: every column's day starts 5 hours after
  # UTC midnight
  x <- suppressWarnings(terra::rast(hourly_file, subds = "wbgt_c"))
  s <- suppressWarnings(terra::rast(summary_file, subds = "wbgt_c_max"))
  lon <- terra::xFromCol(x, seq_len(nx))
  stopifnot(all(floor(lon / 15 + 0.5) == -5))
  day <- floor((as.numeric(terra::time(x)) - 1800 - 5 * 3600) / 86400)
  e <- terra::values(terra::tapp(x, day, "max"))
  e[terra::values(terra::tapp(!is.na(x), day, "sum")) < 0.75 * 24] <- NA
  a <- unname(terra::values(s))
  e <- unname(e)
  # (terra gives NaN where a file has no value)
  stopifnot(identical(is.na(a), is.na(e)), identical(a[!is.na(a)], e[!is.na(e)]))
  cat("identical TRUE\n")
} else {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  # from 1981-07-20 05:00 UTC, the local solar midnight of the grid
  # (UTC - 5 h): eight whole days and 8 hours of a ninth (below the 75 %
  # of min_valid)
  if (!file.exists(input)) {
    make_synthetic_grid(input, nx, ny, hours, as.POSIXct("1981-07-20 05:00", tz = "UTC"))
  }
  cat(sprintf("input %s: %d x %d cells x %d hours = %.0f cell-hours, %.0f MB\n",
              input, nx, ny, hours, nx * ny * hours, file.size(input) / 1e6))
  memmax <- paste0("BENCH_MEMMAX=", Sys.getenv("BENCH_MEMMAX", "0.25"))
  run <- function(stage) {
    r <- timed_stage("bench/bench-summaries.R", stage, dir, memmax)
    file <- switch(stage, summary = summary_file, netcdf = hourly_file, NA)
    list(seconds = as.numeric(r$fields[2]), cpu = r$cpu, peak_mib = r$peak_mib,
         mb = if (is.na(file)) NA else file.size(file) / 1e6)
  }
  reps <- as.integer(Sys.getenv("BENCH_REPS", "1"))
  results <- list()
  for (k in seq_len(reps)) {
    s <- run("summary")
    m <- run("memory")
    n <- run("netcdf")
    cat(sprintf(paste0("round %d: summaries to NetCDF %.1f s (CPU %.1f s), peak %.0f MiB, ",
                       "%.2f MB; hourly WBGT in memory %.1f s (CPU %.1f s), peak %.0f MiB; ",
                       "every hourly output to NetCDF %.1f s (CPU %.1f s), peak %.0f MiB, ",
                       "%.1f MB; ratios of wall times %.2f (memory) and %.2f (NetCDF), of ",
                       "CPU times %.2f and %.2f\n"),
                k, s$seconds, s$cpu, s$peak_mib, s$mb, m$seconds, m$cpu, m$peak_mib,
                n$seconds, n$cpu, n$peak_mib, n$mb, m$seconds / s$seconds,
                n$seconds / s$seconds, m$cpu / s$cpu, n$cpu / s$cpu))
    results[[k]] <- c(summary = s$seconds, memory = m$seconds, netcdf = n$seconds,
                      memory_ratio = m$seconds / s$seconds,
                      netcdf_ratio = n$seconds / s$seconds,
                      memory_cpu_ratio = m$cpu / s$cpu, netcdf_cpu_ratio = n$cpu / s$cpu)
  }
  med <- apply(do.call(rbind, results), 2, stats::median)
  cat(sprintf(paste0("median of %d: summaries %.1f s, hourly in memory %.1f s, hourly to ",
                     "NetCDF %.1f s; throughput ratios %.2f and %.2f (CPU %.2f and %.2f)\n"),
              reps, med[["summary"]], med[["memory"]], med[["netcdf"]],
              med[["memory_ratio"]], med[["netcdf_ratio"]], med[["memory_cpu_ratio"]],
              med[["netcdf_cpu_ratio"]]))
  check <- system2(file.path(R.home("bin"), "Rscript"), c("bench/bench-summaries.R", "check"),
                   stdout = TRUE, env = paste0("BENCH_DIR=", dir))
  cat(sprintf("daily maxima identical to terra's of the hourly file: %s\n",
              any(check == "identical TRUE")))
}
