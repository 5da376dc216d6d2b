# Builds tests/testthat/fixtures/wbgt_fixture.csv: a few hundred realistic
# observations (real Greensboro and SURFRAD rows, and synthetic rows for
# other climates, both hemispheres, urban sites and 2 m winds) with the
# results of the installed package, recorded once and reviewed by hand.
# Run from the repository root: R_LIBS=<lib> Rscript tools/make-fixture.R
set.seed(20261216)
data_dir <- "../shared/data"
cols <- tarnu:::input_columns

fields <- function(t) {
  lt <- as.POSIXlt(t, tz = "UTC")
  data.frame(year = lt$year + 1900, month = lt$mon + 1, day = lt$mday,
             hour = lt$hour, minute = lt$min)
}

# Greensboro typical year: local standard time (UTC-5), hour ending, 10 m wind.
g <- utils::read.csv(file.path(data_dir, "greensboro_tmy3_hourly.csv"))
g <- g[sort(sample(nrow(g), 160)), ]
local <- as.POSIXct(substr(g$time_lst, 1, 16), format = "%Y-%m-%dT%H:%M", tz = "UTC")
greensboro <- cbind(fields(local), gmt_offset_hours = -5, averaging_minutes = 60,
  urban = 0, latitude_deg_north = 36.1, longitude_deg_east = -79.95,
  solar_w_m2 = pmax(g$ghi_W_m2, 0), pressure_hpa = g$pressure_hPa,
  air_temperature_c = g$air_temp_C, relative_humidity_percent = g$rel_humidity_pct,
  wind_speed_m_s = g$wind_speed_m_s, wind_height_m = 10,
  vertical_temperature_difference_c = 0)

# SURFRAD one-minute means (UTC, minute ending, 10 m tower), cold winter days.
s <- rbind(utils::read.csv(file.path(data_dir, "surfrad_psu_1min.csv")),
           utils::read.csv(file.path(data_dir, "surfrad_tbl_1min.csv")))
s <- s[sort(sample(nrow(s), 80)), ]
utc <- as.POSIXct(s$time_utc, format = "%Y-%m-%dT%H:%M:%SZ", tz = "UTC")
psu <- s$station_id == "PSU"
surfrad <- cbind(fields(utc), gmt_offset_hours = 0, averaging_minutes = 1,
  urban = 0, latitude_deg_north = ifelse(psu, 40.72, 40.125),
  longitude_deg_east = ifelse(psu, -77.93, -105.237),
  solar_w_m2 = pmax(s$ghi_W_m2, 0), pressure_hpa = s$pressure_hPa,
  air_temperature_c = s$air_temp_C, relative_humidity_percent = s$rel_humidity_pct,
  wind_speed_m_s = s$wind_speed_m_s, wind_height_m = 10,
  vertical_temperature_difference_c = 0)

# Synthetic observations at other sites: local time with whole-hour offsets,
# irradiance from a rough clear-sky model times a cloud factor.
sites <- data.frame(
  lat = c(-37.8, -26.2, 1.35, 28.6, 33.4, 59.9, -33.9, 25.3),
  lon = c(144.96, 28.0, 103.8, 77.2, -112.0, 10.7, 18.4, 51.5),
  offset = c(10, 2, 8, 5, -7, 1, 2, 3),
  base = c(15, 16, 27, 25, 23, 6, 17, 28),
  amp = c(6, 7, 2, 8, 10, 10, 5, 8),
  pressure = c(1015, 850, 1009, 985, 970, 1005, 1013, 1008))
n <- 200
k <- sample(nrow(sites), n, replace = TRUE)
month <- sample(1:12, n, replace = TRUE)
day <- sample(1:28, n, replace = TRUE)
hour <- sample(0:23, n, replace = TRUE)
doy <- (month - 1) * 30.4 + day
decl <- 23.44 * sin(2 * pi * (doy - 81) / 365) * pi / 180
solar_hour <- hour - sites$offset[k] + sites$lon[k] / 15
h <- (solar_hour - 12) * 15 * pi / 180
phi <- sites$lat[k] * pi / 180
sin_elev <- sin(phi) * sin(decl) + cos(phi) * cos(decl) * cos(h)
season <- cos(2 * pi * (doy - 200) / 365) * sign(sites$lat[k] + 1e-9)
diurnal <- cos(2 * pi * (hour - 15) / 24)
synthetic <- data.frame(year = sample(1995:2045, n, replace = TRUE),
  month = month, day = day, hour = hour,
  minute = sample(c(0, 10, 30, 45), n, replace = TRUE),
  gmt_offset_hours = sites$offset[k],
  averaging_minutes = sample(c(0, 10, 60), n, replace = TRUE),
  urban = sample(0:1, n, replace = TRUE),
  latitude_deg_north = sites$lat[k], longitude_deg_east = sites$lon[k],
  solar_w_m2 = round(pmax(0, 1050 * pmax(sin_elev, 0)^1.15 * runif(n, 0.25, 1)), 1),
  pressure_hpa = round(sites$pressure[k] + rnorm(n, 0, 6), 1),
  air_temperature_c = round(sites$base[k] + 7 * season + sites$amp[k] * diurnal / 2 +
                              rnorm(n, 0, 2), 1),
  relative_humidity_percent = round(runif(n, 12, 100)),
  wind_speed_m_s = round(rgamma(n, 2, 0.8), 1),
  wind_height_m = sample(c(2, 10, 6), n, replace = TRUE),
  vertical_temperature_difference_c = round(runif(n, -1, 2), 1))

# Continental winter: cold, often dry air, where the wet-bulb solvers can
# run out of passes.
m <- 40
winter <- data.frame(year = sample(1990:2040, m, replace = TRUE),
  month = sample(c(12, 1, 2), m, replace = TRUE), day = sample(1:28, m, replace = TRUE),
  hour = sample(0:23, m, replace = TRUE), minute = 0,
  gmt_offset_hours = rep(c(-9, 8), length.out = m), averaging_minutes = 60,
  urban = rep(0:1, each = m / 2),
  latitude_deg_north = rep(c(64.8, 47.9), length.out = m),
  longitude_deg_east = rep(c(-147.7, 106.9), length.out = m),
  solar_w_m2 = round(runif(m, 0, 1) * (runif(m) > 0.6) * 250),
  pressure_hpa = round(runif(m, 850, 1030), 1),
  air_temperature_c = round(runif(m, -32, 2), 1),
  relative_humidity_percent = round(runif(m, 15, 90)),
  wind_speed_m_s = round(rgamma(m, 2, 1), 1),
  wind_height_m = sample(c(2, 10), m, replace = TRUE),
  vertical_temperature_difference_c = round(runif(m, -0.5, 3), 1))

fixture <- rbind(greensboro, surfrad, synthetic, winter)[cols]
res <- .Call(tarnu:::tarnu_calculate, lapply(fixture, as.double))
fixture <- cbind(fixture, as.data.frame(res))
fmt <- function(x) if (is.double(x)) ifelse(is.na(x), "NA", sprintf("%.17g", x)) else x
out <- as.data.frame(lapply(fixture, fmt))
utils::write.csv(out, "tests/testthat/fixtures/wbgt_fixture.csv", row.names = FALSE,
                 quote = TRUE, na = "NA")
cat(nrow(out), "rows; status table:\n")
print(table(fixture$status, fixture$status_message))
