# Global horizontal irradiance estimated from total cloud cover, for
# stations and forecasts without a pyranometer: a clear sky after Haurwitz,
# averaged over the averaging interval, dimmed by cloud after Kasten and
# Czeplak.

# The clear-sky irradiance after Haurwitz, W/m²: 1098 cos Z exp(-0.059 /
# cos Z) for a sun above the horizon, 0 otherwise.
haurwitz_a_w_m2 <- 1098
haurwitz_b <- 0.059

# The cloud factor after Kasten and Czeplak: 1 - 0.75 (N / 8)^3.4, N in
# oktas.
kasten_czeplak_a <- 0.75
kasten_czeplak_b <- 3.4

# The units of cloud cover: the value of a fully covered sky in each (the
# first is the default); a cover in a unit is `oktas * full / 8`.
cloud_cover_units <- c(okta = 8, fraction = 1, percent = 100)

# The interval mean is a composite Gauss-Legendre quadrature: the interval
# is cut into panels of at most `clear_sky_panel_minutes`, each with the
# four nodes and weights below (on 0 to 1). The clear-sky curve is smooth
# through sunrise and sunset (all its derivatives vanish as cos Z falls to
# 0), so this agrees with a sum over one-second steps to under
# 0.01 W/m² (see the tests).
clear_sky_panel_minutes <- 10
gauss_nodes <- (1 + c(-0.8611363115940526, -0.3399810435848563,
                      0.3399810435848563, 0.8611363115940526)) / 2
gauss_weights <- c(0.3478548451374538, 0.6521451548625461,
                   0.6521451548625461, 0.3478548451374538) / 2

