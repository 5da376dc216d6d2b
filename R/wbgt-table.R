#' WBGT for a table of the model's 17 input columns
#'
#' The low-level entry: `data` already holds the model's input columns,
#' under their names, in any order. Extra columns are ignored. Integer and
#' logical columns are converted to double; a missing column is an error
#' naming it, but for `urban` and `vertical_temperature_difference_c`,
#' which take the defaults of [wbgt()] (0: a rural site, no vertical
#' difference). Unlike [wbgt()], time is given as calendar fields of the
#' local clock together with its whole-hour offset from UTC, the columns
#' must be in the units their names carry (no unit checks are made), and
#' the years are those of the sun model, 1950 to 2049. Everything else is
#' as in [wbgt()]: NA and NaN are missing (status 1), a relative humidity
#' above 100 and up to 105 percent is set to 100 percent and an irradiance
#' from -5 to 0 W/m² to 0 (each with one warning), inputs no surface
#' observation can have fail with status 5 and implausible results with
#' status 4 (see the sections "Humidity", "Plausibility" and "Implausible
#' results" of [wbgt()]); messages name the columns of `data`.
#'
#' A table without `solar_w_m2` (from a station without a pyranometer, or
#' a forecast) can give the total cloud cover in its place, in one of the
#' columns `cloud_cover_okta` (0 to 8), `cloud_cover_fraction` (0 to 1) or
#' `cloud_cover_percent` (0 to 100): the irradiance is then estimated as
#' with the argument `cloud_cover` of [wbgt()] (see
#' [clear_sky_irradiance()]), and the result has the column
#' `estimated_solar_w_m2`.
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
#'   \item{urban}{1 for an urban site, 0 for a rural one (0 when the
#'     column is absent).}
#'   \item{latitude_deg_north, longitude_deg_east}{site, degrees.}
#'   \item{solar_w_m2}{global solar irradiance, W/m².}
#'   \item{pressure_hpa}{barometric pressure, hPa.}
#'   \item{air_temperature_c}{air temperature, °C.}
#'   \item{relative_humidity_percent}{relative humidity, percent.}
#'   \item{wind_speed_m_s}{wind speed, m/s.}
#'   \item{wind_height_m}{height of the wind measurement, m.}
#'   \item{vertical_temperature_difference_c}{vertical air-temperature
#'     difference, °C (0 when the column is absent).}
#' }
#'
#' @param data A data frame or a list of equal-length vectors holding the
#'   columns above.
#' @inheritParams wbgt
#' @param implausible `"fail"` (the default) fails rows with inputs no
#'   surface observation can have (status 5); `"compute"` computes them as
#'   given (see "Plausibility" in [wbgt()]).
#' @param keep Names of columns of `data` to keep in the result, in front
#'   of the others (station codes, keys to join the result back to `data`).
#' @return The same kind of data frame as [wbgt()], with the columns named in
#'   `keep` first; its `time` column holds the instants (in UTC) of the
#'   calendar fields, `NA` for a date that does not exist.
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
wbgt_table <- function(data, keep = NULL, chunk_size = 1e5, output_unit = "C",
                       implausible = c("fail", "compute")) {
  call <- sys.call()
  if (!is.list(data)) {
    abort(sprintf("`data` must be a data frame or a list, not %s.",
                  describe_type(data)), call)
  }
  cloud <- table_cloud_column(data, call)
  defaults <- table_defaults(data)
  missing_cols <- setdiff(input_columns, c(names(data), names(defaults),
                                           if (!is.null(cloud)) "solar_w_m2"))
  if (length(missing_cols) > 0) {
    abort(sprintf("`data` lacks the %s %s.",
                  ngettext(length(missing_cols), "column", "columns"),
                  paste0("`", missing_cols, "`", collapse = ", ")), call)
  }
  chunk_size <- check_chunk_size(chunk_size, call)
  output_unit <- check_unit(output_unit, "temperature", "output_unit", call)
  implausible <- check_choice(implausible, c("fail", "compute"), "implausible", call)
  if (!is.null(keep)) {
    keep <- check_choice(keep, names(data), "keep", call, several = TRUE)
  }
  columns <- lapply(input_columns, function(name) {
    if (name == "solar_w_m2" && !is.null(cloud)) name <- cloud$column
    if (name %in% names(defaults)) return(defaults[[name]])
    col <- data[[name]]
    if (!(is.numeric(col) || is.logical(col)) || is.factor(col)) {
      abort(sprintf("Column `%s` of `data` must be numeric, not %s.",
                    name, describe_type(col)), call, argument = name)
    }
    as.double(col)
  })
  n <- length(columns[[1]])
  given <- !input_columns %in% names(defaults)
  if (any(lengths(columns[given]) != n)) {
    abort("The columns of `data` must have equal lengths.", call)
  }
  values <- stats::setNames(columns, column_quantities)
  names <- table_names()
  if (!is.null(cloud)) {
    # the cover goes in the irradiance's place; rows of impossible dates get
    # 0 and fail for their date
    values$solar <- cloud_estimate(as.numeric(field_instants(values)), values$latitude,
                                   values$longitude, values$averaging_minutes,
                                   values$solar, cloud$unit, call, unplaced = 0,
                                   name = cloud$column)
    names[["solar"]] <- cloud$column
  }
  obs <- observations(values, n, units = list(), humidity = "relative_humidity",
                      names = names, fix = table_fix, implausible = implausible,
                      time = "fields")
  res <- run_observations(obs, chunk_size)
  notes <- attr(res, "notes")
  without_peak_warning(report_notes(notes, obs, n, call), !is.null(cloud))
  keys <- result_keys(NULL, field_instants(values), values$latitude,
                      wrap_longitude(values$longitude))
  out <- new_wbgt_result(res, row_messages(res$cause, obs, notes), c(data[keep], keys),
                         values$air_temperature, unit = output_unit)
  if (!is.null(cloud)) out <- with_estimated_solar(out, values$solar)
  out
}

