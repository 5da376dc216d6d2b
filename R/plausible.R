# Plausibility: inputs no surface observation can have (status 5), results
# no real atmosphere can produce (status 4), and the per-chunk figures
# behind the warnings about likely unit and time-zone mistakes.

# Irradiance (W/m²) that the sky's light can give while the sun is below
# the horizon (twilight, a pyranometer's offsets), and the highest
# irradiance accepted above it: this bound plus the extraterrestrial
# irradiance on a horizontal surface at the highest sun of the averaging
# interval, times a margin for the cloud enhancement of short intervals
# (clouds beside the sun reflect light onto the sensor for seconds to
# minutes; over an hour that averages out).
night_solar_w_m2 <- 10
enhancement_margin <- c(short = 1.5, long = 1)
short_interval_minutes <- 30

# Per row of a chunk, the cause of an implausible input (0 for none; see
# cause_of), in the order: air temperature, dew point, pressure, wind
# speed, irradiance. With the attribute "peaks", the per-site sums of
# irradiance by hour angle (see peak_sums()), for the time-zone check.
plausibility <- function(q, seconds, m) {
  cause <- integer(m)
  flag <- function(cause, outside, code) {
    if (!any(outside, na.rm = TRUE)) return(cause)
    rows <- which(recycle(outside, m) & cause == 0L)
    cause[rows] <- code
    cause
  }
  outside <- function(x, range) {
    # two quick passes when every value lies in the range
    if (suppressWarnings(min(x, na.rm = TRUE) >= range[1] &&
                         max(x, na.rm = TRUE) <= range[2])) return(FALSE)
    !is.na(x) & (x < range[1] | x > range[2])
  }
  cause <- flag(cause, outside(q$air_temperature, plausible_ranges$air_temperature),
                cause_of[["implausible_air_temperature"]])
  if (!is.null(q$dew_point)) {
    cause <- flag(cause, outside(q$dew_point, plausible_ranges$dew_point),
                  cause_of[["implausible_dew_point"]])
  }
  cause <- flag(cause, outside(q$pressure, plausible_ranges$pressure),
                cause_of[["implausible_pressure"]])
  cause <- flag(cause, outside(q$wind_speed, c(-Inf, plausible_ranges$wind_speed[2])),
                cause_of[["implausible_wind_speed"]])

  # the sun, where there is irradiance
  solar <- recycle(q$solar, m)
  lit <- which(solar > 0)
  # the rows with irradiance; an input of one value for all rows stays one
  at <- function(x) if (length(x) == 1L && m > 1L) x else x[lit]
  sun <- sun_geometry(at(recycle(seconds, m)), at(q$latitude),
                      at(wrap_longitude(q$longitude)), at(q$averaging_minutes))
  limit <- solar_limit(sun, at(q$averaging_minutes))
  high <- solar[lit] > limit
  if (any(high, na.rm = TRUE)) {
    high <- which(high)
    rows <- lit[high]
    code <- ifelse(sun$mu_max[high] > 0, cause_of[["implausible_solar_high"]],
                   cause_of[["implausible_solar_night"]])
    free <- cause[rows] == 0L
    cause[rows[free]] <- code[free]
  }
  attr(cause, "peaks") <- site_peaks(q, lit, solar[lit], sun$hour_angle)
  cause
}

# The highest plausible irradiance (W/m²) of rows with the sun's geometry
# `sun` (see sun_geometry()).
solar_limit <- function(sun, averaging_minutes) {
  margin <- ifelse(averaging_minutes < short_interval_minutes,
                   enhancement_margin[["short"]], enhancement_margin[["long"]])
  night_solar_w_m2 + margin * sun$toa * pmax(sun$mu_max, 0)
}

# The sums of peak_sums() per site of the rows `lit`, with the site's
# latitude and longitude. Sites are grouped by whole degrees of latitude
# and longitude (the south-west corner of the box is the site's position):
# every row's hour angle is its own site's, so a box adds up like one
# site, and a grid of a million cells makes a few hundred sums, not a
# million.
site_peaks <- function(q, lit, solar, hour_angle) {
  lat <- floor(q$latitude)
  lon <- floor(wrap_longitude(q$longitude))
  if (length(lat) == 1L && length(lon) == 1L) {
    site <- rep_len(1L, length(lit))
    corners <- list(latitude = lat, longitude = lon)
  } else {
    m <- max(length(lat), length(lon))
    key <- (recycle(lat, m)[lit] + 90) * 1000 + recycle(lon, m)[lit] + 180
    boxes <- unique(key)
    site <- match(key, boxes)
    corners <- list(latitude = boxes %/% 1000 - 90, longitude = boxes %% 1000 - 180)
  }
  sums <- peak_sums(site, solar, hour_angle)
  sums$latitude <- corners$latitude[sums$site]
  sums$longitude <- corners$longitude[sums$site]
  sums$site <- NULL
  sums
}

# Results that no real atmosphere can produce. A wetted thermometer is never
# far warmer than its dry counterpart: the shaded, ventilated psychrometric
# wet bulb than the air, and the natural wet bulb in the sun than the warmer
# of the air and the black globe. For physically possible inputs the model
# stays within about 5 K of that (at most 0.5 K in a typical year); inputs
# in a wrong unit (°F or kelvin for °C, inHg or kPa for hPa) drive the wet
# bulbs hundreds of kelvin above it.
implausible_margin_k <- 10

# The computed rows of `out` (results in °C; `air_c` the air temperature in
# °C) that break the rule above fail with status 4 and NA results.
fail_implausible_results <- function(out, air_c) {
  psychrometric <- out$psychrometric_wet_bulb_c - air_c > implausible_margin_k
  natural <- out$natural_wet_bulb_c - pmax(air_c, out$globe_temperature_c) >
    implausible_margin_k
  if (!any(psychrometric, natural, na.rm = TRUE)) return(out)
  cause <- integer(length(out$status))
  cause[which(natural)] <- cause_of[["implausible_natural"]]
  cause[which(psychrometric)] <- cause_of[["implausible_psychrometric"]]
  fail_rows(out, cause, cause_status(cause))
}
