# The sun's geometry over an averaging interval from a formula of the sun's
# position that needs no calendar fields: as vector arithmetic here
# (sun_position(), for the clear-sky estimate), and in compiled code
# (sun_geometry(), an almanac beside the model's own sun; the irradiance
# rule of tarnu_compute_rows takes the model's, see solar_rule()). Where in
# the day a site's irradiance peaks, from the sums of that rule. The years
# of the model's own sun (sun_instant()).

rad <- pi / 180

# Position of the sun at instants: the ecliptic longitude from the mean
# anomaly and the equation of the centre, and the right ascension and
# declination from it and the obliquity of the ecliptic. The secular change
# of the equation of the centre and of the obliquity is kept, so that the
# years 1884 to 2115 keep the accuracy of the years around 2000; the terms
# in the square of the time, nutation and the difference between universal
# and terrestrial time are left out (together well under 0.01 degrees in
# those years).
#
# seconds: UTC seconds since 1970 (numeric).
# Result: a list of `sin_declination`, `cos_declination`, `distance` (the
# Earth-Sun distance, AU) and `sidereal` (the Greenwich hour angle of the
# sun, degrees, not wrapped: add the longitude east for the local hour
# angle).
sun_position <- function(seconds) {
  d <- (seconds - 946728000) / 86400  # days since 2000-01-01 12:00 UTC
  t <- d / 36525                      # Julian centuries
  g <- (357.52911 * rad) + (0.98560028 * rad) * d  # the mean anomaly
  sin_g <- sin(g)
  cos_g <- cos(g)
  # the equation of the centre, degrees; its harmonics in 2g and 3g written
  # with sin g and cos g
  centre <- sin_g * (1.914602 - 0.004817 * t + 0.039986 * cos_g +
                       0.000289 * (3 - 4 * sin_g * sin_g))
  # the geometric longitude less the aberration (0.00569 degrees), radians
  lambda <- (280.46077 * rad) + (0.98564736 * rad) * d + rad * centre
  sin_lambda <- sin(lambda)
  # the obliquity changes by 0.015 degrees a century: its sine and cosine to
  # first order about their value of 2000
  delta <- (-0.0130042 * rad) * t
  sin_declination <- (sin_obliquity + cos_obliquity * delta) * sin_lambda
  right_ascension <- atan2((cos_obliquity - sin_obliquity * delta) * sin_lambda,
                           cos(lambda))
  list(
    sin_declination = sin_declination,
    cos_declination = sqrt(1 - sin_declination * sin_declination),
    distance = 1.00014 - 0.01671 * cos_g - 0.00014 * (2 * cos_g * cos_g - 1),
    # the Greenwich mean sidereal time less the right ascension, degrees
    sidereal = 280.46061837 + 360.98564736629 * d - right_ascension / rad
  )
}
# sun_position() of instants that come in runs of equal values, as the
# times of a grid do (every cell of a time step, then the next step):
# computed once a run, the same values. Instants without such runs are
# computed one by one.
sun_position_runs <- function(seconds) {
  n <- length(seconds)
  if (n < 8) return(sun_position(seconds))
  new <- c(TRUE, seconds[-1] != seconds[-n])
  new[is.na(new)] <- TRUE
  first <- which(new)
  if (length(first) * 4 > n) return(sun_position(seconds))
  run <- cumsum(new)
  lapply(sun_position(seconds[first]), function(v) v[run])
}

sin_obliquity <- sin(23.439291 * rad)
cos_obliquity <- cos(23.439291 * rad)

# The sun over the averaging intervals of observations.
#
# seconds: the END of each interval, UTC seconds since 1970 (as.numeric() of
#   a POSIXct).
# latitude, longitude: the site, degrees north and east.
# averaging_minutes: the length of the interval, minutes (0 to 1440; 0 for
#   an instant). Values outside 0 to 1440, and latitudes outside -90 to
#   90, give NA.
# Each argument has length n or 1.
#
# The declination, the Earth-Sun distance and the equation of time are
# taken at the middle of the interval; the hour angle moves through the
# interval at 15 degrees an hour. The sun stands highest at the point of
# the interval nearest solar noon in hour angle: noon itself when the
# interval contains it, otherwise its start or its end.
#
# Result: a list of double vectors of length n:
#   mu_max: the largest cosine of the solar zenith angle in the interval
#     (negative when the sun stays below the horizon throughout);
#   toa: the irradiance at the top of the atmosphere on a surface normal to
#     the sun, W/m² (1361 W/m² at 1 AU);
#   hour_angle: the sun's hour angle at the middle of the interval, degrees
#     in (-180, 180], 0 at solar noon, negative in the morning.
# NA or NaN in an argument gives NA in the results that depend on it.
sun_geometry <- function(seconds, latitude, longitude, averaging_minutes) {
  call <- sys.call()
  seconds <- check_numeric(seconds, "seconds", call)
  latitude <- check_numeric(latitude, "latitude", call)
  longitude <- check_numeric(longitude, "longitude", call)
  averaging_minutes <- check_numeric(averaging_minutes, "averaging_minutes", call)
  common_length(c(seconds = length(seconds), latitude = length(latitude),
                  longitude = length(longitude),
                  averaging_minutes = length(averaging_minutes)), call)
  # computed natively (src/binding/sun.cpp): sun_position()'s formula and
  # the steps described above, operation for operation
  .Call(tarnu_sun_geometry, seconds, latitude, longitude, averaging_minutes)
}

