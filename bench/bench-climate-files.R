# wbgt_raster() over a climate-model layout (one file per variable and
# period) against the single file of a reanalysis download, on the same
# 10^7 cell-hours: the grid of make_synthetic_grid() (500 x 500 cells, 40
# hourly steps) and a folder made from it, written to a GeoTIFF file block
# by block with terra's memory limit lowered (at least 20 blocks).
#
# The folder holds tas, huss (from the dew point and the pressure), uas,
# vas and ps as instants, and rsds (ssrd / 3600, W m-2) as hourly means
# stamped at the middle of each hour with time bounds, each variable in two
# files of consecutive periods, on the noleap calendar in days since
# 1850-01-01, uncompressed like the single file. The instants cover the
# hours 0 to 40 after 1981-07-26 08:00 (41 stamps) so that every one of the
# 40 hours of rsds has its instants at its end; the single file has no
# values at 08:00, the start of the first hour, which no step uses, so that
# stamp repeats the values of 09:00.
#
# Each run is a process of its own measured with /usr/bin/time -v (peak
# memory); the two layouts alternate BENCH_REPS times (default 2). Then a
# process of its own checks the results: the statuses of the two files
# alike, and the per-variable file equal to wbgt() on the values of the
# per-variable files (the humidity converted from huss as wbgt_raster()
# converts it). Run from the package root with the package installed in
# R_LIBS:
#   tools/install.sh /tmp/bench-lib && R_LIBS=/tmp/bench-lib Rscript bench/bench-climate-files.R
# BENCH_MEMMAX (GB, default 0.25) is terra's memmax for the runs;
# BENCH_DIR (default a temporary directory) keeps the files;
# BENCH_CHECK=false skips the check.
args <- commandArgs(trailingOnly = TRUE)
stage <- if (length(args) > 0) args[[1]] else "main"
dir <- Sys.getenv("BENCH_DIR", file.path(tempdir(), "bench-climate"))
input <- file.path(dir, "grid.nc")
folder <- file.path(dir, "climate")
outputs <- c("wbgt_c", "status")
output <- function(layout) file.path(dir, paste0(layout, ".tif"))
memmax <- as.numeric(Sys.getenv("BENCH_MEMMAX", "0.25"))
nx <- 500
ny <- 500
hours <- 40

suppressPackageStartupMessages(library(tarnu))

source("bench/synthetic-grid.R")

# 1981-07-26 00:00 on the noleap calendar, in days since 1850-01-01 (day 206
# of 1981, counted from 0), and the instants of the hours 0 to 40 after
# 08:00, the start of the first hour of the single file.
first_day <- 131 * 365 + 206
stamps <- first_day + (8 + 0:hours) / 24

# The per-variable files, each split into the hours 0 to 20 and 21 to 40
# (instants) or the hours ending at 1 to 20 and 21 to 40 (rsds).
climate_variables <- list(
  tas = list(standard_name = "air_temperature", units = "K"),
  huss = list(standard_name = "specific_humidity", units = "1"),
  uas = list(standard_name = "eastward_wind", units = "m s-1"),
  vas = list(standard_name = "northward_wind", units = "m s-1"),
  ps = list(standard_name = "surface_air_pressure", units = "Pa"),
  rsds = list(standard_name = "surface_downwelling_shortwave_flux_in_air", units = "W m-2")
)
periods <- list(1:21, 22:41)

# The values of one variable of the folder at instant k of `stamps` (rsds:
# the hour ending there), from the single file `nc`.
climate_values <- function(nc, name, k) {
  get <- function(v) ncdf4::ncvar_get(nc, v, start = c(1, 1, max(k - 1, 1)), count = c(nx, ny, 1))
  switch(name,
         tas = get("t2m"), uas = get("u10"), vas = get("v10"), ps = get("sp"),
         rsds = get("ssrd") / 3600,
         huss = {
           td <- get("d2m") - 273.15
           e <- 6.112 * exp(17.62 * td / (243.12 + td))
           0.622 * e / (get("sp") / 100 - 0.378 * e)
         })
}