# The columns `data` lacks that take their quantity's default (see
# quantity_defaults), by name, as single doubles.
table_defaults <- function(data) {
  has_default <- column_quantities %in% names(quantity_defaults)
  absent <- setdiff(names(column_quantities)[has_default], names(data))
  lapply(stats::setNames(nm = absent), function(name) {
    as.double(quantity_defaults[[column_quantities[[name]]]])
  })
}

# The column of cloud cover a table without `solar_w_m2` gives in its
# place: one of cloud_cover_okta, cloud_cover_fraction and
# cloud_cover_percent, as list(column, unit); NULL for a table with
# `solar_w_m2` or without cover.
table_cloud_column <- function(data, call) {
  if ("solar_w_m2" %in% names(data)) return(NULL)
  columns <- paste0("cloud_cover_", names(cloud_cover_units))
  given <- which(columns %in% names(data))
  if (length(given) > 1) {
    abort(sprintf("`data` has the columns %s: give one of them.",
                  paste0("`", columns[given], "`", collapse = ", ")),
          call, argument = columns[given])
  }
  if (length(given) == 0) return(NULL)
  list(column = columns[given], unit = names(cloud_cover_units)[given])
}

# The name of each quantity in wbgt_table(): its column.
table_names <- function() {
  stats::setNames(names(column_quantities), column_quantities)
}

# How wbgt_table() states that a quantity is in `unit`: its column is in
# the unit its name carries.
table_fix <- function(quantity, unit) {
  if (quantity == "humidity" && unit == "1") {
    return("give `relative_humidity_percent` in percent (multiply it by 100)")
  }
  column <- table_names()[[quantity]]
  kind <- quantity_kinds[[quantity]]
  sprintf("convert `%s` to %s", column, unit_label(unit_kinds[[kind]]$model, kind))
}
