#' tarnu: wet-bulb globe temperature from routine weather observations
#'
#' Computes the wet-bulb globe temperature (WBGT) and its components from
#' hourly or sub-hourly weather observations with a compiled energy-balance
#' model.
#'
#' @keywords internal
#' @useDynLib tarnu, .registration = TRUE
"_PACKAGE"
