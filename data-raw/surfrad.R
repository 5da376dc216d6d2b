# Builds data/surfrad.rda from the SURFRAD one-minute files of Penn State
# (1 and 10 January 2017) and Table Mountain (5 January 2017): UTC, each
# time the end of a one-minute average. Station coordinates come from the
# headers of NOAA's daily files. Run from the package root:
#   Rscript data-raw/surfrad.R [directory of the csv files, default ../shared/data]
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args) > 0) args[[1]] else "../shared/data"
read_station <- function(file) {
  utils::read.csv(file.path(dir, file), stringsAsFactors = FALSE)
}
raw <- rbind(read_station("surfrad_psu_1min.csv"),
             read_station("surfrad_tbl_1min.csv"))
stations <- data.frame(
  station_id = c("PSU", "TBL"),
  latitude_deg_north = c(40.72, 40.125),
  longitude_deg_east = c(-77.93, -105.237),
  elevation_m = c(376, 1689)
)
site <- match(raw$station_id, stations$station_id)
stopifnot(!anyNA(site), all(grepl("Z$", raw$time_utc)))
surfrad <- data.frame(
  station_id = factor(raw$station_id),
  time = as.POSIXct(raw$time_utc, format = "%Y-%m-%dT%H:%M:%SZ", tz = "UTC"),
  latitude_deg_north = stations$latitude_deg_north[site],
  longitude_deg_east = stations$longitude_deg_east[site],
  elevation_m = stations$elevation_m[site],
  solar_zenith_deg = raw$solar_zenith_deg,
  ghi_w_m2 = raw$ghi_W_m2,
  dni_w_m2 = raw$dni_W_m2,
  dhi_w_m2 = raw$dhi_W_m2,
  air_temperature_c = raw$air_temp_C,
  relative_humidity_percent = raw$rel_humidity_pct,
  wind_speed_m_s = raw$wind_speed_m_s,
  wind_direction_deg = raw$wind_dir_deg,
  pressure_hpa = raw$pressure_hPa
)
stopifnot(!anyNA(surfrad$time), nrow(surfrad) == 4320)
save(surfrad, file = "data/surfrad.rda", compress = "xz")
