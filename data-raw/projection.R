# Builds inst/extdata/projection/, a tiny synthetic set of climate-model
# files laid out as CMIP-style 3-hourly output: one file per variable and
# period (tas, huss, uas, vas, ps as instantaneous values, rsds as means over
# the 3 hours with time bounds), on the `noleap` calendar, for two fortnights
# of July (1 to 14 July 2020 and 2050) on 4 x 3 cells of 0.5 degrees around
# Dallas, Texas (longitudes -98 to -96.5, stored from -180 to 180, latitudes
# 32 to 33 from south to north). Also inst/extdata/360day/: the
# same 2050 tas and rsds values stamped on the `360_day` calendar.
#
# The values are made up: smooth diurnal and day-to-day cycles of plausible
# size, 2050 about 2 K warmer and a little moister than 2020. The irradiance
# is a clear-sky irradiance from the sun's elevation at the site (averaged
# over each 3-hour interval, sampled every minute) times a cloud factor.
# Needs tarnu (its saturation vapour pressure) and RNetCDF (Debian package
# r-cran-rnetcdf). Run from the package root:
#   Rscript data-raw/projection.R
library(tarnu)

lon <- seq(-98, -96.5, by = 0.5)
lat <- seq(32, 33, by = 0.5)
cells <- expand.grid(lon = lon, lat = lat)  # longitude varies fastest
# invented terrain height (m): the Dallas plain, rising to the west
elevation <- 140 + 110 * (-96.8 - cells$lon) + 15 * (cells$lat - 32.5)

periods <- list(
  list(year = 2020, warming = 0, moistening = 0),
  list(year = 2050, warming = 2, moistening = 1.2)
)
hours <- seq(0, 21, by = 3)
days <- 1:14
member <- "TARNU-SYN_ssp245_r1i1p1f1_gn"
time_units <- "days since 1850-01-01 00:00:00"

# Days since 1850-01-01 of the July dates `day` (1 to 30) of `year` at
# `hour` (UTC) on the noleap or 360_day calendar.
model_days <- function(year, day, hour, calendar) {
  switch(calendar,
         noleap = (year - 1850) * 365 + 181,   # 1 July is day 181 of the year
         "360_day" = (year - 1850) * 360 + 180) + day - 1 + hour / 24
}

# The sine of the sun's elevation at UTC instants for each cell (a matrix:
# cells by instants), from Spencer's series for the declination and the
# equation of time.
sun_sine <- function(instant, lon, lat) {
  t <- as.POSIXlt(instant, tz = "UTC")
  hour <- t$hour + t$min / 60 + t$sec / 3600
  g <- 2 * pi * (t$yday + (hour - 12) / 24) / 365
  declination <- 0.006918 - 0.399912 * cos(g) + 0.070257 * sin(g) -
    0.006758 * cos(2 * g) + 0.000907 * sin(2 * g) -
    0.002697 * cos(3 * g) + 0.00148 * sin(3 * g)
  equation_of_time <- 229.18 * (0.000075 + 0.001868 * cos(g) - 0.032077 * sin(g) -
                                  0.014615 * cos(2 * g) - 0.040849 * sin(2 * g))
  solar_minutes <- outer(4 * lon, hour * 60 + equation_of_time, `+`)
  hour_angle <- (solar_minutes / 4 - 180) * pi / 180
  phi <- lat * pi / 180
  sin(phi) * rep(sin(declination), each = length(lat)) +
    cos(phi) * rep(cos(declination), each = length(lat)) * cos(hour_angle)
}

# Clear-sky global irradiance (W m-2) from the sine of the sun's elevation.
clear_sky <- function(s) ifelse(s > 0, 1098 * s * exp(-0.057 / pmax(s, 1e-6)), 0)

