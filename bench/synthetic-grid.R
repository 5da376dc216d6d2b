# A synthetic grid for the benchmarks and tools/resume-test.sh: the
# Greensboro observations of `hours` hours spread over nx x ny cells of 0.01
# degrees with smooth invented patterns, written to the NetCDF file `input`
# (uncompressed) in the hourly reanalysis layout (K, m s**-1, J m**-2 over
# the hour, Pa, valid_time), the hours after `start`. Needs the package
# and ncdf4.
make_synthetic_grid <- function(input, nx, ny, hours,
                                start = as.POSIXct("1981-07-26 08:00", tz = "UTC")) {
  time <- start + 3600 * seq_len(hours)
  station <- tarnu::greensboro[match(time, tarnu::greensboro$time), ]
  lon <- 277.5 + 0.01 * (seq_len(nx) - 0.5)
  lat <- 38.5 - 0.01 * (seq_len(ny) - 0.5)
  x <- rep(lon - 280, ny)
  y <- rep(lat - 36, each = nx)
  dims <- list(
    ncdf4::ncdim_def("longitude", "degrees_east", lon),
    ncdf4::ncdim_def("latitude", "degrees_north", lat),
    ncdf4::ncdim_def("valid_time", "seconds since 1970-01-01", as.numeric(time),
                     calendar = "proleptic_gregorian")
  )
  units <- c(t2m = "K", d2m = "K", u10 = "m s**-1", v10 = "m s**-1",
             ssrd = "J m**-2", sp = "Pa")
  defs <- lapply(names(units), function(name) {
    ncdf4::ncvar_def(name, units[[name]], dims, missval = NaN, prec = "float")
  })
  names(defs) <- names(units)
  nc <- ncdf4::nc_create(input, defs, force_v4 = TRUE)  # uncompressed
  on.exit(ncdf4::nc_close(nc))
  for (h in seq_len(hours)) {
    s <- station[h, ]
    t <- s$air_temperature_c + 0.8 * x + 0.5 * sin(3 * y)
    from <- s$wind_direction_deg * pi / 180
    speed <- s$wind_speed_m_s * (1 + 0.1 * x)
    values <- list(
      t2m = t + 273.15, d2m = pmin(s$dew_point_c + 0.6 * x, t) + 273.15,
      u10 = -speed * sin(from), v10 = -speed * cos(from),
      ssrd = pmax(s$ghi_w_m2, 0) * 3600 * (1 - 0.3 * exp(-(x^2 + y^2))),
      sp = s$pressure_hpa * 100 - 200 * x)
    for (name in names(units)) {
      ncdf4::ncvar_put(nc, defs[[name]], values[[name]], start = c(1, 1, h),
                       count = c(nx, ny, 1))
    }
  }
}


# Runs `script` (from the package root) with the argument `stage` in an
# Rscript of its own under /usr/bin/time -v, with BENCH_DIR=`dir`. Returns
# the fields of the line of its output that starts with `stage` (the stage's
# own figures), with `peak_mib`, its peak resident memory, and `cpu`, the
# seconds of CPU (user and system) of the process and those it waited for.
timed_stage <- function(script, stage, dir, env = character()) {
  log <- file.path(dir, paste0(stage, ".time"))
  out <- system2("/usr/bin/time", c("-v", "-o", log, file.path(R.home("bin"), "Rscript"),
                                    script, stage),
                 stdout = TRUE, env = c(paste0("BENCH_DIR=", dir), env))
  lines <- readLines(log)
  field <- function(name) as.numeric(sub(".*: ", "", grep(name, lines, value = TRUE)))
  list(fields = strsplit(grep(paste0("^", stage, " "), out, value = TRUE), " ")[[1]],
       peak_mib = field("Maximum resident") / 1024,
       cpu = field("User time") + field("System time"))
}
