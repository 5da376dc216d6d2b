# The model at its edges, measured with the installed package: the error of
# the 12053-day year shift (instants of 1884-1949 and 2050-2115 are
# evaluated in 1950-2049) and the steps of the WBGT at the model's
# thresholds. Run from the repository root:
#   tools/install.sh /tmp/docs-lib
#   R_LIBS=/tmp/docs-lib Rscript bench/model-edges.R
library(tarnu)

period_seconds <- 12053 * 86400
zone <- "Etc/GMT+5"

# ---------------------------------------------------------------------------
# The sun's apparent elevation, degrees: the model's almanac formulas and
# refraction correction written out in R (double precision, as the model
# computes them), for instants of 1950-2049 given as POSIXct.
# ---------------------------------------------------------------------------
frac <- function(x) x - trunc(x)

sun_elevation <- function(time, latitude, longitude) {
  seconds <- as.numeric(time)
  day <- floor(seconds / 86400)
  ut_hours <- (seconds - day * 86400) / 3600
  days_at_0h <- day - 10957.5  # days since 2000-01-01 12:00 UTC at 0h UT
  d <- days_at_0h + ut_hours / 24
  centuries <- days_at_0h / 36525
  rad <- pi / 180

  g <- frac((0.9856003 * d + 357.528) / 360) * 2 * pi
  mean_longitude <- frac((0.9856474 * d + 280.46) / 360)
  obliquity <- (23.439 - 4e-7 * d) * rad
  ecliptic <- (1.915 * sin(g) + 0.02 * sin(2 * g)) * rad + mean_longitude * 2 * pi
  alpha <- atan2(cos(obliquity) * sin(ecliptic), cos(ecliptic))
  alpha <- ifelse(alpha < 0, alpha + 2 * pi, alpha)
  right_ascension <- frac(alpha / (2 * pi)) * 24
  declination <- asin(sin(obliquity) * sin(ecliptic))

  gmst_seconds <- 24110.54841 +
    centuries * (8640184.812866 + centuries * (0.093104 - 6.2e-6 * centuries))
  gmst0 <- wrap_hours(frac(gmst_seconds / 3600 / 24) * 24)
  lmst <- wrap_hours(frac((ut_hours * 1.00273790934 + gmst0 + longitude / 15) / 24) * 24)
  hour_angle <- lmst - right_ascension
  hour_angle <- ifelse(hour_angle < -12, hour_angle + 24,
                       ifelse(hour_angle > 12, hour_angle - 24, hour_angle))
  h <- hour_angle / 24 * 2 * pi

  phi <- latitude * rad
  geometric <- asin(sin(declination) * sin(phi) +
                      cos(declination) * cos(h) * cos(phi)) / rad
  geometric + refraction(geometric)
}

wrap_hours <- function(x) ifelse(x < 0, x + 24, x)

refraction <- function(geometric) {
  low <- (0.1594 + 0.0196 * geometric + 2e-5 * geometric^2) * 1013.25 /
    ((1 + 0.505 * geometric + 0.0845 * geometric^2) * 288)
  high <- 0.015902395833333333 / tan(geometric * pi / 180)
  ifelse(geometric < -1, 0, ifelse(geometric < 19.225, low, high))
}

# ---------------------------------------------------------------------------
# a. The year shift
# ---------------------------------------------------------------------------

# The Greensboro year with its times moved into `year`, keeping the month,
# day and hour (local standard time); the typical year has no 29 February.
greensboro_in <- function(year) {
  lt <- as.POSIXlt(greensboro$time, tz = zone)
  lt$year <- year - 1900
  greensboro$time <- as.POSIXct(format(lt, "%Y-%m-%d %H:%M"), tz = zone)
  greensboro[order(greensboro$time), ]
}

# WBGT at each instant t of the moved year and at t - periods * 12053 days,
# with the sun's elevation at the middle of the hour at both; `class_change`
# marks the rows whose wind at 2 m differs (a stability class changed).
shift_error <- function(year, periods, latitude) {
  weather <- greensboro_in(year)
  earlier <- weather$time - periods * period_seconds
  stopifnot(as.POSIXlt(earlier, tz = "UTC")$year + 1900 >= 1950)
  middle <- weather$time - 1800
  elevation <- sun_elevation(middle, latitude, -79.95)
  now <- greensboro_wbgt(weather, weather$time, latitude)
  then <- greensboro_wbgt(weather, earlier, latitude)
  data.frame(
    time = weather$time, solar = pmax(weather$ghi_w_m2, 0),
    wind = weather$wind_speed_m_s, elevation = elevation,
    elevation_change = sun_elevation(middle - periods * period_seconds,
                                     latitude, -79.95) - elevation,
    wbgt = now$wbgt_c, change = then$wbgt_c - now$wbgt_c,
    class_change = then$estimated_wind_speed_m_s != now$estimated_wind_speed_m_s
  )
}

