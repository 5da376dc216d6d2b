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
