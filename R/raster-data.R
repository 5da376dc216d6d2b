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

#' Synthetic example: a split reanalysis download
#'
#' The file `system.file("extdata", "greensboro-split.zip", package =
#' "tarnu")`, the values of [greensboro_grid] laid out as the current hourly
#' reanalysis download delivers a request that mixes instantaneous and
#' accumulated variables: a zip of two NetCDF-4 files,
#' \describe{
#'   \item{`data_stream-oper_stepType-instant.nc`}{t2m, d2m, u10, v10 and sp;}
#'   \item{`data_stream-oper_stepType-accum.nc`}{ssrd, J m**-2 accumulated
#'     over the hour ending at the time step.}
#' }
#' The values are **synthetic**, the very single-precision values of
#' `greensboro-grid.nc` with the same variable attributes, dimensions and
#' cells (21 x 17 cells of 0.25 degrees, longitudes 277.5 to 282.5 degrees
#' east stored from 0 to 360, latitudes 38 to 34 degrees north from north to
#' south, 24 hourly steps of 27 July 1981, UTC). As in such downloads, the
#' time coordinate `valid_time` is stored as 64-bit integers (seconds since
#' 1970-01-01, calendar `proleptic_gregorian`), each file also holds a
#' scalar coordinate `number` (the ensemble member, 0) and a string
#' coordinate `expver` per time step (`"0001"`), both named in the
#' variables' `coordinates` attribute, and the variables are compressed.
#' There are no time bounds.
#'
#' @name greensboro_split
#' @source Made by the script `data-raw/split-download.R` in the package's
#'   source repository from `greensboro-grid.nc`.
#' @seealso [greensboro_grid], [projection_example].
#' @examples
#' zip <- system.file("extdata", "greensboro-split.zip", package = "tarnu")
#' utils::unzip(zip, list = TRUE)
NULL

#' Synthetic example: a climate-model projection set
#'
#' The folder `system.file("extdata", "projection", package = "tarnu")`, a
#' tiny set of classic NetCDF files laid out as 3-hourly climate-model
#' output: one file per variable and period, named as such archives name
#' them, for example
#' `tas_3hr_TARNU-SYN_ssp245_r1i1p1f1_gn_202007010000-202007142100.nc`. Its
#' values are **synthetic**: smooth invented diurnal and day-to-day cycles
#' of plausible size around Dallas, Texas, with 2050 about 2 K warmer and a
#' little moister than 2020; they come from no climate model.
#'
#' The layout: 4 x 3 cells of 0.5 degrees (longitudes -98 to -96.5 degrees
#' east, stored from -180 to 180, latitudes 32 to 33 degrees north from
#' south to north, both with bounds `lon_bnds`, `lat_bnds`), two periods of
#' 14 days, 1 to 14 July 2020 and 1 to 14 July 2050, 8 time steps a day, in
#' an unlimited dimension `time` in days since 1850-01-01 (doubles) on the
#' `noleap` calendar. The variables, stored as single-precision floats with
#' `standard_name`, `long_name`, `units` and `cell_methods`:
#' \describe{
#'   \item{tas}{air temperature at 2 m, K.}
#'   \item{huss}{specific humidity at 2 m, 1 (kg/kg); relative humidities
#'     of about 35 to 80 percent.}
#'   \item{uas, vas}{eastward and northward wind at 10 m, m s-1; speeds of 1
#'     to 6 m s-1.}
#'   \item{ps}{surface pressure, Pa.}
#'   \item{rsds}{surface downwelling shortwave radiation, W m-2, the mean
#'     over 3 hours.}
#' }
#' tas, huss, uas, vas and ps are instantaneous values at 00, 03, ..., 21
#' UTC (`cell_methods = "area: mean time: point"`, no time bounds; tas and
#' huss name a scalar coordinate `height` of 2 m, uas and vas one of 10 m).
#' rsds is stamped at the middle of each interval (01:30, 04:30, ..., 22:30)
#' with the interval in `time_bnds` (`cell_methods = "area: time: mean"`):
#' a clear-sky irradiance from the sun's elevation, averaged over the
#' interval, times a cloud factor.
#'
#' The folder `system.file("extdata", "360day", package =
#' "tarnu")` holds the 2050 tas and rsds files again, with the same values
#' and file names, stamped on the `360_day` calendar.
#'
#' @name projection_example
#' @source Made by the script `data-raw/projection.R` in the package's source
#'   repository.
#' @seealso [greensboro_grid], [greensboro_split].
#' @examples
#' folder <- system.file("extdata", "projection", package = "tarnu")
#' list.files(folder)
#' if (requireNamespace("terra", quietly = TRUE)) {
#'   terra::rast(list.files(folder, "^tas_.*2050", full.names = TRUE))
#' }
NULL