#' Clear-sky and cloudy-sky irradiance from the sun's position and cloud
#' cover
#'
#' Estimates the global horizontal irradiance, W/m², averaged over the
#' interval of `averaging_minutes` that ends at `time`, for sites without a
#' pyranometer: weather stations that report cloud cover, and forecasts
#' that carry cloud cover but no irradiance. [wbgt()] uses the same
#' estimate when it is given `cloud_cover` in place of `solar`, and
#' [wbgt_table()] when a table has a column of cloud cover in place of
#' `solar_w_m2`, and [wbgt_raster()] for grids of total cloud cover (such as
#' ERA5's `tcc` or CMIP's `clt`) without an irradiance, or with its
#' argument `cloud_cover`: a cell-hour of the grid gets the very irradiance
#' that this function gives for its time, its cell's centre and its cover.
#'
#' @section Method:
#' The clear-sky irradiance follows Haurwitz (1945):
#' \deqn{G_{clear} = 1098 \cos Z \exp(-0.059 / \cos Z)}{G_clear = 1098 cos Z exp(-0.059 / cos Z)}
#' W/m² while the sun is above the horizon (\eqn{\cos Z > 0}{cos Z > 0}),
#' 0 otherwise, with Z the zenith angle of the sun as it appears: raised
#' by the refraction of a standard atmosphere, as in the WBGT model. It is
#' averaged over the interval from the sun's position through it, not only
#' at its middle or end: by a Gauss-Legendre quadrature of four nodes on
#' each panel of at most 10 minutes (six panels for an hour). The sun is
#' the package's own solar position (the one its plausibility checks use),
#' computed at the start and the end of the interval; between them its
#' declination and hour angle move linearly (within 0.001 degrees of
#' the sun's place over a day). The curve is smooth through sunrise and sunset, and
#' the quadrature agrees with a sum over one-second steps of the sun
#' computed at each step to within 0.001 W/m² (measured over random
#' intervals of 1 to 180 minutes at latitudes from 45 S to 70 N), and to
#' within 0.01 W/m² over a whole day. With
#' `averaging_minutes = 0` the value is that of the instant `time`.
#'
#' With `cloud_cover`, the clear-sky value is multiplied by the cloud
#' factor of Kasten and Czeplak (1980):
#' \deqn{G = G_{clear} (1 - 0.75 (N / 8)^{3.4})}{G = G_clear (1 - 0.75 (N / 8)^3.4)}
#' with N the total cloud cover in oktas: 1 for a clear sky, 0.25 for an
#' overcast one. The factor takes the cover as it is given for the
#' interval (a report at its end, or its mean).
#'
#' @section Accuracy:
#' Both formulas are fits to long records of mid-latitude stations; neither
#' knows the type or the thickness of the clouds, the haze or the altitude
#' of the site. Single hours can be far off (a broken sky may leave the
#' sun clear or hide it); sums over days and seasons are much closer.
#' Measured on the included [greensboro] year (its TMY3 total cloud cover,
#' in tenths, given as a fraction), against TMY3's own hourly irradiance,
#' over the 4791 daylight hours (an estimate or a TMY3 value above 0); the
#' WBGT computed with each irradiance and every other input the same:
#'
#' | hours | n | irradiance bias (W/m²) | RMSE (W/m²) | WBGT bias (K) | RMSE (K) |
#' |---|---:|---:|---:|---:|---:|
#' | all daylight hours | 4791 | -13.1 | 106.8 | -0.11 | 0.85 |
#' | winter (DJF) | 1009 | -22.2 | 64.6 | -0.30 | 0.89 |
#' | spring (MAM) | 1290 | -36.8 | 119.8 | -0.22 | 0.81 |
#' | summer (JJA) | 1370 | +11.5 | 128.6 | +0.07 | 0.80 |
#' | autumn (SON) | 1122 | -7.7 | 90.7 | -0.05 | 0.91 |
#' | NWS "low" | 4184 | -17.0 | 96.5 | -0.13 | 0.81 |
#' | NWS "moderate" | 421 | +17.5 | 156.6 | +0.04 | 0.88 |
#' | NWS "high" | 102 | -8.0 | 189.0 | -0.08 | 1.29 |
#' | NWS "very high" | 42 | +50.3 | 94.1 | +0.23 | 0.69 |
#' | NWS "extreme" | 42 | -4.6 | 178.8 | -0.35 | 2.18 |
#' | cloud 0-2 tenths | 1341 | +25.1 | 49.7 | +0.20 | 0.63 |
#' | cloud 3-5 tenths | 770 | +58.9 | 86.9 | +0.35 | 0.67 |
#' | cloud 6-9 tenths | 1094 | -12.0 | 105.8 | -0.06 | 0.74 |
#' | cloud 10 tenths | 1586 | -81.2 | 144.8 | -0.65 | 1.12 |
#'
#' Bias is the estimate minus TMY3; the categories are those of the WBGT
#' with TMY3's irradiance (scheme `"nws"`, see [heat_stress_category()]).
#' The WBGT differs by at most 0.25 K in half of the daylight hours, by
#' 1.20 K in 90 % and by 3.22 K in 99 % of them (8.38 K at most). The
#' largest differences are hours of calm air, where the globe reacts most
#' to the sun: overcast hours to which TMY3 gives much sun (thin high
#' cloud, 459 to 925 W/m² under a sky reported as fully covered, where the
#' estimate gives a quarter of a clear sky), and hours of a low sun near
#' sunrise and sunset, where the model's direct beam starts (see "The
#' model's steps" in [wbgt()]). The estimate is too high for partly cloudy
#' skies and too low for overcast ones, on average; over whole days it
#' misses TMY3's daily sum by 0.58 kWh/m² of 4.29 on average.
#'
#' TMY3's own irradiance is, for most hours, itself modelled from cloud
#' observations (by a model that knows more than the cloud amount), so
#' agreement with it flatters this method: against a pyranometer the
#' errors of single hours are larger. The figures come from
#' `bench/cloud-estimate.R` in the package's source repository.
#'
#' @references
#' Haurwitz, B. (1945). Insolation in relation to cloudiness and cloud
#' density. Journal of Meteorology, 2, 154-166.
#'
#' Kasten, F. and Czeplak, G. (1980). Solar and terrestrial radiation
#' dependent on the amount and type of cloud. Solar Energy, 24, 177-189.
#'
#' @param time Date-time at the end of the averaging interval, `POSIXct`
#'   (or `POSIXlt`) in any time zone.
#' @param latitude Latitude, degrees north (-90 to 90).
#' @param longitude Longitude, degrees east.
#' @param averaging_minutes Length of the interval that ends at `time`,
#'   minutes (0 to 1440; 0 for an instant).
#' @param cloud_cover Total cloud cover, in `cloud_cover_unit`; `NULL` (the
#'   default) for a clear sky.
#' @param cloud_cover_unit `"okta"` (the default, 0 to 8), `"fraction"`
#'   (0 to 1) or `"percent"` (0 to 100).
#' @return A double vector of irradiances, W/m², one per element of the
#'   arguments (recycled to a common length). `NA` where an argument is
#'   missing, or `time` lies outside the years 1884 to 2115, `latitude`
#'   outside -90 to 90 or `averaging_minutes` outside 0 to 1440. Cloud cover
#'   outside the range of its unit is an error (class
#'   `tarnu_error_argument`, with the fields `argument`, `unit` (the unit
#'   the values look like, if any) and `fix`); so is a cover of 9 oktas,
#'   which in SYNOP reports means a sky hidden by fog or snow: set such
#'   values to `NA` (or to 8) first.
#' @seealso [wbgt()] and [wbgt_raster()], whose `cloud_cover` arguments use
#'   this estimate.
#' @export
#' @examples
#' # An hour around noon at Greensboro in July: clear, half and fully covered
#' clear_sky_irradiance(as.POSIXct("2024-07-15 13:00", tz = "Etc/GMT+5"),
#'                      latitude = 36.1, longitude = -79.95,
#'                      averaging_minutes = 60, cloud_cover = c(0, 4, 8))
#'
#' # Against TMY3's irradiance on a day of the included data
#' day <- greensboro[format(greensboro$time, "%Y-%m-%d") == "1989-06-25", ]
#' est <- clear_sky_irradiance(day$time, 36.1, -79.95, 60,
#'                             cloud_cover = day$total_cloud_cover_tenths / 10,
#'                             cloud_cover_unit = "fraction")
#' round(cbind(tmy3 = day$ghi_w_m2, estimate = est))
clear_sky_irradiance <- function(time, latitude, longitude, averaging_minutes,
                                 cloud_cover = NULL,
                                 cloud_cover_unit = c("okta", "fraction", "percent")) {
  call <- sys.call()
  cloud_estimate(check_instants(time, call), latitude, longitude,
                 averaging_minutes, cloud_cover, cloud_cover_unit, call)
}

