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
  if (!is.character(over) || length(over) == 0 || anyNA(over) ||
      !all(over %in% c("water", "ice"))) {
    abort("`over` must be \"water\" or \"ice\".", call)
  }
  if (missing(over)) over <- "water"
  if (!is.character(unit) || length(unit) == 0 || anyNA(unit) ||
      !all(unit %in% c("celsius", "kelvin"))) {
    abort("`unit` must be \"celsius\" or \"kelvin\".", call)
  }
  if (missing(unit)) unit <- "celsius"
  if (length(unit) != 1) abort("`unit` must be a single string.", call)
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