greensboro_wbgt <- function(weather, time, latitude) {
  wbgt(time, latitude = latitude, longitude = -79.95,
       solar = pmax(weather$ghi_w_m2, 0),
       air_temperature = weather$air_temperature_c,
       dew_point = weather$dew_point_c, wind_speed = weather$wind_speed_m_s,
       pressure = weather$pressure_hpa, wind_height = 10,
       averaging_minutes = 60)
}

shift_summary <- function(d) {
  high <- d$elevation > 5
  near <- abs(d$elevation) <= 5
  day <- d$elevation > 0
  worst <- which.max(abs(d$change))
  data.frame(
    max_all = max(abs(d$change)),
    max_near = max(abs(d$change[near])),
    max_above_5 = max(abs(d$change[high])),
    max_above_5_same_class = max(abs(d$change[high & !d$class_change])),
    class_changes_above_5 = sum(high & d$class_change),
    q999_all = quantile(abs(d$change), 0.999, names = FALSE),
    q999_day = quantile(abs(d$change[day]), 0.999, names = FALSE),
    q999_above_5 = quantile(abs(d$change[high]), 0.999, names = FALSE),
    rows_over_0.1 = sum(abs(d$change) > 0.1),
    elev_change_above_1 = max(abs(d$elevation_change[d$elevation > 1])),
    elev_change_up = max(abs(d$elevation_change[day])),
    worst_time = format(d$time[worst], "%Y-%m-%d %H:%M", tz = zone),
    worst_solar = d$solar[worst], worst_wind = d$wind[worst],
    worst_elevation = d$elevation[worst],
    worst_elevation_change = d$elevation_change[worst],
    worst_change = d$change[worst]
  )
}

cat("== a. Year shift: |WBGT(t - periods * 12053 d) - WBGT(t)|, K;",
    "sun elevation at the middle of the hour, deg (UTC-5 times) ==\n")
cases <- expand.grid(latitude = c(36.1, 0, 60), periods = 1:2, year = c(2040, 2048))
runs <- Map(shift_error, cases$year, cases$periods, cases$latitude)
shift <- cbind(cases[c("year", "periods", "latitude")],
               do.call(rbind, lapply(runs, shift_summary)))
print(format(shift, digits = 3), row.names = FALSE)

cat("\n== By the sun's elevation at t (deg) and the cause (all the cases above pooled),",
    "max |change|, K ==\n")
pooled <- do.call(rbind, Map(cbind, periods = cases$periods, runs))
beam <- asin(0.00873) * 180 / pi  # cos(zenith) = 0.00873
pooled$band <- cut(pooled$elevation, c(-90, 0, beam, 1, 2, 5, 90), right = FALSE)
crossing <- (pooled$elevation >= beam) !=
  (pooled$elevation + pooled$elevation_change >= beam)
pooled$cause <- ifelse(crossing, "sun crosses 0.5 deg",
                       ifelse(pooled$class_change, "class changes", "neither"))
bands <- aggregate(abs(change) ~ cause + band + periods, pooled, max)
bands$hours <- aggregate(change ~ cause + band + periods, pooled, length)$change
names(bands)[4] <- "max_abs_change"
print(bands, digits = 3, row.names = FALSE)

cat("\n== The reported row: 2040-06-05 20:00 (UTC-5) against 12053 days earlier ==\n")
run_of <- function(year, periods, latitude) {
  runs[[which(cases$year == year & cases$periods == periods & cases$latitude == latitude)]]
}
d <- run_of(2040, 1, 36.1)
print(d[format(d$time, "%Y-%m-%d %H:%M", tz = zone) == "2040-06-05 20:00", ],
      digits = 4, row.names = FALSE)
cat("\nThe Greensboro year (2040, one period): the 10 largest changes\n")
print(head(d[order(-abs(d$change)), ], 10), digits = 4, row.names = FALSE)
d60 <- run_of(2040, 1, 60)
d60 <- d60[d60$elevation > 5, ]
cat("\nAt 60 N (2040, one period), sun above 5 degrees: the 5 largest changes\n")
print(head(d60[order(-abs(d60$change)), ], 5), digits = 4, row.names = FALSE)

# ---------------------------------------------------------------------------
# b. The steps at the model's thresholds
# ---------------------------------------------------------------------------