# The estimate of clear_sky_irradiance() from its arguments, with `time`
# as UTC seconds; argument errors name the argument in `call`, the cover
# under `name` (the argument `cloud_cover` of wbgt(), or a table's column,
# whose name carries its unit). Rows whose sun cannot be placed (a missing
# or invalid time, latitude or averaging interval) get `unplaced`.
cloud_estimate <- function(seconds, latitude, longitude, averaging_minutes,
                           cloud_cover, cloud_cover_unit, call, unplaced = NA_real_,
                           name = "cloud_cover") {
  latitude <- check_numeric(latitude, "latitude", call)
  longitude <- check_numeric(longitude, "longitude", call)
  averaging_minutes <- check_numeric(averaging_minutes, "averaging_minutes", call)
  lens <- c(time = length(seconds), latitude = length(latitude),
            longitude = length(longitude), averaging_minutes = length(averaging_minutes))
  factor <- 1
  if (!is.null(cloud_cover)) {
    factor <- cloud_factor(cloud_cover, cloud_cover_unit, call, name)
    lens[[name]] <- length(factor)
  }
  n <- common_length(lens, call)
  # the sun of a longitude from 0 to 360 is that of the same longitude
  # from -180 to 180, bit for bit, as the model wraps it
  clear <- clear_sky_mean(seconds, latitude, wrap_longitude(longitude), averaging_minutes)
  if (!is.na(unplaced)) clear[is.na(clear)] <- unplaced
  recycle(clear * factor, n)
}

# `time` as UTC seconds: a POSIXct (or POSIXlt), else an error naming it.
check_instants <- function(time, call) {
  if (inherits(time, "POSIXlt")) time <- as.POSIXct(time)
  if (!inherits(time, "POSIXct")) {
    abort(sprintf(paste0("`time` must be a date-time (POSIXct), not %s; ",
                         "convert it with as.POSIXct() and its time zone."),
                  describe_type(time)), call, argument = "time")
  }
  as.numeric(time)
}

