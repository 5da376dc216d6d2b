# Helpers of the tests of wbgt_raster().

# Skips unless the packages are installed. The environment variable
# TARNU_HIDE_PACKAGES (e.g. "terra,ncdf4") makes packages count as missing,
# to run the suite as a machine without them would.
skip_without <- function(...) {
  hidden <- strsplit(Sys.getenv("TARNU_HIDE_PACKAGES"), ",")[[1]]
  for (package in c(...)) {
    if (package %in% hidden) skip(paste(package, "is hidden"))
    skip_if_not_installed(package)
  }
}

# wbgt_raster() with the wind height and the averaging of the example file
# unless given.
grid_wbgt <- function(x, ..., wind_height = 10, averaging_minutes = 60) {
  wbgt_raster(x, ..., wind_height = wind_height, averaging_minutes = averaging_minutes)
}

example_file <- function() system.file("extdata", "greensboro-grid.nc", package = "tarnu")
grid_variables <- c("t2m", "d2m", "u10", "v10", "ssrd", "sp")

all_outputs <- c("wbgt_c", "globe_temperature_c", "natural_wet_bulb_c",
                 "psychrometric_wet_bulb_c", "estimated_wind_speed_m_s", "status")

# The values of every output of a grid_wbgt() result, cell by cell and
# layer after layer, as wbgt() returns its columns.
result_values <- function(w, outputs = names(w)) {
  out <- lapply(stats::setNames(nm = outputs), function(o) {
    as.vector(terra::values(w[[o]]))
  })
  if (!is.null(out$status)) out$status <- as.integer(out$status)
  out
}

# The example file read with ncdf4: each variable as a vector in the file's
# order (longitude fastest, then latitude from north to south, then time),
# the coordinates and the times.
read_example <- function() {
  nc <- ncdf4::nc_open(example_file())
  on.exit(ncdf4::nc_close(nc))
  v <- lapply(stats::setNames(nm = grid_variables),
              function(name) as.vector(ncdf4::ncvar_get(nc, name)))
  v$longitude <- as.vector(ncdf4::ncvar_get(nc, "longitude"))
  v$latitude <- as.vector(ncdf4::ncvar_get(nc, "latitude"))
  v$time <- .POSIXct(as.vector(ncdf4::ncvar_get(nc, "valid_time")), tz = "UTC")
  v
}

# wbgt() on every cell-hour of the values `v` (as read_example() gives
# them), converted to its units by hand; the cells' longitudes and latitudes
# are those of the file unless given.
expected_cells <- function(v, solar = v$ssrd / 3600, averaging_minutes = 60,
                           longitude = rep(v$longitude, length(v$latitude)),
                           latitude = rep(v$latitude, each = length(v$longitude))) {
  n <- length(longitude) * length(v$time)
  suppressWarnings(wbgt(
    time = rep(v$time, each = length(longitude)),
    latitude = rep_len(latitude, n), longitude = rep_len(longitude, n),
    solar = solar, air_temperature = v$t2m - 273.15,
    dew_point = v$d2m - 273.15, wind_speed = sqrt(v$u10^2 + v$v10^2),
    pressure = v$sp / 100, wind_height = 10, averaging_minutes = averaging_minutes
  ))
}

# Writes the values `v` (as read_example() gives them) to a NetCDF file,
# with a time dimension of the given name and CF units, the variables'
# units as in `units`, and the variables in `variables` only.
write_grid <- function(path, v, time_name = "valid_time",
                       time_units = "seconds since 1970-01-01",
                       time_values = as.numeric(v$time),
                       units = c(t2m = "K", d2m = "K", u10 = "m s**-1",
                                 v10 = "m s**-1", ssrd = "J m**-2", sp = "Pa"),
                       variables = grid_variables) {
  dims <- list(ncdf4::ncdim_def("longitude", "degrees_east", v$longitude),
               ncdf4::ncdim_def("latitude", "degrees_north", v$latitude),
               ncdf4::ncdim_def(time_name, time_units, time_values,
                                calendar = "proleptic_gregorian"))
  defs <- lapply(variables, function(name) {
    ncdf4::ncvar_def(name, units[[name]], dims, missval = NaN, prec = "float")
  })
  nc <- ncdf4::nc_create(path, defs)
  for (k in seq_along(defs)) ncdf4::ncvar_put(nc, defs[[k]], v[[variables[k]]])
  ncdf4::nc_close(nc)
  path
}

# A tmpfs of `size` mounted on a new folder (with `options`, such as "ro"),
# unmounted when the test ends, pass or fail; the test is skipped where
# mounting is not allowed.
local_tmpfs <- function(size = "512k", options = NULL, env = parent.frame()) {
  if (Sys.info()[["sysname"]] != "Linux" || !identical(unname(Sys.info()[["effective_user"]]), "root")) {
    skip("mounting a tmpfs needs root on Linux")
  }
  dir <- tempfile("tarnu-tmpfs-")
  dir.create(dir)
  mounted <- system2("mount", c("-t", "tmpfs", "-o", paste(c(paste0("size=", size), options),
                                                            collapse = ","), "tmpfs", dir),
                     stdout = FALSE, stderr = FALSE) == 0
  if (!mounted) {
    unlink(dir, recursive = TRUE)
    skip("cannot mount a tmpfs here")
  }
  withr::defer({
    system2("umount", dir)
    unlink(dir, recursive = TRUE)
  }, envir = env)
  dir
}

# Fills the file system of `dir` with the file "filler" so that about
# `leave` bytes stay free.
fill_disk <- function(dir, leave) {
  free <- as.numeric(system2("df", c("-B1", "--output=avail", dir), stdout = TRUE)[2])
  filler <- file.path(dir, "filler")
  free <- free + if (file.exists(filler)) file.size(filler) else 0
  writeBin(raw(max(0, free - leave)), filler)
}
