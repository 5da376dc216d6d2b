# The sun over averaging intervals as plain vector arithmetic in R: the
# formula sun_geometry() computed before it was computed natively, kept as
# the reference the native routine must match bit for bit.
reference_sun_geometry <- function(...) suppressWarnings(reference_sun(...))
reference_sun <- function(seconds, latitude, longitude, averaging_minutes) {
  rad <- pi / 180
  na_outside <- function(x, lo, hi) {
    x[!(is.na(x) | (x >= lo & x <= hi))] <- NA_real_
    x
  }
  seconds[is.infinite(seconds)] <- NA_real_
  latitude <- na_outside(latitude, -90, 90)
  averaging_minutes <- na_outside(averaging_minutes, 0, 1440)
  n <- max(length(seconds), length(latitude), length(longitude), length(averaging_minutes))
  d <- (seconds - 30 * averaging_minutes - 946728000) / 86400
  t <- d / 36525
  g <- (357.52911 * rad) + (0.98560028 * rad) * d
  sin_g <- sin(g)
  cos_g <- cos(g)
  centre <- sin_g * (1.914602 - 0.004817 * t + 0.039986 * cos_g +
                       0.000289 * (3 - 4 * sin_g * sin_g))
  lambda <- (280.46077 * rad) + (0.98564736 * rad) * d + rad * centre
  sin_lambda <- sin(lambda)
  sin_obliquity <- sin(23.439291 * rad)
  cos_obliquity <- cos(23.439291 * rad)
  delta <- (-0.0130042 * rad) * t
  sin_declination <- (sin_obliquity + cos_obliquity * delta) * sin_lambda
  right_ascension <- atan2((cos_obliquity - sin_obliquity * delta) * sin_lambda,
                           cos(lambda))
  cos_declination <- sqrt(1 - sin_declination * sin_declination)
  distance <- 1.00014 - 0.01671 * cos_g - 0.00014 * (2 * cos_g * cos_g - 1)
  sidereal <- 280.46061837 + 360.98564736629 * d - right_ascension / rad
  hour_angle <- sidereal + longitude
  hour_angle <- hour_angle - 360 * ceiling((hour_angle - 180) / 360)
  nearest <- abs(hour_angle) - 0.125 * averaging_minutes
  nearest <- (nearest + abs(nearest)) / 2
  phi <- latitude * rad
  mu_max <- sin(phi) * sin_declination + cos(phi) * cos_declination * cos(nearest * rad)
  as_na <- function(x) {
    x <- rep_len(x, n)
    x[is.na(x)] <- NA_real_
    x
  }
  list(mu_max = as_na(mu_max), toa = as_na(1361 / (distance * distance)),
       hour_angle = as_na(hour_angle))
}

# The irradiance rule and the per-site sums of the time-zone check from the
# almanac of sun_geometry(), as they were written in R before the routine
# judged them from the model's own sun: the reference whose verdicts it must
# give away from the bound, and whose sums it must come close to. Takes the
# causes so far and the chunk's quantities q (latitude, longitude,
# averaging_minutes, solar) and seconds; returns the new causes with the
# attribute "peaks".
reference_solar_rule <- function(cause, q, seconds, m) {
  ns <- asNamespace("tarnu")
  cause_of <- ns$cause_of
  solar <- rep_len(q$solar, m)
  lit <- which(solar > 0)
  at <- function(x) if (length(x) == 1L && m > 1L) x else x[lit]
  recycle <- function(x) if (length(x) == m) x else rep_len(x, m)
  wrapped <- ns$wrap_longitude(q$longitude)
  sun <- tarnu:::sun_geometry(at(recycle(seconds)), at(q$latitude), at(wrapped),
                              at(q$averaging_minutes))
  margin <- ifelse(at(q$averaging_minutes) < 30, 1.5, 1)
  limit <- 10 + margin * sun$toa * pmax(sun$mu_max, 0)
  solar <- solar[lit]
  high <- solar > limit
  if (any(high, na.rm = TRUE)) {
    high <- which(high)
    rows <- lit[high]
    code <- ifelse(sun$mu_max[high] > 0, cause_of[["implausible_solar_high"]],
                   cause_of[["implausible_solar_night"]])
    free <- cause[rows] == 0L
    cause[rows[free]] <- code[free]
  }
  lat <- floor(q$latitude)
  lon <- floor(wrapped)
  if (length(lat) == 1L && length(lon) == 1L) {
    site <- rep_len(1L, length(lit))
    corners <- list(latitude = lat, longitude = lon)
  } else {
    key <- (recycle(lat)[lit] + 90) * 1000 + recycle(lon)[lit] + 180
    boxes <- unique(key)
    site <- match(key, boxes)
    corners <- list(latitude = boxes %/% 1000 - 90, longitude = boxes %% 1000 - 180)
  }
  sums <- tarnu:::peak_sums(site, solar, sun$hour_angle)
  sums$latitude <- corners$latitude[sums$site]
  sums$longitude <- corners$longitude[sums$site]
  sums$site <- NULL
  attr(cause, "peaks") <- sums
  cause
}