write_climate_files <- function() {
  dir.create(folder, showWarnings = FALSE)
  nc <- ncdf4::nc_open(input)
  on.exit(ncdf4::nc_close(nc))
  lon <- ncdf4::ncvar_get(nc, "longitude")
  lat <- ncdf4::ncvar_get(nc, "latitude")
  for (name in names(climate_variables)) {
    meta <- climate_variables[[name]]
    mean <- name == "rsds"
    for (period in periods) {
      k <- if (mean) setdiff(period, 1) else period
      time <- if (mean) (stamps[k - 1] + stamps[k]) / 2 else stamps[k]
      time_dim <- ncdf4::ncdim_def("time", "days since 1850-01-01", time, calendar = "noleap")
      dims <- list(ncdf4::ncdim_def("lon", "degrees_east", lon),
                   ncdf4::ncdim_def("lat", "degrees_north", lat), time_dim)
      defs <- list(ncdf4::ncvar_def(name, meta$units, dims, missval = 1e20, prec = "float"))
      if (mean) {
        nv <- ncdf4::ncdim_def("bnds", "", 1:2, create_dimvar = FALSE)
        defs[[2]] <- ncdf4::ncvar_def("time_bnds", "", list(nv, time_dim), prec = "double")
      }
      path <- file.path(folder, sprintf("%s_1hr_synthetic_%02d-%02d.nc", name,
                                        k[1] - 1, k[length(k)] - 1))
      out <- ncdf4::nc_create(path, defs, force_v4 = TRUE)  # uncompressed
      ncdf4::ncatt_put(out, name, "standard_name", meta$standard_name)
      ncdf4::ncatt_put(out, name, "cell_methods",
                       if (mean) "area: time: mean" else "area: mean time: point")
      if (mean) {
        ncdf4::ncvar_put(out, defs[[2]], rbind(stamps[k - 1], stamps[k]))
        ncdf4::ncatt_put(out, "time", "bounds", "time_bnds")
      }
      for (j in seq_along(k)) {
        ncdf4::ncvar_put(out, defs[[1]], climate_values(nc, name, k[j]),
                         start = c(1, 1, j), count = c(nx, ny, 1))
      }
      ncdf4::nc_close(out)
    }
  }
}

# The real instants of the folder's stamps (as tarnu decodes them) must be
# those of the single file: the ends of the hours of rsds, and the instants
# at those ends.
check_instants <- function() {
  nc <- ncdf4::nc_open(input)
  valid <- .POSIXct(as.vector(ncdf4::ncvar_get(nc, "valid_time")), tz = "UTC")
  ncdf4::nc_close(nc)
  decode <- function(x) tarnu:::cf_time_decode(x, "days since 1850-01-01", "noleap")$instant
  stopifnot(identical(decode(stamps[-1]), valid),
            identical(format(decode(stamps[1]), "%F %T"), "1981-07-26 08:00:00"))
  files <- list.files(folder, "^rsds.*\\.nc$", full.names = TRUE)
  ends <- do.call(c, lapply(sort(files), function(f) {
    b <- ncdf4::nc_open(f)
    on.exit(ncdf4::nc_close(b))
    decode(ncdf4::ncvar_get(b, "time_bnds")[2, ])
  }))
  stopifnot(identical(ends, valid))
}

run_layout <- function(layout) {
  terra::terraOptions(memmax = memmax)
  template <- if (layout == "single") terra::rast(input, subds = "t2m") else
    terra::rast(list.files(folder, "^tas", full.names = TRUE)[1])
  blocks <- nrow(tarnu:::grid_blocks(template, NULL))
  t <- system.time(if (layout == "single") {
    wbgt_raster(input, filename = output(layout), overwrite = TRUE, outputs = outputs,
                wind_height = 10, averaging_minutes = 60)
  } else {
    wbgt_raster(folder, filename = output(layout), overwrite = TRUE, outputs = outputs,
                wind_height = 10)
  })[["elapsed"]]
  cat(sprintf("%s %.2f %d\n", layout, t, blocks))
}

# The values of the folder's files, at the ends of the 40 hours, read with
# ncdf4 (cell by cell, hour after hour, as terra orders them).
folder_values <- function(name) {
  files <- sort(list.files(folder, paste0("^", name, "_"), full.names = TRUE))
  x <- unlist(lapply(files, function(f) {
    nc <- ncdf4::nc_open(f)
    on.exit(ncdf4::nc_close(nc))
    as.vector(ncdf4::ncvar_get(nc, name))
  }))
  if (name == "rsds") x else x[-seq_len(nx * ny)]
}

