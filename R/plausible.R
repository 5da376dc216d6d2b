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

# Per value of x, whether it lies outside `range` (FALSE for NA); a single
# FALSE, after two quick passes, when every value lies inside.
values_outside <- function(x, range) {
  if (suppressWarnings(min(x, na.rm = TRUE) >= range[1] &&
                       max(x, na.rm = TRUE) <= range[2])) return(FALSE)
  !is.na(x) & (x < range[1] | x > range[2])
}

# Per row of a chunk, the cause of an implausible input (0 for none; see
# cause_of), in the order: air temperature, dew point, a column in another
# unit (`columns`, see column_units(): every row of it not failed yet),
# pressure, wind speed. The irradiance comes last: tarnu_compute_rows judges
# it from the model's own sun of each row it computes, on the rows without
# a cause yet (see solar_rule()).
plausibility <- function(q, m, columns = list()) {
  cause <- integer(m)
  flag <- function(cause, outside, code) {
    if (!any(outside, na.rm = TRUE)) return(cause)
    rows <- which(recycle(outside, m) & cause == 0L)
    cause[rows] <- code
    cause
  }
  cause <- flag(cause, values_outside(q$air_temperature, plausible_ranges$air_temperature),
                cause_of[["implausible_air_temperature"]])
  if (!is.null(q$dew_point)) {
    cause <- flag(cause, values_outside(q$dew_point, plausible_ranges$dew_point),
                  cause_of[["implausible_dew_point"]])
  }
  column_causes <- c(air_temperature = "implausible_air_temperature_unit",
                     humidity = if (identical(columns$humidity$unit, "1")) {
                       "implausible_humidity_fraction"
                     } else {
                       "implausible_dew_point_unit"
                     })
  judged <- columns[intersect(names(column_causes), names(columns))]
  for (quantity in unique(vapply(judged, `[[`, "", "lead"))) {
    cause[cause == 0L] <- cause_of[[column_causes[[quantity]]]]
  }
  cause <- flag(cause, values_outside(q$pressure, plausible_ranges$pressure),
                cause_of[["implausible_pressure"]])
  flag(cause, values_outside(q$wind_speed, c(-Inf, plausible_ranges$wind_speed[2])),
       cause_of[["implausible_wind_speed"]])
}

# The irradiance rule as tarnu_compute_rows takes it: each row with
# irradiance is judged against night_solar_w_m2 + margin * toa *
# max(mu_max, 0), where toa is the irradiance at the top of the atmosphere
# on a surface normal to the sun and mu_max the sine of the highest sun of
# the averaging interval (as sun_geometry() describes them, from the
# model's sun at the middle of the interval), and the margin that of short
# or of long intervals; above it, the cause is implausible_solar_high while
# the sun is above the horizon at some point of the interval, and
# implausible_solar_night while it is not. The same pass adds up the sums
# of the time-zone check per site (see site_peaks()).
solar_rule <- function() {
  list(limit = solar_limit_terms,
       codes = c(cause_of[["implausible_solar_high"]], cause_of[["implausible_solar_night"]]))
}

# The terms of the highest plausible irradiance (W/m²) of an interval: the
# irradiance at night, the margins of short and of long intervals and the
# length that parts them.
solar_limit_terms <- c(night_solar_w_m2, enhancement_margin[["short"]],
                       enhancement_margin[["long"]], short_interval_minutes)

# The sums of peak_sums() per site, from tarnu_compute_rows's `peaks`, with
# the site's latitude and longitude. Sites are grouped by whole degrees of
# latitude and longitude (the south-west corner of the box is the site's
# position): every row's hour angle is its own site's, so a box adds up
# like one site, and a grid of a million cells makes a few hundred sums,
# not a million.
site_peaks <- function(q, judged) {
  if (is.null(judged)) return(NULL)
  key <- judged$key
  if (length(q$latitude) == 1L && length(q$longitude) == 1L) {
    latitude <- rep_len(floor(q$latitude), length(key))
    longitude <- rep_len(floor(wrap_longitude(q$longitude)), length(key))
  } else {
    latitude <- key %/% 1000 - 90
    longitude <- key %% 1000 - 180
  }
  data.frame(s = judged$s, s_sin = judged$s_sin, s_cos = judged$s_cos,
             rows = judged$rows, latitude = latitude, longitude = longitude)
}

# Results that no real atmosphere can produce. A wetted thermometer is never
# far warmer than its dry counterpart: the shaded, ventilated psychrometric
# wet bulb than the air, and the natural wet bulb in the sun than the warmer
# of the air and the black globe. For physically possible inputs the model
# stays within about 5 K of that (at most 0.5 K in a typical year); inputs
# in a wrong unit (°F or kelvin for °C, inHg or kPa for hPa) drive the wet
# bulbs hundreds of kelvin above it. tarnu_compute_rows fails the computed
# rows that break this rule (see judgement()).
implausible_margin_k <- 10

