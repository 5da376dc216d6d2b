#' Wet-bulb globe temperature from weather observations
#'
#' Computes the wet-bulb globe temperature (WBGT) and its components (the
#' wind speed at 2 m, the black-globe, natural wet-bulb and psychrometric
#' wet-bulb temperatures) for each observation. The arguments are vectors of
#' a common length; arguments of length 1 are recycled.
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
#' `time`. The model accepts years from 1950 to 2049.
#'
#' @section Humidity:
#' Give exactly one of `relative_humidity` and `dew_point`. A dew point is
#' converted to relative humidity as
#' `100 * es(dew_point) / es(air_temperature)`, with `es` the package's
#' saturation vapour pressure over water ([saturation_vapor_pressure()]). Values above 100 percent (a dew point above
#' the air temperature, usually a rounding artefact of reported data) are
#' set to 100 percent. A missing dew point gives a row with the message
#' "missing input: relative_humidity_percent".
#'
#' @section Checks and warnings:
#' Arguments of the wrong type or length are errors that name the argument.
#' Problems of single rows (a missing value, a value out of range, a solver
#' that does not converge) never stop the calculation: the row gets a
#' non-zero `status`, a `status_message` and `NA` results, and one warning
#' reports how many rows failed and their most common messages.
#'
#' Common unit mistakes give one warning each, and the rows are computed as
#' given: a `pressure` outside 300 to 1100 hPa (kPa or Pa given), a
#' `relative_humidity` never above 1 (a fraction given instead of percent),
#' an `air_temperature` or `dew_point` above 60 °C (kelvin or
#' °F given), a `solar` above 1500 W/m² (an energy sum
#' given instead of an irradiance).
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
#'   \item{`tarnu_warning_failed_rows`}{rows that could not be computed.}
#' }
#' All warnings are also of class `tarnu_warning`.
#'
#' @section Large inputs:
#' More than `chunk_size` rows are cut into chunks of `chunk_size` rows that
#' are evaluated with [future.apply::future_lapply()] under the plan set with
#' [future::plan()]: sequentially by default, in parallel with, for example,
#' `future::plan(future::multisession, workers = 2)`. Progress is reported
#' through \pkg{progressr} once per chunk; wrap the call in
#' [progressr::with_progress()] (or enable [progressr::handlers()] globally)
#' to see it. The result is identical, bit for bit, whatever the plan and
#' the chunk size.
#'
#' @param time Date-time at the end of the averaging interval, `POSIXct`
#'   (or `POSIXlt`) in any time zone.
#' @param latitude Latitude, degrees north (-90 to 90).
#' @param longitude Longitude, degrees east (-180 to 180).
#' @param solar Global horizontal solar irradiance, W/m², the mean
#'   over the averaging interval (not below 0).
#' @param air_temperature Air temperature, °C.
#' @param relative_humidity Relative humidity, percent (0 to 100).
#' @param dew_point Dew-point temperature, °C, instead of
#'   `relative_humidity`.
#' @param wind_speed Wind speed, m/s, measured at `wind_height`.
#' @param pressure Barometric (station) pressure, hPa.
#' @param wind_height Height of the wind measurement, m. Speeds measured at
#'   another height than 2 m are reduced to 2 m with a stability-dependent
#'   power law (10 m is the standard anemometer height).
#' @param urban Logical: is the site urban (`TRUE`) or rural (`FALSE`)?
#'   Used for the wind profile only.
#' @param averaging_minutes Length of the averaging interval that ends at
#'   `time`, whole minutes (0 to 1440); 0 for an instantaneous value.
#' @param vertical_temperature_difference Vertical air-temperature
#'   difference, °C, used for the stability class at night when
#'   `wind_height` is not 2 m; 0 if unknown.
#' @param chunk_size Largest number of rows computed in one call; more rows
#'   are split into chunks (see "Large inputs").
#'
#' @return A data frame of class `tarnu_wbgt` with one row per observation
#'   and the columns
#'   \describe{
#'     \item{status}{integer: 0 computed; 1 an input is missing; 2 an input
#'       is out of range; -1 the calculation did not converge (or the date
#'       lies outside what the solar model accepts); 3 the calculation gave
#'       an invalid result.}
#'     \item{status_message}{"ok", or what went wrong.}
#'     \item{estimated_wind_speed_m_s}{wind speed at 2 m, m/s.}
#'     \item{globe_temperature_c}{black-globe temperature, °C.}
#'     \item{natural_wet_bulb_c}{natural wet-bulb temperature,
#'       °C.}
#'     \item{psychrometric_wet_bulb_c}{psychrometric wet-bulb temperature,
#'       °C (can be `NA` in a row of status 0 when its own solver
#'       failed).}
#'     \item{wbgt_c}{wet-bulb globe temperature, °C:
#'       0.1 air temperature + 0.2 globe + 0.7 natural wet bulb.}
#'   }
#'   The numeric results are `NA` unless `status` is 0. They are computed in
#'   single precision and stored as doubles. The observation times and air
#'   temperatures are kept as the attributes `time` and `air_temperature_c`
#'   for [plot()][plot.tarnu_wbgt]; row subsets keep them.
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
                 wind_height = 2, urban = FALSE, averaging_minutes = 0,
                 vertical_temperature_difference = 0, dew_point = NULL,
                 chunk_size = 1e5) {
  call <- sys.call()
  if (inherits(time, "POSIXlt")) time <- as.POSIXct(time)
  if (!inherits(time, "POSIXct")) {
    abort(sprintf(paste0("`time` must be a date-time (POSIXct), not %s; ",
                         "convert it with as.POSIXct() and its time zone."),
                  describe_type(time)), call)
  }
  if (is.null(relative_humidity) == is.null(dew_point)) {
    abort("Give exactly one of `relative_humidity` and `dew_point`.", call)
  }
  latitude <- check_numeric(latitude, "latitude", call)
  longitude <- check_numeric(longitude, "longitude", call)
  longitude <- wrap_longitude(longitude)
  solar <- check_numeric(solar, "solar", call)
  air_temperature <- check_numeric(air_temperature, "air_temperature", call)
  humidity_name <- if (is.null(dew_point)) "relative_humidity" else "dew_point"
  humidity <- check_numeric(if (is.null(dew_point)) relative_humidity else dew_point,
                            humidity_name, call)
  wind_speed <- check_numeric(wind_speed, "wind_speed", call)
  pressure <- check_numeric(pressure, "pressure", call)
  wind_height <- check_numeric(wind_height, "wind_height", call)
  if (!is.logical(urban) && !(is.numeric(urban) && !is.factor(urban))) {
    abort(sprintf("`urban` must be logical (TRUE or FALSE), not %s.",
                  describe_type(urban)), call)
  }
  urban <- as.double(urban)
  averaging_minutes <- check_numeric(averaging_minutes, "averaging_minutes", call)
  vertical_temperature_difference <- check_numeric(
    vertical_temperature_difference, "vertical_temperature_difference", call)
  chunk_size <- check_chunk_size(chunk_size, call)

  lens <- c(time = length(time), latitude = length(latitude),
            longitude = length(longitude), solar = length(solar),
            air_temperature = length(air_temperature),
            length(humidity), wind_speed = length(wind_speed),
            pressure = length(pressure), wind_height = length(wind_height),
            urban = length(urban), averaging_minutes = length(averaging_minutes),
            vertical_temperature_difference = length(vertical_temperature_difference))
  names(lens)[6] <- humidity_name
  n <- common_length(lens, call)

  warn_unit_mistakes(pressure, humidity, humidity_name, air_temperature,
                     solar, call)

  if (is.null(dew_point)) {
    rh <- humidity
  } else {
    rh <- relative_humidity_from_dew_point(humidity, air_temperature)
  }

  inputs <- list(
    # the instant, rounded to the whole minute
    seconds = floor(as.numeric(time) / 60 + 0.5) * 60,
    averaging_minutes = averaging_minutes, urban = urban,
    latitude = latitude, longitude = longitude, solar = solar,
    pressure = pressure, air_temperature = air_temperature,
    relative_humidity = rh, wind_speed = wind_speed, wind_height = wind_height,
    vertical_temperature_difference = vertical_temperature_difference
  )
  res <- run_native(inputs, n, chunk_size, build = wbgt_columns)
  if (length(time) != n) time <- rep_len(time, n)
  new_wbgt_result(res, time, rep_len(air_temperature, n), call)
}

# The batch routine's 17 columns for n rows of the inputs of wbgt(): the
# instant as UTC calendar fields with an offset of 0.
wbgt_columns <- function(inputs, n) {
  utc <- as.POSIXlt(.POSIXct(inputs$seconds, tz = "UTC"))
  columns <- list(
    utc$year + 1900, utc$mon + 1, utc$mday, utc$hour, utc$min, 0,
    inputs$averaging_minutes, inputs$urban, inputs$latitude, inputs$longitude,
    inputs$solar, inputs$pressure, inputs$air_temperature,
    inputs$relative_humidity, inputs$wind_speed, inputs$wind_height,
    inputs$vertical_temperature_difference
  )
  columns <- expand_columns(lapply(columns, as.double), n)
  names(columns) <- input_columns
  columns
}