# The cloud factor of Kasten and Czeplak for cover given in `unit` (one of
# names(cloud_cover_units)); NA where the cover is missing. A cover outside
# the unit's range is an error that names it (`name`), with the unit the
# values look like when they fit another one.
cloud_factor <- function(cloud_cover, unit, call, name = "cloud_cover") {
  unit <- check_choice(unit, names(cloud_cover_units), "cloud_cover_unit", call)
  cover <- check_numeric(cloud_cover, name, call)
  full <- cloud_cover_units[[unit]]
  bad <- which(cover < 0 | cover > full)
  if (length(bad) > 0) abort_cloud_cover(cover, bad, unit, call, name)
  oktas <- cover * (8 / full)
  1 - kasten_czeplak_a * (oktas / 8)^kasten_czeplak_b
}

# The error of cloud cover out of the range of its unit: how many values,
# the first of them, and what fixes them. Values that all fit a larger
# unit look like it (oktas, then tenths, then percent); 9 oktas is SYNOP's
# code of a sky hidden by fog or snow.
abort_cloud_cover <- function(cover, bad, unit, call, name) {
  full <- cloud_cover_units[[unit]]
  larger <- sort(c(cloud_cover_units, tenths = 10))
  larger <- larger[larger > full & larger >= max(cover, na.rm = TRUE)]
  obscured <- unit == "okta" && all(cover[bad] == 9)
  looks <- if (obscured || min(cover, na.rm = TRUE) < 0) NA_character_ else names(larger)[1]
  fix <- if (obscured) {
    "9 oktas means a sky hidden by fog or snow: set those values to NA (or 8)"
  } else if (is.na(looks)) {
    "set the values that are not a cloud cover (codes of missing reports) to NA"
  } else if (looks == "tenths") {
    paste("they look like tenths: divide them by 10 and", cloud_unit_fix(name, "fraction"))
  } else {
    cloud_unit_fix(name, looks)
  }
  abort(sprintf("`%s` has %s outside 0 to %s %s (e.g. %s): %s.", name,
                count_of(length(bad), "value"), format(full), plural_unit(unit),
                format(cover[bad[1]]), fix),
        call, argument = name, unit = looks, fix = fix)
}

# How the cover `name` is said to be in `unit`: wbgt()'s argument by
# `cloud_cover_unit`, a table's column by its name.
cloud_unit_fix <- function(name, unit) {
  if (name == "cloud_cover") {
    sprintf("set `cloud_cover_unit = \"%s\"`", unit)
  } else {
    sprintf("name the column `cloud_cover_%s`", unit)
  }
}

plural_unit <- function(unit) {
  c(okta = "oktas", fraction = "(a fraction)", percent = "percent")[[unit]]
}

# The clear-sky irradiance after Haurwitz, W/m², averaged over the
# intervals of `averaging_minutes` that end at `seconds` (UTC seconds since
# 1970), at the sites `latitude`, `longitude` (degrees). Arguments of
# length n or 1; NA where an argument is missing or out of range (see
# clear_sky_irradiance()).
clear_sky_mean <- function(seconds, latitude, longitude, averaging_minutes) {
  n <- max(length(seconds), length(latitude), length(longitude),
           length(averaging_minutes))
  if (n == 0 || min(length(seconds), length(latitude), length(longitude),
                    length(averaging_minutes)) == 0) return(numeric())
  seconds[!(seconds >= extended_range_seconds[1] &
              seconds < extended_range_seconds[2])] <- NA_real_
  latitude <- na_outside(latitude, -90, 90)
  averaging_minutes <- na_outside(averaging_minutes, 0, 1440)
  panels <- pmax(1, ceiling(averaging_minutes / clear_sky_panel_minutes))
  mean <- rep(NA_real_, n)
  # rows of one number of panels share the nodes' places in the interval
  for (k in unique(panels[!is.na(panels)])) {
    rows <- which(rep_len(panels == k, n))
    at <- function(x) if (length(x) == 1) x else x[rows]
    mean[rows] <- panel_mean(at(seconds), at(latitude), at(longitude),
                             at(averaging_minutes), k)
  }
  mean
}

