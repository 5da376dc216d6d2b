# Builds inst/extdata/greensboro-split.zip: the values of
# inst/extdata/greensboro-grid.nc laid out as the current reanalysis
# download delivers a request that mixes instantaneous and accumulated
# variables, a zip of two NetCDF files:
# - data_stream-oper_stepType-instant.nc: t2m, d2m, u10, v10, sp;
# - data_stream-oper_stepType-accum.nc: ssrd.
# Each has the dimensions of greensboro-grid.nc (valid_time, latitude from
# north to south, longitude from 0 to 360), the same single-precision values
# and variable attributes, and, as such downloads have, `valid_time` stored
# as 64-bit integers, a scalar coordinate `number` (the ensemble member, 0),
# a string coordinate `expver` per time step ("0001") and deflated variables.
#
# ncdf4 reads 64-bit integer variables but cannot define them, so the files
# are written with RNetCDF (Debian package r-cran-rnetcdf); utils::zip()
# calls the `zip` program (Debian package zip). Run from the package root:
#   Rscript data-raw/split-download.R

source_file <- "inst/extdata/greensboro-grid.nc"
zip_file <- "inst/extdata/greensboro-split.zip"
parts <- list(
  "data_stream-oper_stepType-instant.nc" = c("t2m", "d2m", "u10", "v10", "sp"),
  "data_stream-oper_stepType-accum.nc" = "ssrd"
)

# The coordinates, variables (values and attributes) and global attributes
# of the source file.
read_source <- function(file) {
  nc <- ncdf4::nc_open(file)
  on.exit(ncdf4::nc_close(nc))
  coordinate <- function(name) {
    list(values = ncdf4::ncvar_get(nc, name),
         attributes = ncdf4::ncatt_get(nc, name))
  }
  variable <- function(name) {
    list(values = ncdf4::ncvar_get(nc, name, collapse_degen = FALSE),
         attributes = ncdf4::ncatt_get(nc, name))
  }
  names <- names(nc$var)
  list(coordinates = lapply(c(longitude = "longitude", latitude = "latitude",
                              valid_time = "valid_time"), coordinate),
       variables = stats::setNames(lapply(names, variable), names),
       global = ncdf4::ncatt_get(nc, 0))
}

# Puts attributes in their order, numbers as `type` (the variable's, for
# `_FillValue`).
put_attributes <- function(nc, variable, attributes, type = "NC_CHAR") {
  for (name in names(attributes)) {
    value <- attributes[[name]]
    RNetCDF::att.put.nc(nc, variable, name,
                        if (is.character(value)) "NC_CHAR" else type, value)
  }
}

write_part <- function(file, grid, names) {
  nc <- RNetCDF::create.nc(file, format = "netcdf4")
  on.exit(RNetCDF::close.nc(nc))
  coords <- grid$coordinates
  n_time <- length(coords$valid_time$values)
  RNetCDF::dim.def.nc(nc, "valid_time", n_time)
  RNetCDF::dim.def.nc(nc, "latitude", length(coords$latitude$values))
  RNetCDF::dim.def.nc(nc, "longitude", length(coords$longitude$values))

  RNetCDF::var.def.nc(nc, "number", "NC_INT64", NA)
  RNetCDF::att.put.nc(nc, "number", "long_name", "NC_CHAR", "ensemble member numerical id")
  RNetCDF::att.put.nc(nc, "number", "units", "NC_CHAR", "1")
  RNetCDF::att.put.nc(nc, "number", "standard_name", "NC_CHAR", "realization")

  RNetCDF::var.def.nc(nc, "valid_time", "NC_INT64", "valid_time")
  put_attributes(nc, "valid_time", coords$valid_time$attributes)
  for (axis in c("latitude", "longitude")) {
    RNetCDF::var.def.nc(nc, axis, "NC_DOUBLE", axis)
    put_attributes(nc, axis, coords[[axis]]$attributes, "NC_DOUBLE")
  }
  RNetCDF::var.def.nc(nc, "expver", "NC_STRING", "valid_time")
  RNetCDF::att.put.nc(nc, "expver", "long_name", "NC_CHAR", "experiment version")

  for (name in names) {
    # the variables vary fastest along longitude, then latitude, then time
    RNetCDF::var.def.nc(nc, name, "NC_FLOAT", c("longitude", "latitude", "valid_time"),
                        deflate = 9, shuffle = TRUE)
    put_attributes(nc, name, grid$variables[[name]]$attributes, "NC_FLOAT")
    RNetCDF::att.put.nc(nc, name, "coordinates", "NC_CHAR", "number expver")
  }
  RNetCDF::att.put.nc(nc, "NC_GLOBAL", "Conventions", "NC_CHAR", grid$global$Conventions)
  RNetCDF::att.put.nc(nc, "NC_GLOBAL", "title", "NC_CHAR", grid$global$title)
  RNetCDF::att.put.nc(nc, "NC_GLOBAL", "source", "NC_CHAR",
                      "tarnu package, data-raw/split-download.R")

  RNetCDF::var.put.nc(nc, "number", 0)
  RNetCDF::var.put.nc(nc, "valid_time", coords$valid_time$values)
  RNetCDF::var.put.nc(nc, "latitude", coords$latitude$values)
  RNetCDF::var.put.nc(nc, "longitude", coords$longitude$values)
  RNetCDF::var.put.nc(nc, "expver", rep("0001", n_time))
  for (name in names) RNetCDF::var.put.nc(nc, name, grid$variables[[name]]$values)
}

grid <- read_source(source_file)
stopifnot(identical(sort(unlist(parts, use.names = FALSE)), sort(names(grid$variables))),
          all(grid$coordinates$valid_time$values %% 1 == 0))
folder <- tempfile("split")
dir.create(folder)
files <- file.path(folder, names(parts))
for (k in seq_along(parts)) write_part(files[k], grid, parts[[k]])

# every value as in the source file, and valid_time stored as 64-bit integers
for (k in seq_along(parts)) {
  nc <- ncdf4::nc_open(files[k])
  stopifnot(identical(nc$dim$valid_time$vals, grid$coordinates$valid_time$values))
  for (name in parts[[k]]) {
    stopifnot(identical(ncdf4::ncvar_get(nc, name, collapse_degen = FALSE),
                        grid$variables[[name]]$values))
  }
  ncdf4::nc_close(nc)
  nc <- RNetCDF::open.nc(files[k])
  stopifnot(RNetCDF::var.inq.nc(nc, "valid_time")$type == "NC_INT64")
  RNetCDF::close.nc(nc)
}

unlink(zip_file)
utils::zip(zip_file, files, flags = "-j -X -q")
stopifnot(setequal(utils::unzip(zip_file, list = TRUE)$Name, names(parts)))
unlink(folder, recursive = TRUE)
cat(zip_file, file.size(zip_file), "bytes\n")