# One wbgt() call of two rows that differ in the first input named in `...`
# (the others in `...` set that row's conditions), all else from `step_base`
# as modified by `base`; the wind at 2 m and the WBGT of both rows.
step <- function(what, ..., base = list()) {
  inputs <- utils::modifyList(step_base, base)
  inputs <- utils::modifyList(inputs, list(...))
  w <- do.call(wbgt, inputs)
  varied <- names(list(...))[1]
  data.frame(step = what,
             below = format(inputs[[varied]][1], digits = 8),
             above = format(inputs[[varied]][2], digits = 8),
             wind_2m = sprintf("%.3f -> %.3f", w$estimated_wind_speed_m_s[1],
                               w$estimated_wind_speed_m_s[2]),
             wbgt = sprintf("%.3f -> %.3f", w$wbgt_c[1], w$wbgt_c[2]),
             change = round(w$wbgt_c[2] - w$wbgt_c[1], 3))
}

# A summer afternoon in North Carolina.
step_base <- list(
  time = as.POSIXct("2024-07-15 15:00", tz = zone), latitude = 36.1,
  longitude = -79.95, solar = 400, air_temperature = 33,
  relative_humidity = 55, wind_speed = 3, pressure = 1013.25,
  wind_height = 10, averaging_minutes = 60
)
near <- function(x, by = 1e-4) c(x - by, x + by)

cat("\n== b. Steps at the thresholds (rural, wind_height = 10, averaging 60;",
    "base:", format(step_base$time, "%Y-%m-%d %H:%M %Z"),
    "36.1 N -79.95 E, air 33 C, RH 55 %, 1013.25 hPa; sun at",
    round(sun_elevation(step_base$time - 1800, 36.1, -79.95), 1), "deg) ==\n")
day <- rbind(
  step("wind 2 m/s, solar 400 (class 2 -> 3)", wind_speed = near(2), solar = 400),
  step("wind 2 m/s, solar 800 (1 -> 2, same exponent)", wind_speed = near(2), solar = 800),
  step("wind 3 m/s, solar 400 (no class change)", wind_speed = near(3), solar = 400),
  step("wind 3 m/s, solar 950 (1 -> 2, same exponent)", wind_speed = near(3), solar = 950),
  step("wind 5 m/s, solar 950 (2 -> 3)", wind_speed = near(5), solar = 950),
  step("wind 5 m/s, solar 800 (2 -> 3)", wind_speed = near(5), solar = 800),
  step("wind 5 m/s, solar 400 (3 -> 4)", wind_speed = near(5), solar = 400),
  step("wind 5 m/s, solar 100 (4 -> 4)", wind_speed = near(5), solar = 100),
  step("wind 6 m/s, solar 800 (3 -> 4)", wind_speed = near(6), solar = 800),
  step("solar 175, wind 1 (4 -> 2)", solar = near(175, 0.01), wind_speed = 1),
  step("solar 175, wind 2.5 (4 -> 3)", solar = near(175, 0.01), wind_speed = 2.5),
  step("solar 175, wind 4 (4 -> 3)", solar = near(175, 0.01), wind_speed = 4),
  step("solar 175, wind 5.5 (4 -> 4)", solar = near(175, 0.01), wind_speed = 5.5),
  step("solar 675, wind 1 (2 -> 1, same exponent)", solar = near(675, 0.01), wind_speed = 1),
  step("solar 675, wind 4 (3 -> 2)", solar = near(675, 0.01), wind_speed = 4),
  step("solar 675, wind 5.5 (4 -> 3)", solar = near(675, 0.01), wind_speed = 5.5),
  step("solar 925, wind 4 (2 -> 2)", solar = near(925, 0.01), wind_speed = 4),
  step("solar 925, wind 7 (4 -> 3)", solar = near(925, 0.01), wind_speed = 7),
  step("urban: wind 5 m/s, solar 400 (3 -> 4)", wind_speed = near(5), solar = 400,
       base = list(urban = TRUE)),
  step("wind 5 m/s at 2 m, solar 400 (no classes)", wind_speed = near(5), solar = 400,
       base = list(wind_height = 2))
)
print(day, row.names = FALSE)

night_base <- list(time = as.POSIXct("2024-07-15 23:00", tz = zone), solar = 0,
                   air_temperature = 25, relative_humidity = 80)
cat("\n== Night (2024-07-15 23:00, sun at",
    round(sun_elevation(night_base$time - 1800, 36.1, -79.95), 1),
    "deg; solar 0, air 25 C, RH 80 %) ==\n")