check_results <- function() {
  file_values <- function(layout) {
    r <- terra::rast(output(layout))
    n <- terra::nlyr(r) / 2
    list(wbgt_c = as.vector(terra::values(r[[seq_len(n)]])),
         status = as.integer(terra::values(r[[n + seq_len(n)]])))
  }
  single <- file_values("single")
  climate <- file_values("climate")
  cat(sprintf("statuses identical %s (%d cell-hours of status 0)\n",
              identical(single$status, climate$status), sum(single$status == 0L)))
  both <- !is.na(single$wbgt_c) & !is.na(climate$wbgt_c)
  cat(sprintf("WBGT of the two layouts: largest difference %.3g C, %.1f %% of the cells equal\n",
              max(abs(single$wbgt_c[both] - climate$wbgt_c[both])),
              100 * mean(single$wbgt_c[both] == climate$wbgt_c[both])))
  nc <- ncdf4::nc_open(input)
  lon <- as.vector(ncdf4::ncvar_get(nc, "longitude"))
  lat <- as.vector(ncdf4::ncvar_get(nc, "latitude"))
  valid <- .POSIXct(as.vector(ncdf4::ncvar_get(nc, "valid_time")), tz = "UTC")
  dew <- as.vector(ncdf4::ncvar_get(nc, "d2m")) - 273.15
  ncdf4::nc_close(nc)
  n <- nx * ny * hours
  t <- folder_values("tas") - 273.15
  p <- folder_values("ps") / 100
  rh <- tarnu:::relative_humidity_from_specific(folder_values("huss"), p, t)
  cat(sprintf("relative humidity from huss against that from the dew point: largest difference %.3g %%\n",
              max(abs(rh - tarnu:::relative_humidity_from_dew_point(dew, t)))))
  expected <- suppressWarnings(wbgt(
    time = rep(valid, each = nx * ny), latitude = rep_len(rep(lat, each = nx), n),
    longitude = rep_len(lon, n), solar = folder_values("rsds"), air_temperature = t,
    relative_humidity = rh,
    wind_speed = sqrt(folder_values("uas")^2 + folder_values("vas")^2),
    pressure = p, wind_height = 10, averaging_minutes = 60
  ))
  cat(sprintf("per-variable results identical to wbgt(): WBGT %s, statuses %s\n",
              identical(climate$wbgt_c, expected$wbgt_c),
              identical(climate$status, expected$status)))
}

if (stage %in% c("single", "climate")) {
  run_layout(stage)
} else if (stage == "check") {
  check_results()
} else {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  if (!file.exists(input)) make_synthetic_grid(input, nx, ny, hours)
  if (!dir.exists(folder)) write_climate_files()
  check_instants()
  cat(sprintf("%d x %d cells x %d hours = %.0f cell-hours; single file %.0f MB, folder %.0f MB in %d files\n",
              nx, ny, hours, nx * ny * hours, file.size(input) / 1e6,
              sum(file.size(list.files(folder, full.names = TRUE))) / 1e6,
              length(list.files(folder))))
  run <- function(stage) {
    log <- file.path(dir, paste0(stage, ".time"))
    out <- system2("/usr/bin/time", c("-v", "-o", log, file.path(R.home("bin"), "Rscript"),
                                      "bench/bench-climate-files.R", stage),
                   stdout = TRUE, env = paste0("BENCH_DIR=", dir))
    peak <- as.numeric(sub(".*: ", "", grep("Maximum resident", readLines(log), value = TRUE)))
    fields <- strsplit(grep(paste0("^", stage, " "), out, value = TRUE), " ")[[1]]
    c(seconds = as.numeric(fields[2]), blocks = as.integer(fields[3]), peak_mib = peak / 1024)
  }
  reps <- as.integer(Sys.getenv("BENCH_REPS", "2"))
  results <- list()
  for (k in seq_len(reps)) {
    s <- run("single")
    m <- run("climate")
    cat(sprintf(paste0("rep %d: single file %.1f s, peak %.0f MiB; per-variable files %.1f s, ",
                       "peak %.0f MiB; %d blocks; ratio %.2f\n"),
                k, s[["seconds"]], s[["peak_mib"]], m[["seconds"]], m[["peak_mib"]],
                m[["blocks"]], s[["seconds"]] / m[["seconds"]]))
    results[[k]] <- c(single = s[["seconds"]], climate = m[["seconds"]],
                      single_peak = s[["peak_mib"]], climate_peak = m[["peak_mib"]],
                      ratio = s[["seconds"]] / m[["seconds"]])
  }
  med <- apply(do.call(rbind, results), 2, stats::median)
  cat(sprintf(paste0("median of %d: single file %.1f s, peak %.0f MiB; per-variable files ",
                     "%.1f s, peak %.0f MiB; throughput ratio %.2f (ratio of the medians %.2f)\n"),
              reps, med[["single"]], med[["single_peak"]], med[["climate"]],
              med[["climate_peak"]], med[["ratio"]], med[["single"]] / med[["climate"]]))
  if (!identical(Sys.getenv("BENCH_CHECK"), "false")) {
    system2(file.path(R.home("bin"), "Rscript"), c("bench/bench-climate-files.R", "check"),
            env = paste0("BENCH_DIR=", dir))
  }
}