# The fields of one period: matrices of cells by time steps, with the
# instants of the point values and the bounds of the 3-hour means.
period_fields <- function(period) {
  start <- as.POSIXct(sprintf("%d-07-01", period$year), tz = "UTC")
  day <- rep(days, each = length(hours))
  hour <- rep(hours, times = length(days))
  instant <- start + ((day - 1) * 24 + hour) * 3600
  t <- (day - 1) + hour / 24                               # days into the period
  solar_hour <- outer(cells$lon / 15, hour, `+`) %% 24     # local solar time
  daily <- function(amplitude, period_days, phase = 0) {
    matrix(amplitude * sin(2 * pi * t / period_days + phase),
           nrow(cells), length(t), byrow = TRUE)
  }
  diurnal <- cos(2 * pi * (solar_hour - 15) / 24)          # 1 at 15 h solar time

  tas <- 302.4 + period$warming - 0.0065 * (elevation - 140) -
    0.6 * (cells$lat - 32.5) + daily(1.2, 10) + 6 * diurnal
  ps <- 101300 * exp(-elevation / 8400) + daily(150, 9, 1) +
    80 * cos(4 * pi * (solar_hour - 10) / 24)
  dew_point <- 291.4 + period$moistening + 0.6 * (cells$lon + 97.25) +
    daily(0.6, 10, 1) + 0.6 * diurnal
  e <- saturation_vapor_pressure(dew_point, unit = "kelvin") * 100  # Pa
  huss <- 0.622 * e / (ps - 0.378 * e)
  speed <- 3.3 + 1.2 * cos(2 * pi * (solar_hour - 16) / 24) + daily(0.8, 6) +
    0.3 * (cells$lat - 32.5)
  from <- (185 + daily(25, 8) + 10 * cos(2 * pi * solar_hour / 24)) * pi / 180

  # the means over [instant, instant + 3 h], sampled at the middle of each minute
  minutes <- (0:179 + 0.5) * 60
  clear <- vapply(seq_along(instant), function(k) {
    rowMeans(clear_sky(sun_sine(instant[k] + minutes, cells$lon, cells$lat)))
  }, numeric(nrow(cells)))
  cloud <- 0.85 + daily(0.08, 7, 2) - 0.04 * (cells$lon + 97.25)

  relative_humidity <- 100 * e / (saturation_vapor_pressure(tas, unit = "kelvin") * 100)
  stopifnot(relative_humidity > 30, relative_humidity < 80, speed > 1, speed < 6)
  list(instant = instant, day = day, hour = hour,
       values = list(tas = tas, huss = huss, uas = -speed * sin(from),
                     vas = -speed * cos(from), ps = ps, rsds = clear * cloud))
}

# units, long_name, standard_name and the height (m) of a scalar coordinate
variables <- list(
  tas = list("K", "Near-Surface Air Temperature", "air_temperature", 2),
  huss = list("1", "Near-Surface Specific Humidity", "specific_humidity", 2),
  uas = list("m s-1", "Eastward Near-Surface Wind", "eastward_wind", 10),
  vas = list("m s-1", "Northward Near-Surface Wind", "northward_wind", 10),
  ps = list("Pa", "Surface Air Pressure", "surface_air_pressure", NA),
  rsds = list("W m-2", "Surface Downwelling Shortwave Radiation",
              "surface_downwelling_shortwave_flux_in_air", NA)
)

