# Builds inst/extdata/greensboro-grid.nc, a small synthetic NetCDF file laid
# out like an hourly reanalysis download of one UTC day: the variables t2m,
# d2m, u10, v10, ssrd and sp in their usual units (K, m s**-1, J m**-2
# accumulated over the hour ending at the time step, Pa), a `valid_time`
# dimension in seconds since 1970, latitudes from north to south and
# longitudes from 0 to 360. The values are made up: the Greensboro station
# observations of 27 July 1981 (see data-raw/greensboro.R), spread over a
# 0.25 degree grid around the station with smooth invented patterns (a
# terrain that rises to the west, moister air to the east, a patch of
# cloud, winds that strengthen towards the coast). Run from the package root:
#   Rscript data-raw/gridded.R
library(tarnu)

day <- as.POSIXct("1981-07-27", tz = "UTC")
valid_time <- day + 3600 * 0:23
station <- greensboro[match(valid_time, greensboro$time), ]
stopifnot(!anyNA(station$time))

longitude <- seq(277.5, 282.5, by = 0.25)  # 82.5 W to 77.5 W
latitude <- seq(38, 34, by = -0.25)        # north to south
cells <- expand.grid(longitude = longitude, latitude = latitude)
lon <- cells$longitude - 360
lat <- cells$latitude

# invented terrain height (m): the station's 273 m at the station, hills to
# the west, the coastal plain to the east
elevation <- pmax(273 + 260 * (-79.95 - lon) +
                    500 * exp(-((lon + 81.8)^2 + (lat - 36.4)^2) / 0.4), 5)
cloud <- 1 - 0.45 * exp(-((lon + 78.6)^2 + (lat - 36.9)^2) / 0.35)
coast <- (lon + 79.95) / 2.5  # -1 in the west, 1 in the east

field <- function(hour) {
  s <- station[hour, ]
  t <- s$air_temperature_c - 0.0065 * (elevation - 273) + 0.35 * (36.1 - lat) +
    0.3 * sin(3 * lon) * cos(2 * lat)
  td <- pmin(s$dew_point_c - 0.002 * (elevation - 273) + 1.2 * coast, t)
  speed <- s$wind_speed_m_s * (1 + 0.25 * coast) * (0.9 + 0.1 * cos(4 * lat))
  from <- s$wind_direction_deg * pi / 180  # the direction the wind blows from
  list(t2m = t + 273.15, d2m = td + 273.15,
       u10 = -speed * sin(from), v10 = -speed * cos(from),
       ssrd = pmax(s$ghi_w_m2, 0) * 3600 * cloud,
       sp = s$pressure_hpa * 100 * exp(-(elevation - 273) / 8400))
}
fields <- lapply(seq_along(valid_time), field)

dims <- list(
  ncdf4::ncdim_def("longitude", "degrees_east", longitude),
  ncdf4::ncdim_def("latitude", "degrees_north", latitude),
  ncdf4::ncdim_def("valid_time", "seconds since 1970-01-01",
                   as.numeric(valid_time), calendar = "proleptic_gregorian",
                   longname = "time")
)
variables <- list(
  t2m = list("K", "2 metre temperature", "air_temperature"),
  d2m = list("K", "2 metre dewpoint temperature", "dew_point_temperature"),
  u10 = list("m s**-1", "10 metre U wind component", "eastward_wind"),
  v10 = list("m s**-1", "10 metre V wind component", "northward_wind"),
  ssrd = list("J m**-2", "Surface short-wave (solar) radiation downwards",
              "surface_downwelling_shortwave_flux_in_air"),
  sp = list("Pa", "Surface pressure", "surface_air_pressure")
)
defs <- lapply(names(variables), function(name) {
  v <- variables[[name]]
  ncdf4::ncvar_def(name, v[[1]], dims, missval = NaN, longname = v[[2]],
                   prec = "float", compression = 9)
})
file <- "inst/extdata/greensboro-grid.nc"
dir.create(dirname(file), recursive = TRUE, showWarnings = FALSE)
unlink(file)
nc <- ncdf4::nc_create(file, defs, force_v4 = TRUE)
for (k in seq_along(defs)) {
  name <- names(variables)[k]
  # longitude varies fastest, then latitude, then time
  ncdf4::ncvar_put(nc, defs[[k]], unlist(lapply(fields, `[[`, name)))
  ncdf4::ncatt_put(nc, defs[[k]], "standard_name", variables[[name]][[3]])
}
ncdf4::ncatt_put(nc, "valid_time", "standard_name", "time")
ncdf4::ncatt_put(nc, "latitude", "standard_name", "latitude")
ncdf4::ncatt_put(nc, "longitude", "standard_name", "longitude")
ncdf4::ncatt_put(nc, 0, "Conventions", "CF-1.7")
ncdf4::ncatt_put(nc, 0, "title", paste(
  "Synthetic hourly fields around Greensboro, North Carolina, 27 July 1981",
  "(UTC), made from one station's observations; not a reanalysis"))
ncdf4::ncatt_put(nc, 0, "source", "tarnu package, data-raw/gridded.R")
ncdf4::nc_close(nc)
cat(file, file.size(file), "bytes\n")