# Columns in another unit than stated (see record_bounds). Takes the values
# of the observations as given (`values`, each of length n or 1) and
# `given` (see observations()); returns, by quantity, the columns judged to
# be in another unit: the unit, the number of rows beyond the records in
# the stated unit (`beyond`; for a fraction, its values) and of rows judged
# (`count`), and the values as given of the first row beyond them
# (`example`, by quantity; for a fraction, its largest value).
# A dew point given in the unit of the air temperature (`given$shared`) is
# judged with it, as one argument states both.
column_units <- function(values, n, given) {
  out <- list()
  temperatures <- "air_temperature"
  if (given$humidity == "dew_point") temperatures <- c(temperatures, "humidity")
  groups <- if (isTRUE(given$shared) && length(temperatures) == 2L) {
    list(temperatures)
  } else {
    as.list(temperatures)
  }
  for (group in groups) {
    judged <- judge_temperatures(values, n, given, group)
    for (quantity in group) out[[quantity]] <- judged
  }
  if (given$humidity == "relative_humidity" &&
      identical(c(given$units$humidity, "%")[1], "%")) {
    out$humidity <- judge_fraction(values$humidity)
  }
  out
}

# The unit, other than the stated one, in which the temperatures of `group`
# (quantities of `values`) are: NULL unless more than column_share of the
# rows lie beyond the records as stated and another unit puts at most
# 1 / column_likelier as many beyond them.
judge_temperatures <- function(values, n, given, group) {
  stated <- given$units[[group[1]]]
  if (is.null(stated)) stated <- unit_kinds$temperature$model
  beyond <- beyond_records(values, given, group, stated)
  if (!any(beyond)) return(NULL)  # the common case: no row to count
  usable <- Reduce(`&`, lapply(values[group], is.finite))
  count <- sum(recycle(usable, n))
  found <- sum(recycle(beyond & usable, n))
  if (count == 0 || found <= column_share * count) return(NULL)
  others <- setdiff(names(unit_kinds$temperature$units), stated)
  in_other <- vapply(others, function(u) {
    sum(recycle(beyond_records(values, given, group, u) & usable, n))
  }, 0)
  best <- which.min(in_other)
  if (in_other[[best]] * column_likelier > found) return(NULL)
  first <- which(recycle(beyond & usable, n))[1]
  example <- vapply(values[group], function(x) x[if (length(x) == 1L) 1L else first], 0)
  # the quantity most often beyond them, whose cause the rows get
  own <- vapply(group, function(q) sum(recycle(beyond_records(values, given, q, stated), n)), 0)
  list(unit = others[[best]], beyond = found, count = count, example = example,
       lead = group[which.max(own)])
}

# Rows whose temperatures lie beyond the surface records (record_bounds),
# with the quantities of `group` read in `unit` and the others in their
# stated units: an air temperature (of the group) or a dew point (of the
# group) outside its bounds, or a relative humidity that makes the air's
# vapour pressure that of a dew point above the bound.
beyond_records <- function(values, given, group, unit) {
  celsius <- function(quantity) {
    u <- if (quantity %in% group) unit else given$units[[quantity]]
    x <- values[[quantity]]
    if (is.null(u)) x else to_model_unit(x, u, "temperature")
  }
  beyond <- FALSE
  if ("air_temperature" %in% group) {
    air <- celsius("air_temperature")
    beyond <- values_outside(air, record_bounds$air_temperature)
    if (given$humidity == "relative_humidity") {
      beyond <- beyond | humid_beyond(air, values$humidity, given)
    }
  }
  if (given$humidity == "dew_point" && "humidity" %in% group) {
    beyond <- beyond | values_outside(celsius("humidity"), record_bounds$dew_point)
  }
  beyond
}

# Rows whose relative humidity (percent, or as given$units$humidity states)
# in air of `air` °C makes a vapour pressure above saturation at the dew
# point bound of record_bounds. Only air warmer than the bound less a
# kelvin can (up to 105 percent), so only those rows are evaluated; a
# single FALSE when no row is beyond.
humid_beyond <- function(air, humidity, given) {
  n <- max(length(air), length(humidity))
  bound <- record_bounds$dew_point[2]
  warm <- if (length(air) == n && (is.double(air) || is.integer(air))) {
    .Call(tarnu_rows_above, air, bound - 1)
  } else {
    which(recycle(air > bound - 1, n))
  }
  if (length(warm) == 0) return(FALSE)
  rh <- recycle(humidity, n)[warm]
  if (!is.null(given$units$humidity)) rh <- to_model_unit(rh, given$units$humidity, "humidity")
  t <- recycle(air, n)[warm]
  e <- rh / 100 * .Call(tarnu_esat, t + 273.15, double(length(t)))
  beyond <- warm[!is.na(e) & e > .Call(tarnu_esat, bound + 273.15, 0)]
  if (length(beyond) == 0) return(FALSE)
  out <- logical(n)
  out[beyond] <- TRUE
  out
}

# A relative humidity given as a fraction (see fraction_rows): its count of
# values and largest value, with the unit "1"; NULL when it is not one.
judge_fraction <- function(humidity) {
  # the range first, without a copy when no value is infinite: humidity in
  # percent ends here
  range <- suppressWarnings(c(min(humidity, na.rm = TRUE), max(humidity, na.rm = TRUE)))
  if (any(is.infinite(range))) range <- suppressWarnings(range(humidity, finite = TRUE))
  if (range[1] < 0 || range[2] > fraction_largest || range[2] == 0) return(NULL)
  count <- sum(is.finite(humidity))
  if (count < fraction_rows) return(NULL)
  list(unit = "1", beyond = count, count = count, example = range[2],
       lead = "humidity")
}
