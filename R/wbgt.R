#' Wet-bulb globe temperature from weather observations
#'
#' Computes the wet-bulb globe temperature (WBGT) and its components (the
#' wind speed at 2 m, the black-globe, natural wet-bulb and psychrometric
#' wet-bulb temperatures) for each observation. The arguments are vectors of
#' a common length; arguments of length 1 are recycled.
#'
#' @section Units:
#' Each kind of input is read in the unit its argument names:
#' `temperature_unit` for `air_temperature` and `dew_point` (`"C"`, `"F"` or
#' `"K"`; also `"degC"`, `"celsius"`, `"degF"`, `"fahrenheit"`, `"kelvin"`),
#' `wind_unit` for `wind_speed` (`"m/s"`, `"km/h"`, `"mph"` or `"knots"`)
#' and `pressure_unit` for `pressure` (`"hPa"` (= mbar), `"kPa"`, `"Pa"`,
#' `"inHg"` or `"mmHg"`). The values are converted to °C, m/s and hPa for
#' the model. `vertical_temperature_difference` is a difference in the
#' degrees of `temperature_unit`. The result gives its temperatures in
#' `output_unit` (°C by default, `"F"` or `"K"`), and the names of its
#' temperature columns end in the unit: `wbgt_c`, `wbgt_f` or `wbgt_k`, and
#' so on. The wind speed at 2 m stays in m/s (`estimated_wind_speed_m_s`).
#'
#' @section Time:
#' `time` is an absolute instant (a `POSIXct` in any time zone): the end of
#' the interval over which `solar` (and the other values) were averaged. It
#' is converted to UTC calendar fields and handed to the model with an
#' offset of 0, so that any zone, including those with half-hour offsets and
#' daylight saving time, gives the same result as the same instant written
#' in UTC. The model takes whole minutes: each instant is rounded to the
#' nearest minute first (30 seconds round up). The sun's position is taken at
#' the middle of the averaging interval, `averaging_minutes / 2` before
#' `time`.
#'
#' The sun model covers the years 1950 to 2049 (UTC). Instants of the years
#' 1884 to 1949 and 2050 to 2115 are accepted: the sun is evaluated at the
#' instant moved into 1950 to 2049 by whole periods of 12053 days (33 years,
#' after which the sun stands almost where it stood), keeping the time of day
#' and every other input. This is an approximation. Each period moves the
#' solar elevation by at most 0.02 degrees (0.04 for two periods, the most
#' that is used) when the sun is above 1 degree; with the irradiance of a
#' clear or cloudy sky this changes the WBGT by at most 0.03 K (0.05 K for
#' two periods) while the sun is above 5 degrees, and by less than 0.015 K
#' (0.03 K) at 99.9 % of all instants. Within a few tenths of a degree of
#' the horizon the model is sensitive to the sun's elevation (it switches
#' between its day and night wind profiles, and divides the direct beam by
#' the cosine of the zenith angle), and the WBGT there can differ by up to
#' 0.5 K. Instants before 1884 or after 2115 fail their row.
#'
#' @section Humidity:
#' Give exactly one of `relative_humidity` and `dew_point`. A dew point is
#' converted to relative humidity as
#' `100 * es(dew_point) / es(air_temperature)`, with `es` the package's
#' saturation vapour pressure over water ([saturation_vapor_pressure()]).
#'
#' Humidity slightly above saturation is a common artefact of humidity
#' sensors and of rounded reports: a relative humidity above 100 and up to
#' 105 percent, or a dew point that far above the air temperature (about
#' 0.85 K at 30 °C, 0.67 K at 0 °C), is set to 100 percent, and one warning (class
#' `tarnu_warning_humidity`) counts the rows. Beyond 105 percent the row
#' fails with a message naming `relative_humidity` or `dew_point`; so does a
#' missing dew point ("missing input: dew_point").
#'
#' @section Checks and warnings:
#' Arguments of the wrong type or length are errors that name the argument.
#' Problems of single rows (a missing value, a value out of range, a solver
#' that does not converge, an implausible result) never stop the
#' calculation: the row gets a non-zero `status`, a `status_message` and
#' `NA` results, and one warning reports how many rows failed and their
#' most common messages.
#'
#' Values that look like a unit mistake give one warning per argument,
#' which names the unit the values look like and the argument that sets it
#' (for example "`air_temperature` has 24 values outside -90 to 60 °C (e.g.
#' 91 °C): it looks like °F; set `temperature_unit = "F"`."); the rows are
#' computed as given. The checks: a `pressure` outside 300 to 1100 hPa, an
#' `air_temperature` or `dew_point` outside -90 to 60 °C, a
#' `relative_humidity` never above 1 (a fraction given instead of percent),
#' a `solar` above 1500 W/m² (an energy sum given instead of an
#' irradiance).
#'
#' @section Implausible results:
#' A row whose results no real atmosphere can produce fails with status 4.
#' The rule: a wetted thermometer is never far warmer than its dry
#' counterpart. A row is implausible when its psychrometric wet bulb (shaded
#' and ventilated) is more than 10 K above the air temperature, or its
#' natural wet bulb (in the sun) more than 10 K above both the air and the
#' globe temperature. For physically possible inputs the model stays within
#' a few kelvin of these bounds (within 0.5 K over a typical year), while
#' inputs in a wrong unit (°F or kelvin taken for °C, inHg or kPa for hPa)
#' put the wet bulbs hundreds of kelvin above them; the message says which
#' wet bulb broke the rule and suggests a unit mistake. Other rows keep
#' their status and results unchanged.
#'
#' @section The model at its edges:
#' \itemize{
#'   \item Wind: the globe and wet-bulb solvers use at least 0.13 m/s. A
#'     lower speed, including a reported calm (0 m/s), is treated as
#'     0.13 m/s (at a `wind_height` of 2 m the column
#'     `estimated_wind_speed_m_s` still shows the speed given). Calm, sunny
#'     hours therefore give the highest globe temperatures: in the
#'     [greensboro] year the ten hottest globe temperatures (59 to 65 °C)
#'     are all hours of calm.
#'   \item Averaging: with `averaging_minutes` above 0 the sun is taken at
#'     the middle of the interval. In the hour of sunrise or sunset that
#'     point can lie in a low sun while the irradiance was mostly measured
#'     with the sun lower still (or below the horizon), and the model, which
#'     divides the direct beam by the cosine of the zenith angle, can
#'     overestimate the direct beam on the globe: in the [greensboro] year,
#'     10 of the 693 hours with an irradiance between 0 and 50 W/m² have a
#'     globe more than 10 K above the air (up to 19.5 K, all in calm air).
#'     `averaging_minutes` must match how `solar` was measured: the mean of
#'     the interval ending at `time`, or 0 for an instantaneous value.
#' }
#'
#' @section Conditions:
#' Every error and warning of the package has a class, so that one kind can
#' be caught or silenced without the others (for example with
#' `withCallingHandlers(..., tarnu_warning_units = function(w)
#' invokeRestart("muffleWarning"))`):
#' \describe{
#'   \item{`tarnu_error_argument`}{an argument of the wrong type, length or
#'     value (all errors are also of class `tarnu_error`).}
#'   \item{`tarnu_warning_units`}{values that look like a unit mistake.}
#'   \item{`tarnu_warning_humidity`}{humidity above saturation set to 100
#'     percent.}
#'   \item{`tarnu_warning_failed_rows`}{rows that could not be computed.}
#' }
#' All warnings are also of class `tarnu_warning`.
#'
#' @section Large inputs:
#' More than `chunk_size` rows are cut into chunks of `chunk_size` rows,
#' computed in futures under the plan set with [future::plan()]:
#' sequentially by default, in parallel with, for example,
#' `future::plan(future::multisession, workers = 2)` (a laptop),
#' `future::plan(future::multicore, workers = 2)` (a Linux server) or
#' `future.batchtools::batchtools_slurm` (a cluster, see
#' `vignette("scale", package = "tarnu")`). A cluster gets a future per
#' chunk; the workers of this machine get a few tasks of many chunks each,
#' and exchange inputs and results through files in [tempdir()]. No more
#' futures are in flight than the plan has workers, and a worker holds one
#' chunk at a time. Progress is reported through \pkg{progressr}, in rows,
#' as chunks or tasks finish; wrap the call in [progressr::with_progress()] (or enable
#' [progressr::handlers()] globally) to see it. Under `Rscript`, progressr
#' reports nothing unless `options(progressr.enable = TRUE)` is set, since
#' the session is not interactive. The result is identical, bit for bit,
#' whatever the plan and the chunk size.
#'
#' @param time Date-time at the end of the averaging interval, `POSIXct`
#'   (or `POSIXlt`) in any time zone, of the years 1884 to 2115.
#' @param latitude Latitude, degrees north (-90 to 90).
#' @param longitude Longitude, degrees east (-180 to 180; longitudes from 0
#'   to 360, as many gridded data sets count them, are wrapped to -180 to 180).
#' @param solar Global horizontal solar irradiance, W/m², the mean
#'   over the averaging interval (not below 0).
#' @param air_temperature Air temperature, in `temperature_unit`.
#' @param relative_humidity Relative humidity, percent (0 to 100; up to 105
#'   is taken as 100).
#' @param dew_point Dew-point temperature, in `temperature_unit`, instead of
#'   `relative_humidity`.
#' @param wind_speed Wind speed, in `wind_unit`, measured at `wind_height`.
#' @param pressure Barometric (station) pressure, in `pressure_unit`.
#' @param wind_height Height of the wind measurement, m. Speeds measured at
#'   another height than 2 m are reduced to 2 m with a stability-dependent
#'   power law (10 m is the standard anemometer height).
#' @param urban Logical: is the site urban (`TRUE`) or rural (`FALSE`)?
#'   Used for the wind profile only.
#' @param averaging_minutes Length of the averaging interval that ends at
#'   `time`, whole minutes (0 to 1440); 0 for an instantaneous value.
#' @param vertical_temperature_difference Vertical air-temperature
#'   difference, in degrees of `temperature_unit`, used for the stability
#'   class at night when `wind_height` is not 2 m; 0 if unknown.
#' @param id Optional key of each observation (a station code, a row number
#'   of your data, ...), kept as the first column `id` of the result so that
#'   it joins back to the input.
#' @param chunk_size Largest number of rows computed in one call; more rows
#'   are split into chunks (see "Large inputs").
#' @param temperature_unit Unit of `air_temperature` and `dew_point`: `"C"`
#'   (the default), `"F"` or `"K"` (see "Units").
#' @param wind_unit Unit of `wind_speed`: `"m/s"` (the default), `"km/h"`,
#'   `"mph"` or `"knots"`.
#' @param pressure_unit Unit of `pressure`: `"hPa"` (the default), `"kPa"`,
#'   `"Pa"`, `"inHg"` or `"mmHg"`.
#' @param output_unit Unit of the temperatures of the result: `"C"` (the
#'   default), `"F"` or `"K"`.
#'
#' @return A data frame of class `tarnu_wbgt` with one row per observation,
#'   in the order of the input, and the columns below, where `_c` (°C) is
#'   `_f` or `_k` for an `output_unit` of °F or kelvin:
#'   \describe{
#'     \item{id}{the `id` given, if any.}
#'     \item{time}{the observation time as given (`POSIXct`, in the time
#'       zone of `time`).}
#'     \item{latitude, longitude}{the site, only when it differs between
#'       rows.}
#'     \item{air_temperature_c}{the air temperature.}
#'     \item{status}{integer: 0 computed; 1 an input is missing; 2 an input
#'       is out of range; -1 the calculation did not converge (or the date
#'       lies outside what the solar model accepts); 3 the calculation gave
#'       an invalid result; 4 the result is implausible (see "Implausible
#'       results").}
#'     \item{status_message}{"ok", or what went wrong.}
#'     \item{estimated_wind_speed_m_s}{wind speed at 2 m, m/s.}
#'     \item{globe_temperature_c}{black-globe temperature.}
#'     \item{natural_wet_bulb_c}{natural wet-bulb temperature.}
#'     \item{psychrometric_wet_bulb_c}{psychrometric wet-bulb temperature
#'       (can be `NA` in a row of status 0 when its own solver failed).}
#'     \item{wbgt_c}{wet-bulb globe temperature:
#'       0.1 air temperature + 0.2 globe + 0.7 natural wet bulb.}
#'   }
#'   The numeric results are `NA` unless `status` is 0. They are computed in
#'   single precision (in °C) and stored as doubles. The result is an
#'   ordinary data frame with a class for printing and plotting: any row
#'   subset, with `[` or with dplyr verbs, is still a complete result.
#'
#' @seealso [wbgt_table()] for a table that already holds the model's 17
#'   input columns, [heat_stress_category()] to classify the results,
#'   [plot.tarnu_wbgt()], [greensboro] for example data.
#' @export
#' @examples
#' # One summer afternoon observation in North Carolina (UTC-5)
#' wbgt(
#'   time = as.POSIXct("2024-07-15 15:00", tz = "Etc/GMT+5"),
#'   latitude = 36.1, longitude = -79.95,
#'   solar = 800, air_temperature = 33, relative_humidity = 55,
#'   wind_speed = 3, wind_height = 10, averaging_minutes = 60
#' )
#'
#' # The same in US units, with the result in °F
#' wbgt(
#'   time = as.POSIXct("2024-07-15 15:00", tz = "Etc/GMT+5"),
#'   latitude = 36.1, longitude = -79.95,
#'   solar = 800, air_temperature = 91.4, relative_humidity = 55,
#'   wind_speed = 6.7, pressure = 29.92, wind_height = 10,
#'   averaging_minutes = 60, temperature_unit = "F", wind_unit = "mph",
#'   pressure_unit = "inHg", output_unit = "F"
#' )
#'
#' # A day of the example data, humidity given as dew point
#' day <- greensboro[greensboro$time >= as.POSIXct("1989-06-25", tz = "Etc/GMT+5") &
#'                   greensboro$time < as.POSIXct("1989-06-26", tz = "Etc/GMT+5"), ]
#' w <- wbgt(day$time, latitude = 36.1, longitude = -79.95,
#'           solar = pmax(day$ghi_w_m2, 0), air_temperature = day$air_temperature_c,
#'           dew_point = day$dew_point_c, wind_speed = day$wind_speed_m_s,
#'           pressure = day$pressure_hpa, wind_height = 10,
#'           averaging_minutes = 60)
#' summary(w)
wbgt <- function(time, latitude, longitude, solar, air_temperature,
                 relative_humidity = NULL, wind_speed, pressure = 1013.25,
                 wind_height, urban = FALSE, averaging_minutes,
                 vertical_temperature_difference = 0, dew_point = NULL,
                 id = NULL, chunk_size = 1e5, temperature_unit = "C",
                 wind_unit = "m/s", pressure_unit = "hPa", output_unit = "C",
                 implausible = c("fail", "compute")) {
  call <- sys.call()
  check_given(c(wind_height = missing(wind_height),
                averaging_minutes = missing(averaging_minutes)), call)
  if (inherits(time, "POSIXlt")) time <- as.POSIXct(time)
  if (!inherits(time, "POSIXct")) {
    abort(sprintf(paste0("`time` must be a date-time (POSIXct), not %s; ",
                         "convert it with as.POSIXct() and its time zone."),
                  describe_type(time)), call)
  }
  if (is.null(relative_humidity) == is.null(dew_point)) {
    abort("Give exactly one of `relative_humidity` and `dew_point`.", call)
  }
  temperature_unit <- check_unit(temperature_unit, "temperature", "temperature_unit", call)
  units <- list(
    air_temperature = temperature_unit,
    wind_speed = check_unit(wind_unit, "wind", "wind_unit", call),
    pressure = check_unit(pressure_unit, "pressure", "pressure_unit", call),
    vertical_temperature_difference = temperature_unit
  )
  output_unit <- check_unit(output_unit, "temperature", "output_unit", call)
  implausible <- check_choice(implausible, c("fail", "compute"), "implausible", call)
  humidity <- if (is.null(dew_point)) "relative_humidity" else "dew_point"
  if (humidity == "dew_point") units$humidity <- temperature_unit
  values <- list(
    time = as.numeric(time),
    latitude = check_numeric(latitude, "latitude", call),
    longitude = check_numeric(longitude, "longitude", call),
    solar = check_numeric(solar, "solar", call),
    pressure = check_numeric(pressure, "pressure", call),
    air_temperature = check_numeric(air_temperature, "air_temperature", call),
    humidity = check_numeric(if (is.null(dew_point)) relative_humidity else dew_point,
                             humidity, call),
    wind_speed = check_numeric(wind_speed, "wind_speed", call),
    wind_height = check_numeric(wind_height, "wind_height", call),
    urban = check_urban(urban, call),
    averaging_minutes = check_numeric(averaging_minutes, "averaging_minutes", call),
    vertical_temperature_difference = check_numeric(
      vertical_temperature_difference, "vertical_temperature_difference", call)
  )
  chunk_size <- check_chunk_size(chunk_size, call)
  if (!is.null(id) && !is.atomic(id)) {
    abort(sprintf("`id` must be a vector, not %s.", describe_type(id)), call)
  }
  user_names <- argument_names(humidity)
  lens <- lengths(values)
  names(lens) <- user_names[names(values)]
  n <- common_length(c(lens, id = if (is.null(id)) 1L else length(id)), call)

  obs <- observations(values, n, units, humidity, user_names, fix = wbgt_fix,
                      implausible = implausible)
  res <- run_observations(obs, chunk_size)
  report_notes(attr(res, "notes"), obs, n, call)
  new_wbgt_result(res, row_messages(res$cause, obs),
                  result_keys(id, time, values$latitude, wrap_longitude(values$longitude)),
                  values$air_temperature, input_unit = temperature_unit,
                  unit = output_unit)
}

# The name of each quantity (see column_quantities) in wbgt(): its argument;
# the calendar fields come from `time`.
argument_names <- function(humidity) {
  quantities <- unique(column_quantities)
  names <- stats::setNames(quantities, quantities)
  names[calendar_fields] <- "time"
  names[["humidity"]] <- humidity
  c(names, time = "time")
}

# How wbgt() states that a quantity is in `unit`.
wbgt_fix <- function(quantity, unit) {
  if (quantity == "humidity" && unit == "1") {
    return("give it in percent (multiply it by 100)")
  }
  if (quantity == "solar") {
    return("give the mean irradiance of the averaging interval in W/m\u00b2")
  }
  argument <- c(air_temperature = "temperature_unit", humidity = "temperature_unit",
                pressure = "pressure_unit", wind_speed = "wind_unit")[[quantity]]
  sprintf("set `%s = \"%s\"`", argument, unit)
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