# The Gauss-Legendre mean over intervals cut into k panels each. The sun
# is computed at the start and the end of each interval; between them its
# declination (as its sine) and its hour angle move linearly, which puts
# the sun within 0.001 degrees of its place over a day (0.00001 degrees
# over an hour).
panel_mean <- function(seconds, latitude, longitude, averaging_minutes, k) {
  # each node's place in the interval (0 its start, 1 its end) and weight
  place <- as.vector(outer(gauss_nodes, 0:(k - 1), `+`)) / k
  weight <- rep(gauss_weights, k) / k
  phi <- latitude * rad
  sin_phi <- sin(phi)
  cos_phi <- cos(phi)
  start <- sun_position_runs(seconds - 60 * averaging_minutes)
  end <- sun_position_runs(seconds)
  sin_dec <- start$sin_declination
  d_sin_dec <- end$sin_declination - sin_dec
  hour_angle <- (start$sidereal + longitude) * rad
  # the hour angle moves by about 0.25 degrees a minute; the difference is
  # taken about that, as the sidereal angles jump by 360 degrees where the
  # right ascension wraps
  turn <- 0.25 * averaging_minutes
  d_hour_angle <- (turn + wrap_degrees(end$sidereal - start$sidereal - turn)) * rad
  total <- 0
  for (j in seq_along(place)) {
    s <- sin_dec + d_sin_dec * place[j]
    mu <- sin_phi * s + cos_phi * sqrt(1 - s * s) * cos(hour_angle + d_hour_angle * place[j])
    total <- total + weight[j] * haurwitz(apparent_cos_zenith(mu))
  }
  total
}

# The cosine of the zenith angle of the sun as it appears, from that of
# its geometric position `mu`: the elevation raised by the refraction of a
# standard atmosphere (1013.25 hPa, 288 K) as the model computes it, none
# below a geometric elevation of -1 degree.
apparent_cos_zenith <- function(mu) {
  near <- which(mu > -0.02)  # a sun below -1.1 degrees stays below the horizon
  if (length(near) == 0) return(mu)
  e <- asin(pmin(mu[near], 1)) / rad
  r <- numeric(length(e))
  low <- which(e >= -1 & e < 19.225)
  high <- which(e >= 19.225 & e < 89.99999)
  el <- e[low]
  r[low] <- ((2e-5 * el + 0.0196) * el + 0.1594) * 1013.25 /
    (((0.0845 * el + 0.505) * el + 1) * 288)
  r[high] <- 0.015902395833333333 / tan(e[high] * rad)
  mu[near] <- sin((e + r) * rad)
  mu
}

# The Haurwitz clear-sky irradiance for cosines of the zenith angle `mu`.
haurwitz <- function(mu) {
  up <- !is.na(mu) & mu > 0
  out <- numeric(length(mu))
  out[is.na(mu)] <- NA_real_
  out[up] <- haurwitz_a_w_m2 * mu[up] * exp(-haurwitz_b / mu[up])
  out
}

# `expr` (the report of a run's notes), without the warning about the time
# of the irradiance's daily peak when `estimated`: an irradiance estimated
# from the sun at the rows' own times peaks wherever their clear hours
# fall, which says nothing of their time zone.
without_peak_warning <- function(expr, estimated) {
  if (!estimated) return(expr)
  withCallingHandlers(expr, tarnu_warning_time_zone = function(w) {
    invokeRestart("muffleWarning")
  })
}

# A result of wbgt() with the irradiance estimated from cloud cover: the
# column `estimated_solar_w_m2` after the air temperature says so in every
# row.
with_estimated_solar <- function(out, solar) {
  n <- nrow(out)
  cols <- unclass(out)
  at <- grep("^air_temperature_", names(cols))[1]
  cols <- append(cols, list(estimated_solar_w_m2 = recycle(solar, n)), after = at)
  structure(cols, row.names = .set_row_names(n), class = class(out))
}

