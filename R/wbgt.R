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

#' WBGT for a table of the model's 17 input columns
#'
#' The low-level entry: `data` already holds the model's input columns,
#' under their names, in any order. Extra columns are ignored. Integer and
#' logical columns are converted to double; a missing column is an error
#' naming it. Unlike [wbgt()], time is given as calendar fields of the
#' local clock together with its whole-hour offset from UTC, and no unit
#' checks are made.
#'
#' The columns are:
#' \describe{
#'   \item{year}{calendar year, 1950 to 2049.}
#'   \item{month}{month 1 to 12, or 0 when `day` is the day of the year.}
#'   \item{day}{day of the month (or of the year).}
#'   \item{hour, minute}{clock time at the end of the averaging interval.}
#'   \item{gmt_offset_hours}{offset of that clock from UTC, whole hours
#'     (-12 to 14; for example -5 for US Eastern Standard Time).}
#'   \item{averaging_minutes}{length of the averaging interval, minutes
#'     (0 to 1440).}
#'   \item{urban}{1 for an urban site, 0 for a rural one.}
#'   \item{latitude_deg_north, longitude_deg_east}{site, degrees.}
#'   \item{solar_w_m2}{global solar irradiance, W/m².}
#'   \item{pressure_hpa}{barometric pressure, hPa.}
#'   \item{air_temperature_c}{air temperature, °C.}
#'   \item{relative_humidity_percent}{relative humidity, percent.}
#'   \item{wind_speed_m_s}{wind speed, m/s.}
#'   \item{wind_height_m}{height of the wind measurement, m.}
#'   \item{vertical_temperature_difference_c}{vertical air-temperature
#'     difference, °C.}
#' }
#'
#' @param data A data frame or a list of equal-length vectors holding the 17
#'   columns above.
#' @inheritParams wbgt
#' @return The same kind of data frame as [wbgt()]; its `time` attribute
#'   holds the instants (in UTC) of the calendar fields.
#' @export
#' @examples
#' obs <- data.frame(
#'   year = 2024, month = 7, day = 15, hour = 15, minute = 0,
#'   gmt_offset_hours = -5, averaging_minutes = 60, urban = 0,
#'   latitude_deg_north = 36.1, longitude_deg_east = -79.95,
#'   solar_w_m2 = 800, pressure_hpa = 1000, air_temperature_c = 33,
#'   relative_humidity_percent = 55, wind_speed_m_s = 3, wind_height_m = 10,
#'   vertical_temperature_difference_c = 0
#' )
#' wbgt_table(obs)
wbgt_table <- function(data, chunk_size = 1e5) {
  call <- sys.call()
  if (!is.list(data)) {
    abort(sprintf("`data` must be a data frame or a list, not %s.",
                  describe_type(data)), call)
  }
  missing_cols <- setdiff(input_columns, names(data))
  if (length(missing_cols) > 0) {
    abort(sprintf("`data` lacks the column%s %s.",
                  if (length(missing_cols) > 1) "s" else "",
                  paste0("`", missing_cols, "`", collapse = ", ")), call)
  }
  chunk_size <- check_chunk_size(chunk_size, call)
  columns <- lapply(input_columns, function(name) {
    col <- data[[name]]
    if (!(is.numeric(col) || is.logical(col)) || is.factor(col)) {
      abort(sprintf("Column `%s` of `data` must be numeric, not %s.",
                    name, describe_type(col)), call)
    }
    as.double(col)
  })
  names(columns) <- input_columns
  n <- length(columns[[1]])
  if (any(lengths(columns) != n)) {
    abort("The columns of `data` must have equal lengths.", call)
  }
  res <- run_native(columns, n, chunk_size)
  seconds <- days_from_civil(columns$year, columns$month, columns$day) * 86400 +
    (columns$hour - columns$gmt_offset_hours) * 3600 + columns$minute * 60
  new_wbgt_result(res, .POSIXct(seconds, tz = "UTC"), columns$air_temperature_c,
                  call)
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

# Relative humidity (percent) from dew point and air temperature, both in
# degrees Celsius. A missing input gives NA (a missing humidity for the
# model); values that cannot be computed otherwise give NaN, which the model
# rejects as out of range after checking the air temperature itself.
relative_humidity_from_dew_point <- function(dew_point, air_temperature) {
  n <- max(length(dew_point), length(air_temperature))
  dew_point <- rep_len(dew_point, n)
  air_temperature <- rep_len(air_temperature, n)
  water <- rep(0, n)
  rh <- 100 * .Call(tarnu_esat, dew_point + 273.15, water) /
    .Call(tarnu_esat, air_temperature + 273.15, water)
  missing <- (is.na(dew_point) & !is.nan(dew_point)) |
    (is.na(air_temperature) & !is.nan(air_temperature))
  rh[is.na(rh)] <- NaN
  rh[missing] <- NA
  rh[!is.na(rh) & rh > 100] <- 100
  rh
}

warn_unit_mistakes <- function(pressure, humidity, humidity_name,
                               air_temperature, solar, call) {
  finite <- function(x) x[is.finite(x)]
  p <- finite(pressure)
  if (length(p) > 0 && (min(p) < 300 || max(p) > 1100)) {
    outside <- p[p < 300 | p > 1100]
    warn(sprintf(paste0("`pressure` has %d value%s outside 300 to 1100 hPa ",
                        "(e.g. %s): pressure must be in hPa; was it given ",
                        "in kPa or Pa?"),
                 length(outside), if (length(outside) > 1) "s" else "",
                 format(outside[1])), call)
  }
  if (humidity_name == "relative_humidity") {
    h <- finite(humidity)
    if (length(h) > 0 && max(h) <= 1) {
      warn(paste0("`relative_humidity` is never above 1: it must be in ",
                  "percent (0 to 100); was it given as a fraction?"), call)
    }
  }
  temperatures <- list(air_temperature = air_temperature)
  if (humidity_name == "dew_point") temperatures$dew_point <- humidity
  for (name in names(temperatures)) {
    t <- finite(temperatures[[name]])
    if (length(t) > 0 && max(t) > 60) {
      warn(sprintf(paste0("`%s` has values above 60 \u00b0C (up to %s): it ",
                          "must be in \u00b0C; was it given in kelvin or ",
                          "\u00b0F?"), name, format(max(t))), call)
    }
  }
  s <- finite(solar)
  if (length(s) > 0 && max(s) > 1500) {
    warn(sprintf(paste0("`solar` has values above 1500 W/m\u00b2 (up to %s): ",
                        "it must be an irradiance in W/m\u00b2; was an energy ",
                        "sum (J/m\u00b2 or Wh/m\u00b2) given?"),
                 format(max(s))), call)
  }
}

# Wraps the native result list as a tarnu_wbgt data frame and warns once
# about failed rows.
new_wbgt_result <- function(res, time, air_temperature, call) {
  n <- length(res$status)
  out <- structure(res, names = result_columns,
                   row.names = .set_row_names(n),
                   class = c("tarnu_wbgt", "data.frame"))
  attr(out, "time") <- time
  attr(out, "air_temperature_c") <- air_temperature
  failed <- res$status != 0L
  if (any(failed)) {
    warn(paste0(failure_summary(res$status_message[failed], n),
                "; see the columns `status` and `status_message`."), call)
  }
  out
}

# "3 of 10 rows failed: msg (2), msg (1)", with the three most common
# messages.
failure_summary <- function(messages, n, top = 3L) {
  counts <- sort(table(messages), decreasing = TRUE)
  shown <- utils::head(counts, top)
  text <- paste0(names(shown), " (", as.integer(shown), ")", collapse = ", ")
  if (length(counts) > top) {
    text <- paste0(text, " and ", length(counts) - top, " other message",
                   if (length(counts) - top > 1) "s" else "")
  }
  sprintf("%d of %d row%s could not be computed: %s", length(messages), n,
          if (n > 1) "s" else "", text)
}
