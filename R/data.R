#' Hourly weather of a typical year at Greensboro, North Carolina
#'
#' The TMY3 typical meteorological year of station 723170, Greensboro
#' Piedmont Triad International Airport, North Carolina (latitude 36.100° N,
#' longitude 79.950° W, elevation 273 m): 8760 hourly observations with hot,
#' humid summers that reach every heat-stress category. The package's main
#' example data.
#'
#' A typical year is made of real months chosen from different years of
#' the 1991-2005 National Solar Radiation Data Base (January from 1988, June
#' from 1989, and so on). Times keep the real date of each month, so the
#' series is not one continuous year: select within one month for a
#' continuous series.
#'
#' Time convention: each row is the hour ending at `time`, in local standard
#' time (UTC-5, no daylight saving; the time zone `"Etc/GMT+5"`). The
#' irradiances are means over that hour, so use `averaging_minutes = 60`
#' with [wbgt()]; the other values are observations at the hour. TMY3's
#' "24:00" is 00:00 of the next day.
#'
#' Heights: wind speed is from the airport's standard 10 m anemometer (use
#' `wind_height = 10`); air temperature and humidity are screen-level
#' (about 2 m).
#'
#' @format A data frame with 8760 rows and 11 columns:
#' \describe{
#'   \item{time}{end of the hour, `POSIXct` in `"Etc/GMT+5"` (UTC-5).}
#'   \item{ghi_w_m2}{global horizontal irradiance, W/m² (TMY3 "GHI",
#'     modelled from cloud observations for most hours).}
#'   \item{dni_w_m2}{direct normal irradiance, W/m².}
#'   \item{dhi_w_m2}{diffuse horizontal irradiance, W/m².}
#'   \item{air_temperature_c}{dry-bulb air temperature, °C.}
#'   \item{dew_point_c}{dew-point temperature, °C.}
#'   \item{relative_humidity_percent}{relative humidity, percent.}
#'   \item{pressure_hpa}{station pressure, hPa.}
#'   \item{wind_speed_m_s}{wind speed at 10 m, m/s.}
#'   \item{wind_direction_deg}{wind direction, degrees from north.}
#'   \item{total_cloud_cover_tenths}{total cloud cover observed at the
#'     hour, tenths of the sky (0 to 10; TMY3 "TotCld"), for estimating
#'     the irradiance with [clear_sky_irradiance()] or the `cloud_cover`
#'     argument of [wbgt()] (divide by 10 and use
#'     `cloud_cover_unit = "fraction"`).}
#' }
#' @source National Renewable Energy Laboratory (NREL), for the US
#'   Department of Energy: TMY3 file `723170TYA.CSV`, as redistributed in the
#'   example data of the pvlib-python project
#'   (GitHub repository `pvlib/pvlib-python`, file `pvlib/data/723170TYA.CSV`).
#'   TMY3 data sets were published by NREL for free public use. Credit:
#'   "TMY3 data set for Greensboro, NC (723170), National Renewable Energy
#'   Laboratory, US Department of Energy". Columns renamed; values unchanged
#'   (the cloud cover is read from the original file, the other columns
#'   from a reformatted copy of it).
#'   The script that builds the data set is `data-raw/greensboro.R` in the
#'   package's source repository.
#' @examples
#' summary(greensboro$air_temperature_c)
#' july <- greensboro[format(greensboro$time, "%m") == "07", ]
#' w <- wbgt(july$time, latitude = 36.1, longitude = -79.95,
#'           solar = pmax(july$ghi_w_m2, 0),
#'           air_temperature = july$air_temperature_c,
#'           relative_humidity = july$relative_humidity_percent,
#'           wind_speed = july$wind_speed_m_s, pressure = july$pressure_hpa,
#'           wind_height = 10, averaging_minutes = 60)
#' table(heat_stress_category(w$wbgt_c))
"greensboro"

#' One-minute observations of three winter days at two SURFRAD stations
#'
#' Radiation and weather from NOAA's SURFRAD network (Surface Radiation
#' Budget Network): Penn State, Pennsylvania, on 1 January 2017 (clear) and
#' 10 January 2017, and Table Mountain near Boulder, Colorado, on 5 January
#' 2017 (overcast, cold, at 1689 m). Cold, clear and overcast conditions,
#' well below the heat-stress range: a contrast to [greensboro].
#'
#' Time convention: `time` is in UTC and is the end of a one-minute average
#' of one-second samples (use `averaging_minutes = 1` with [wbgt()]). Local
#' standard time is UTC-5 at Penn State and UTC-7 at Table Mountain.
#'
#' Heights: temperature, humidity and wind are measured on the station's
#' 10 m tower (use `wind_height = 10`).
#'
#' Irradiance: the global and diffuse irradiances are slightly negative at
#' night (down to about -3 W/m²), the known thermopile offset; the values
#' are kept as NOAA reported them. Clamp them at 0 (`pmax(ghi_w_m2, 0)`)
#' before use. Every kept value has NOAA's quality flag 0 (good); nothing
#' was dropped.
#'
#' @format A data frame with 4320 rows (2880 of Penn State, 1440 of Table
#'   Mountain) and 14 columns:
#' \describe{
#'   \item{station_id}{factor, `"PSU"` (Penn State) or `"TBL"` (Table
#'     Mountain).}
#'   \item{time}{end of the one-minute average, `POSIXct` in UTC.}
#'   \item{latitude_deg_north, longitude_deg_east, elevation_m}{station
#'     position from the header of NOAA's files: PSU 40.72, -77.93, 376 m;
#'     TBL 40.125, -105.237, 1689 m.}
#'   \item{solar_zenith_deg}{solar zenith angle at the middle of the minute,
#'     degrees, as computed by NOAA.}
#'   \item{ghi_w_m2}{global horizontal irradiance (downwelling global
#'     solar), W/m².}
#'   \item{dni_w_m2}{direct normal irradiance, W/m².}
#'   \item{dhi_w_m2}{diffuse horizontal irradiance, W/m².}
#'   \item{air_temperature_c}{air temperature at 10 m, °C.}
#'   \item{relative_humidity_percent}{relative humidity, percent.}
#'   \item{wind_speed_m_s}{wind speed at 10 m, m/s.}
#'   \item{wind_direction_deg}{wind direction, degrees clockwise from north.}
#'   \item{pressure_hpa}{station pressure, hPa.}
#' }
#' @source NOAA Global Monitoring Laboratory, SURFRAD network
#'   (served at `https://gml.noaa.gov/aftp/data/radiation/surfrad/`): daily files
#'   `psu17001.dat`, `psu17010.dat` and `tbl17005.dat`, taken from the
#'   GitHub repository `jadchaar/SURFRAD-Data-Modeling`. Public domain: a
#'   work of the US Government (17 U.S.C. 105), distributed by NOAA without
#'   usage restriction. Credit: "NOAA Global Monitoring Laboratory, SURFRAD
#'   network". Columns renamed and station positions added; values
#'   unchanged. The script that builds the data set is `data-raw/surfrad.R`
#'   in the package's source repository.
#' @examples
#' tbl <- surfrad[surfrad$station_id == "TBL", ]
#' w <- wbgt(tbl$time, latitude = tbl$latitude_deg_north,
#'           longitude = tbl$longitude_deg_east, solar = pmax(tbl$ghi_w_m2, 0),
#'           air_temperature = tbl$air_temperature_c,
#'           relative_humidity = tbl$relative_humidity_percent,
#'           wind_speed = tbl$wind_speed_m_s, pressure = tbl$pressure_hpa,
#'           wind_height = 10, averaging_minutes = 1)
#' summary(w)
"surfrad"