# Cloud cover over grids (wbgt_raster()): the unit of a variable, the
# judgement of a whole variable in another unit, and the estimate of each
# block, whose cell-hours of a cover outside its unit's range fail alone.

# The spellings of each unit of cloud cover in data files (normalised as
# normalise_unit() does, without brackets: ERA5 writes "(0 - 1)").
cloud_unit_spellings <- list(
  okta = c("okta", "oktas", "octa", "octas"),
  fraction = c("1", "0-1", "fraction"),
  percent = c("%", "percent", "pct")
)

# The unit of the cloud cover `variable` (one of names(cloud_cover_units))
# from `unit`, what the data or the `units` argument state; a unit that is
# none of them, or none stated (cloud cover has no unit that goes without
# saying: reanalyses give fractions, climate models percent, stations
# oktas), is an error of class tarnu_error_units that names the variable.
cloud_variable_unit <- function(unit, variable, call) {
  key <- gsub("[()]", "", normalise_unit(if (is.na(unit)) "" else unit))
  found <- names(cloud_unit_spellings)[vapply(cloud_unit_spellings, function(s) key %in% s, NA)]
  if (length(found) == 1L) return(found)
  said <- if (nzchar(key)) sprintf("has the unit \"%s\", which is not", unit) else "states no unit; it needs"
  abort(sprintf(paste0("The cloud cover `%s` %s a unit of cloud cover (\"1\" or \"0-1\" for a ",
                       "fraction, \"%%\" for percent, \"okta\"); state it with `units = ",
                       "c(%s = \"...\")`."), variable, said, r_name(variable)),
        call, class = "tarnu_error_units", argument = "units", input = variable)
}

# The unit, other than `unit`, that the cloud cover `cover` (its values as
# given) is in: NULL unless more than column_share of its finite values lie
# outside the range of `unit` and another unit puts at most 1 /
# column_likelier as many outside its own (the smaller unit first: oktas,
# then percent). A few values out of range (a code of a missing report, a
# fault) never make the variable's unit wrong: their cell-hours fail alone.
judge_cloud_unit <- function(cover, unit) {
  x <- cover[is.finite(cover)]
  outside <- function(u) sum(x < 0 | x > cloud_cover_units[[u]])
  found <- outside(unit)
  if (length(x) == 0L || found <= column_share * length(x)) return(NULL)
  others <- setdiff(names(sort(cloud_cover_units)), unit)
  in_other <- vapply(others, outside, 0)
  best <- which.min(in_other)
  if (in_other[[best]] * column_likelier > found) return(NULL)
  list(unit = others[[best]], outside = found, count = length(x),
       example = x[x < 0 | x > cloud_cover_units[[unit]]][1])
}

# Steps of a run whose cloud cover is judged before it starts: a few, evenly
# spread, as many as hold about cloud_sample_values values.
cloud_sample_steps <- 8L
cloud_sample_values <- 4e6

# Judges the cloud cover of a run before any computing (see
# judge_cloud_unit()) from some of its time steps: `v`, the role's variable
# (role_variable()), `source` (role_source()), `ncell` cells, in `unit`.
# A variable in another unit is an error of class tarnu_error_units whose
# `fix` states that unit; a variable that looks like a fraction stated in
# another unit, a warning (see warn_cloud_fraction()).
check_cloud_unit <- function(v, source, ncell, unit, variable, call) {
  steps <- length(source$piece)
  k <- max(1L, min(steps, cloud_sample_steps, floor(cloud_sample_values / ncell)))
  picked <- unique(round(seq(1, steps, length.out = k)))
  cover <- unlist(lapply(picked, function(s) {
    piece <- source$piece[s]
    r <- v$rasters[[piece]][[source$layer[s]]]
    mask_missing(read_rows(r, 1, terra::nrow(r)), source$pieces[[piece]]$missing)
  }), use.names = FALSE)
  judged <- judge_cloud_unit(cover, unit)
  if (is.null(judged)) return(warn_cloud_fraction(cover, unit, variable, call))
  fix <- cloud_units_fix(variable, judged$unit)
  abort(sprintf(paste0("The cloud cover `%s` has %s of %s outside 0 to %s %s (e.g. %s) in ",
                       "the time steps looked at: it looks like %s; set `%s`."),
                variable, format_count(judged$outside), count_of_text(judged$count, "value"),
                format(cloud_cover_units[[unit]]), plural_unit(unit),
                format_values(judged$example), plural_unit(judged$unit), fix),
        call, class = "tarnu_error_units", argument = "units", input = variable,
        unit = judged$unit, fix = fix)
}