night <- rbind(
  step("night wind 2 m/s, dT 0 (6 -> 6)", wind_speed = near(2), base = night_base),
  step("night wind 2.5 m/s, dT 0 (6 -> 4)", wind_speed = near(2.5), base = night_base),
  step("night wind 2.5 m/s, dT -1 (5 -> 4)", wind_speed = near(2.5),
       base = c(night_base, vertical_temperature_difference = -1)),
  step("night dT 0, wind 1 (5 -> 6)", vertical_temperature_difference = c(-1e-4, 0),
       wind_speed = 1, base = night_base)
)
print(night, row.names = FALSE)

# The horizon: at a fixed time, the pair of longitudes 1e-6 degrees apart
# between which the WBGT steps, found by bisection in whole millionths of
# a degree from `flat` (a longitude on the side where the WBGT does not
# change with the longitude) towards `other`.
horizon_step <- function(flat, other, wbgt_at) {
  a <- round(flat * 1e6)
  b <- round(other * 1e6)
  w_flat <- wbgt_at(a / 1e6)
  while (abs(b - a) > 1) {
    mid <- (a + b) %/% 2
    if (wbgt_at(mid / 1e6) == w_flat) a <- mid else b <- mid
  }
  c(a, b) / 1e6
}

# The longitude at which the sun stands at `elevation` at `time`.
longitude_at <- function(elevation, time, latitude) {
  uniroot(function(lon) sun_elevation(time, latitude, lon) - elevation,
          c(-85, -75), tol = 1e-10)$root
}

sunset <- as.POSIXct("2024-07-15 20:00", tz = zone)
horizon_inputs <- list(time = sunset, latitude = 36.1, solar = 5,
                       air_temperature = 28, relative_humidity = 70,
                       wind_speed = 1.5, pressure = 1013.25, wind_height = 10,
                       averaging_minutes = 60)
cat("\n== The horizon (", format(sunset, "%Y-%m-%d %H:%M %Z"),
    ", 36.1 N, averaging 60; air 28 C, RH 70 %, 1013.25 hPa, wind at 10 m, dT 0);",
    " the sun's elevation from the R copy of the almanac ==\n", sep = "")
horizon <- function(what, elevation, ...) {
  inputs <- utils::modifyList(horizon_inputs, list(...))
  wbgt_at <- function(lon) do.call(wbgt, c(inputs, longitude = lon))$wbgt_c
  # east of the crossing the sun is lower, and the WBGT flat in longitude
  crossing <- longitude_at(elevation, sunset - 1800, 36.1)
  lon <- horizon_step(crossing + 0.05, crossing - 0.05, wbgt_at)
  w <- do.call(wbgt, c(inputs, list(longitude = lon)))
  data.frame(step = what, solar = inputs$solar, wind = inputs$wind_speed,
             longitude = sprintf("%.6f / %.6f", lon[1], lon[2]),
             elevation = sprintf("%.5f / %.5f",
                                 sun_elevation(sunset - 1800, 36.1, lon[1]),
                                 sun_elevation(sunset - 1800, 36.1, lon[2])),
             wind_2m = sprintf("%.3f -> %.3f", w$estimated_wind_speed_m_s[1],
                               w$estimated_wind_speed_m_s[2]),
             globe = sprintf("%.2f -> %.2f", w$globe_temperature_c[1],
                             w$globe_temperature_c[2]),
             wbgt = sprintf("%.3f -> %.3f", w$wbgt_c[1], w$wbgt_c[2]),
             change = round(w$wbgt_c[2] - w$wbgt_c[1], 3))
}
print(rbind(
  horizon("day / night", 0),
  horizon("direct beam", beam),
  horizon("direct beam", beam, solar = 8, wind_speed = 2.6),
  horizon("direct beam", beam, solar = 8, wind_speed = 0),
  horizon("direct beam", beam, solar = 20, wind_speed = 0),
  horizon("direct beam", beam, solar = 20, wind_speed = 5)
), row.names = FALSE)

cat("\n== The calm floor (2 m wind of 0.13 m/s; summer afternoon, solar 800) ==\n")
calm <- function(speeds, height) {
  w <- do.call(wbgt, utils::modifyList(step_base, list(
    wind_speed = speeds, wind_height = height, solar = 800)))
  data.frame(wind_height = height, wind_speed = format(speeds, digits = 8),
             wind_2m = w$estimated_wind_speed_m_s, globe = w$globe_temperature_c,
             wbgt = w$wbgt_c)
}
print(rbind(calm(c(0, 0.1, 0.13, 0.1301, 0.14, 0.2), 2),
            calm(c(0, 0.1, 0.1454, 0.1456, 0.16, 0.2), 10)),
      digits = 6, row.names = FALSE)
