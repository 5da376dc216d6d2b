#' Saturation vapour pressure over water or ice
#'
#' The saturation vapour pressure that the WBGT model uses, over a plane
#' surface of liquid water or of ice.
#'
#' The model evaluates it in single precision; the results are stored as
#' doubles and carry single-precision accuracy. Temperatures that cannot be
#' used (missing, not finite, or at or below absolute zero) give `NA`.
#'
#' @param temperature Temperature, in the unit given by `unit`.
#' @param over `"water"` or `"ice"`: the surface the air is saturated over.
#'   A vector (recycled to the length of `temperature`) selects per element.
#' @param unit `"celsius"` (the default) or `"kelvin"`.
#' @return A double vector of the length of `temperature`: the saturation
#'   vapour pressure in hPa.
#' @export
#' @examples
#' saturation_vapor_pressure(c(-20, 0, 20, 40))
#' saturation_vapor_pressure(-20, over = "ice")
#' saturation_vapor_pressure(293.15, unit = "kelvin")
#'
#' # relative humidity (percent) of air at 30 °C with a dew point of 20 °C
#' 100 * saturation_vapor_pressure(20) / saturation_vapor_pressure(30)
saturation_vapor_pressure <- function(temperature, over = c("water", "ice"),
                                      unit = c("celsius", "kelvin")) {
  call <- sys.call()
  element_names <- names(temperature)
  temperature <- check_numeric(temperature, "temperature", call)
  if (missing(over)) over <- "water"
  over <- check_choice(over, c("water", "ice"), "over", call, several = TRUE)
  unit <- check_choice(unit, c("celsius", "kelvin"), "unit", call)
  n <- length(temperature)
  if (length(over) != 1 && length(over) != n) {
    abort(sprintf("`over` has length %d, but must have length 1 or %d (the length of `temperature`).",
                  length(over), n), call)
  }
  kelvin <- if (unit == "celsius") temperature + 273.15 else temperature
  phase <- rep_len(as.double(over == "ice"), n)
  out <- .Call(tarnu_esat, kelvin, phase)
  names(out) <- element_names
  out
}

# Relative humidity (percent) from dew point and air temperature, both in
# degrees Celsius. A missing input gives NA (a missing humidity for the
# model); values that cannot be computed otherwise give NaN, which the model
# rejects as out of range after checking the air temperature itself. A dew
# point above the air temperature gives more than 100 percent, which
# saturate_humidity() deals with.
relative_humidity_from_dew_point <- function(dew_point, air_temperature) {
  n <- max(length(dew_point), length(air_temperature))
  dew_point <- recycle(dew_point, n)
  air_temperature <- recycle(air_temperature, n)
  water <- double(n)
  rh <- 100 * .Call(tarnu_esat, dew_point + 273.15, water) /
    .Call(tarnu_esat, air_temperature + 273.15, water)
  if (anyNA(rh)) {  # NA and NaN: rows that cannot be computed
    missing <- (is.na(dew_point) & !is.nan(dew_point)) |
      (is.na(air_temperature) & !is.nan(air_temperature))
    rh[is.na(rh)] <- NaN
    rh[missing] <- NA
  }
  rh
}

# Relative humidity (percent) from specific humidity q (kg/kg), pressure
# p (hPa) and air temperature (degrees Celsius): the vapour pressure is
#   e = q p / (0.622 + 0.378 q)   (hPa; 0.622 is the ratio of the gas
#                                  constants of dry air and water vapour)
# and the relative humidity 100 e / es(T), with es the saturation vapour
# pressure over water of saturation_vapor_pressure(). Missing and
# uncomputable inputs give NA and NaN as in relative_humidity_from_dew_point();
# a negative q gives a negative humidity, which the model rejects.
relative_humidity_from_specific <- function(q, pressure, air_temperature) {
  n <- max(length(q), length(pressure), length(air_temperature))
  q <- recycle(q, n)
  pressure <- recycle(pressure, n)
  air_temperature <- recycle(air_temperature, n)
  e <- q * pressure / (0.622 + 0.378 * q)
  rh <- 100 * e / .Call(tarnu_esat, air_temperature + 273.15, double(n))
  if (anyNA(rh)) {  # NA and NaN: rows that cannot be computed
    missing <- (is.na(q) & !is.nan(q)) | (is.na(pressure) & !is.nan(pressure)) |
      (is.na(air_temperature) & !is.nan(air_temperature))
    rh[is.na(rh)] <- NaN
    rh[missing] <- NA
  }
  rh
}

# Sets relative humidities above 100 and up to 105 percent to 100 percent.
# Returns list(x, set): the humidities and, as `set`, how many were set and
# the highest of them (see warn_saturated()); the humidities are not copied
# when none is set. Higher values go to the model as they are, and it
# rejects them.
saturate_humidity <- function(rh) {
  over <- if (suppressWarnings(max(rh, na.rm = TRUE)) > 100) {
    which(rh > 100 & rh <= humidity_tolerance_percent)
  } else {
    integer()
  }
  top <- NA_real_
  if (length(over) > 0) {
    top <- max(rh[over])
    rh[over] <- 100
  }
  list(x = rh, set = c(count = length(over), top = top))
}