# How `units` states that the cloud cover `variable` is in `unit`.
cloud_units_fix <- function(variable, unit) {
  sprintf("units = c(%s = \"%s\")", r_name(variable),
          c(okta = "okta", fraction = "1", percent = "%")[[unit]])
}

# A cloud cover stated in percent or oktas none of whose values (at least
# fraction_rows of them, not all 0) is above 1 looks like a fraction: a
# warning of class tarnu_warning_units with the `units` that states one
# (not an error: a clear sky over a small region can look the same).
warn_cloud_fraction <- function(cover, unit, variable, call) {
  x <- cover[is.finite(cover)]
  if (unit == "fraction" || length(x) < fraction_rows || max(x) > 1 || max(x) == 0) {
    return(invisible())
  }
  fix <- cloud_units_fix(variable, "fraction")
  warn(sprintf(paste0("The cloud cover `%s` has no value above 1 (%s in the time steps ",
                      "looked at) in %s: it looks like a fraction; if it is one, set `%s`."),
               variable, count_of_text(length(x), "value"), plural_unit(unit), fix),
       call, class = "tarnu_warning_units", input = variable, unit = "fraction", fix = fix)
}

# The irradiance of a grid's block estimated from its cloud cover `cover`
# (in `unit`), as wbgt() estimates it, at the instants `seconds` (UTC) of
# the cells at `latitude` and `longitude`: a list of `solar` and `invalid`,
# the cell-hours whose cover lies outside the range of its unit (their
# irradiance is 0 here, and they fail, see fail_invalid_cover()). A missing
# cover gives a missing irradiance.
grid_cloud_solar <- function(cover, unit, seconds, latitude, longitude, averaging_minutes) {
  invalid <- which(cover < 0 | cover > cloud_cover_units[[unit]])
  cover[invalid] <- 0
  solar <- cloud_estimate(seconds, latitude, longitude, averaging_minutes, cover, unit,
                          NULL, unplaced = 0)
  solar[invalid] <- 0
  list(solar = solar, invalid = invalid)
}

# The results of a block (`out`, from observation_chunk(), with its notes)
# with the cell-hours `invalid` failed for their cloud cover (status 2),
# unless the batch routine failed them for a missing or invalid input.
fail_invalid_cover <- function(out, invalid) {
  if (length(invalid) == 0L) return(out)
  notes <- attr(out, "notes")
  cause <- integer(length(out$status))
  cause[invalid] <- cause_of[["invalid_cloud_cover"]]
  out <- fail_rows(out, cause)
  notes$causes <- tabulate(out$cause, nrow(causes))
  attr(out, "notes") <- notes
  out
}

# The output `estimated_solar_w_m2` of wbgt_raster() exists only where the
# irradiance is `estimated` from cloud cover.
check_estimate_output <- function(outputs, estimated, call) {
  if (estimated || !"estimated_solar_w_m2" %in% outputs) return(invisible())
  abort(paste0("`outputs` asks for \"estimated_solar_w_m2\", but the irradiance is not ",
               "estimated: the data give it (cloud cover is used only without an ",
               "irradiance, or with `cloud_cover`)."), call, argument = "outputs")
}

# What the files and rasters of wbgt_raster() say of an irradiance
# estimated from the cloud cover `variable` in `unit` (see open_writer()).
estimate_notes <- function(variable, unit) {
  c(irradiance = sprintf(paste0("estimated from the total cloud cover `%s` (%s): clear sky ",
                                "after Haurwitz averaged over each interval, dimmed after ",
                                "Kasten and Czeplak (see ?tarnu::clear_sky_irradiance)"),
                         variable, c(okta = "oktas", fraction = "a fraction",
                                     percent = "percent")[[unit]]))
}
