#' Synthetic gridded example: one hot day around Greensboro
#'
#' The file `system.file("extdata", "greensboro-grid.nc", package =
#' "tarnu")`, a small NetCDF file laid out like an hourly reanalysis
#' download, for trying [wbgt_raster()]. Its values are **synthetic**: the
#' [greensboro] observations of 27 July 1981 spread over a grid around the
#' station with smooth invented patterns (a terrain that rises to the west,
#' moister air and stronger winds towards the coast, a patch of cloud). They
#' are not a reanalysis and describe no real weather beyond the station.
#'
#' The layout: 21 x 17 cells of 0.25 degrees (longitudes 277.5 to 282.5
#' degrees east, stored from 0 to 360, latitudes 38 to 34 degrees north,
#' from north to south) and 24 hourly time steps of one UTC day in a
#' dimension named `valid_time` (seconds since 1970-01-01), with the
#' variables
#' \describe{
#'   \item{t2m}{air temperature at 2 m, K.}
#'   \item{d2m}{dew-point temperature at 2 m, K.}
#'   \item{u10, v10}{eastward and northward wind at 10 m, m s**-1.}
#'   \item{ssrd}{surface solar radiation downwards, J m**-2 accumulated over
#'     the hour ending at the time step.}
#'   \item{sp}{surface pressure, Pa.}
#' }
#' stored as single-precision floats with CF attributes (`units`,
#' `long_name`, `standard_name`).
#'
#' @name greensboro_grid
#' @source Made by the script `data-raw/gridded.R` in the package's source
#'   repository from the [greensboro] data.
#' @seealso `vignette("gridded", package = "tarnu")`.
#' @examples
#' file <- system.file("extdata", "greensboro-grid.nc", package = "tarnu")
#' if (requireNamespace("terra", quietly = TRUE)) terra::sds(file)
NULL