# Writes one variable of one period; `means` for the 3-hour means (stamped
# at the middle of their interval, with bounds), else instantaneous values.
# The files are classic NetCDF (as many climate-model archives are): a
# NetCDF-4 file of this size would be mostly the overhead of its HDF5
# structure, several times its data even with compression.
write_variable <- function(folder, name, values, fields, calendar, means) {
  v <- variables[[name]]
  year <- as.numeric(format(fields$instant[1], "%Y"))
  start <- model_days(year, fields$day, fields$hour, calendar)
  time <- if (means) start + 1.5 / 24 else start
  stamp <- function(k) {
    sprintf("%d07%02d%02d%02d", year, fields$day[k], fields$hour[k] + means,
            if (means) 30 else 0)
  }
  file <- file.path(folder, sprintf("%s_3hr_%s_%s-%s.nc", name, member,
                                    stamp(1), stamp(length(time))))

  nc <- RNetCDF::create.nc(file, format = "classic")
  on.exit(RNetCDF::close.nc(nc))
  text <- function(variable, ...) {
    attributes <- list(...)
    for (key in names(attributes)) {
      RNetCDF::att.put.nc(nc, variable, key, "NC_CHAR", attributes[[key]])
    }
  }
  define <- function(variable, type, dims) RNetCDF::var.def.nc(nc, variable, type, dims)
  RNetCDF::dim.def.nc(nc, "time", unlim = TRUE)
  RNetCDF::dim.def.nc(nc, "lat", length(lat))
  RNetCDF::dim.def.nc(nc, "lon", length(lon))
  RNetCDF::dim.def.nc(nc, "bnds", 2)
  define("time", "NC_DOUBLE", "time")
  text("time", units = time_units, calendar = calendar, standard_name = "time",
       long_name = "time", axis = "T")
  if (means) {
    text("time", bounds = "time_bnds")
    define("time_bnds", "NC_DOUBLE", c("bnds", "time"))
  }
  for (axis in c("lat", "lon")) {
    define(axis, "NC_DOUBLE", axis)
    define(paste0(axis, "_bnds"), "NC_DOUBLE", c("bnds", axis))
  }
  text("lat", units = "degrees_north", standard_name = "latitude", long_name = "Latitude",
       axis = "Y", bounds = "lat_bnds")
  text("lon", units = "degrees_east", standard_name = "longitude", long_name = "Longitude",
       axis = "X", bounds = "lon_bnds")
  if (!is.na(v[[4]])) {
    define("height", "NC_DOUBLE", NA)
    text("height", units = "m", standard_name = "height", long_name = "height",
         axis = "Z", positive = "up")
  }
  define(name, "NC_FLOAT", c("lon", "lat", "time"))
  RNetCDF::att.put.nc(nc, name, "_FillValue", "NC_FLOAT", 1e20)
  RNetCDF::att.put.nc(nc, name, "missing_value", "NC_FLOAT", 1e20)
  text(name, standard_name = v[[3]], long_name = v[[2]], units = v[[1]],
       cell_methods = if (means) "area: time: mean" else "area: mean time: point")
  if (!is.na(v[[4]])) text(name, coordinates = "height")
  text("NC_GLOBAL", Conventions = "CF-1.7",
       title = paste("Synthetic 3-hourly fields around Dallas, Texas, laid out as",
                     "climate-model output; not a model run"),
       source = "tarnu package, data-raw/projection.R",
       source_id = "TARNU-SYN", experiment_id = "ssp245", variant_label = "r1i1p1f1",
       frequency = "3hr", variable_id = name)

  RNetCDF::var.put.nc(nc, "time", time)
  if (means) RNetCDF::var.put.nc(nc, "time_bnds", rbind(start, start + 3 / 24))
  RNetCDF::var.put.nc(nc, "lat", lat)
  RNetCDF::var.put.nc(nc, "lon", lon)
  RNetCDF::var.put.nc(nc, "lat_bnds", rbind(lat - 0.25, lat + 0.25))
  RNetCDF::var.put.nc(nc, "lon_bnds", rbind(lon - 0.25, lon + 0.25))
  if (!is.na(v[[4]])) RNetCDF::var.put.nc(nc, "height", v[[4]])
  RNetCDF::var.put.nc(nc, name, values)
  file
}

write_set <- function(folder, calendar, fields, which = names(variables)) {
  dir.create(folder, recursive = TRUE, showWarnings = FALSE)
  for (name in which) {
    values <- array(fields$values[[name]], c(length(lon), length(lat), length(fields$instant)))
    write_variable(folder, name, values, fields, calendar, means = name == "rsds")
  }
}

fields <- lapply(periods, period_fields)
unlink(c("inst/extdata/projection", "inst/extdata/360day"), recursive = TRUE)
for (f in fields) write_set("inst/extdata/projection", "noleap", f)
write_set("inst/extdata/360day", "360_day", fields[[2]], c("tas", "rsds"))
files <- list.files(c("inst/extdata/projection", "inst/extdata/360day"),
                    full.names = TRUE)
print(data.frame(file = basename(files), bytes = file.size(files)))
cat("total", sum(file.size(files)), "bytes\n")