# The sun model takes instants of the years 1950 to 2049 (UTC). The sun's
# position, seen from a site, repeats after 12053 days (33 years) to within
# about 0.02 degrees of elevation, so an instant of the years 1884 to 2115
# is evaluated at the instant moved into 1950 to 2049 by whole periods: the
# time of day is kept, and so is everything but the sun's slow drift.
# Instants outside 1884 to 2115 (and NA) are left as they are, and the
# model rejects their year.
sun_period_seconds <- 12053 * 86400
sun_range_seconds <- c(-631152000, 2524608000)        # 1950-01-01, 2050-01-01
extended_range_seconds <- c(-2713910400, 4607280000)  # 1884-01-01, 2116-01-01

sun_instant <- function(seconds) {
  lo <- sun_range_seconds[1]
  hi <- sun_range_seconds[2]
  if (suppressWarnings(min(seconds, na.rm = TRUE) >= lo &&
                       max(seconds, na.rm = TRUE) < hi)) {
    return(seconds)  # the common case, in two quick passes
  }
  early <- which(seconds < lo & seconds >= extended_range_seconds[1])
  late <- which(seconds >= hi & seconds < extended_range_seconds[2])
  if (length(early) + length(late) == 0) return(seconds)
  periods <- numeric(length(seconds))
  periods[early] <- ceiling((lo - seconds[early]) / sun_period_seconds)
  periods[late] <- -(floor((seconds[late] - hi) / sun_period_seconds) + 1)
  seconds + periods * sun_period_seconds
}

# x with the values outside lo to hi set to NA.
na_outside <- function(x, lo, hi) {
  out <- !(is.na(x) | (x >= lo & x <= hi))
  if (any(out)) x[out] <- NA_real_
  x
}

# Angles in degrees wrapped into (-180, 180].
wrap_degrees <- function(x) x - 360 * ceiling((x - 180) / 360)

# Where in the day a site's irradiance peaks, from sums that chunks of a run
# compute separately and that add up: the irradiance-weighted mean of the
# hour angle, as a direction on the circle.
#
# site: an integer key of the site of each row (or length 1: one site).
# solar: irradiance, W/m² (values below 0, the night offset of
#   thermopiles, count as 0).
# hour_angle: the sun's hour angle at the middle of each row's interval,
#   degrees (sun_geometry()).
# Rows with NA in any of them are left out.
# Result: a data frame of one row per site present, by site: `site`, `s`
#   (the sum of solar), `s_sin` and `s_cos` (the sums of solar times the
#   sine and the cosine of the hour angle) and `rows` (the rows with solar
#   above 0).
peak_sums <- function(site, solar, hour_angle) {
  n <- common_length(c(site = length(site), solar = length(solar),
                       hour_angle = length(hour_angle)), sys.call())
  site <- as.integer(site)
  if (length(site) != n) site <- rep_len(site, n)
  if (anyNA(site) || anyNA(solar) || anyNA(hour_angle)) {
    ok <- !(is.na(site) | is.na(solar) | is.na(hour_angle))
    site <- site[ok]
    solar <- rep_len(solar, n)[ok]
    hour_angle <- rep_len(hour_angle, n)[ok]
  }
  # (solar + |solar|) / 2 is solar itself when no value is below 0 or so
  # large that twice it overflows (the sums do not tell 0 from -0)
  if (length(solar) > 0 && !(min(solar) >= 0 && max(solar) <= .Machine$double.xmax / 2)) {
    solar <- (solar + abs(solar)) / 2
  }
  h <- hour_angle * rad
  sums <- rowsum(cbind(solar, solar * sin(h), solar * cos(h), solar > 0),
                 site, reorder = TRUE)
  peak_frame(as.integer(rownames(sums)), sums)
}

# The sums of peak_sums() of several chunks (a list of its frames), added
# up by site.
combine_peak_sums <- function(sums) {
  all <- do.call(rbind, c(list(peak_frame(integer(), matrix(0, 0, 4))), sums))
  if (nrow(all) == 0) return(all)
  peak_frame(sort(unique(all$site)),
             rowsum(as.matrix(all[-1]), all$site, reorder = TRUE))
}

peak_frame <- function(site, sums) {
  data.frame(site = site, s = sums[, 1], s_sin = sums[, 2],
             s_cos = sums[, 3], rows = sums[, 4], row.names = NULL)
}

# Fewest rows with irradiance, and least and most concentration of the
# irradiance about its mean hour angle (the mean resultant length, 1 when
# all of it falls at one hour angle, 0 when it is spread evenly round the
# clock), for a site's peak to be judged: a day's irradiance spreads over
# hours (a concentration of 0.6 to 0.8), a few rows of one afternoon do
# not tell where the day's peak lies.
peak_min_rows <- 12
peak_min_concentration <- 0.2
peak_max_concentration <- 0.9

# The hours by which each site's irradiance-weighted mean hour angle lies
# from solar noon (positive when the irradiance peaks after noon).
#
# sums: a frame of peak_sums() or combine_peak_sums().
# Result: a data frame of `site`, `offset_hours` and `concentration` (the
#   mean resultant length); `offset_hours` is NA for a site with fewer than
#   `peak_min_rows` rows of irradiance or a concentration below
#   `peak_min_concentration`: a polar day, or too little sun to tell.
peak_offset_hours <- function(sums) {
  concentration <- sqrt(sums$s_sin^2 + sums$s_cos^2) / sums$s
  offset <- atan2(sums$s_sin, sums$s_cos) / (15 * rad)
  judged <- sums$rows >= peak_min_rows & concentration >= peak_min_concentration &
    concentration <= peak_max_concentration
  offset[!judged | is.na(judged)] <- NA_real_
  data.frame(site = sums$site, offset_hours = offset,
             concentration = concentration)
}
