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
#' `"K"`), `wind_unit` for `wind_speed` (`"m/s"`, `"km/h"`, `"mph"` or
#' `"knots"`) and `pressure_unit` for `pressure` (`"hPa"` (= mbar),
#' `"kPa"`, `"Pa"`, `"inHg"` or `"mmHg"`). Units are matched in any case
#' and in the spellings of data files and their metadata (`"degC"`,
#' `"deg_C"`, `"Fahrenheit"`, `"kelvin"`, `"m s-1"`, `"m s**-1"`,
#' `"km/hr"`, `"MPH"`, `"kt"`, `"mbar"`, `"inhg"`, ...); [wbgt_raster()]
#' uses the same table. An unknown unit is an error (class
#' `tarnu_error_units`) that lists the accepted ones. The values are
#' converted to °C (`(x - 32) * 5 / 9` from °F, `x - 273.15` from K), m/s
#' (`x / 3.6` from km/h, `x * 0.44704` from mph, `x * 1852 / 3600` from
#' knots) and hPa (`x / 100` from Pa, `x * 10` from kPa) for the model. `vertical_temperature_difference` is a difference in the
#' degrees of `temperature_unit`. A wind speed in the wrong unit cannot be
#' told from a right one: 0 to 30 m/s, mph, km/h or knots are all winds
#' that occur. Over the [greensboro] July, speeds in mph given as m/s (2.24
#' times too fast) move the WBGT by -1.58 to +0.20 K, by more than 0.98 K
#' in a tenth of the hours, and every row is "ok": check `wind_unit`. The
#' result gives its temperatures in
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
#' and every other input. This is an approximation: each period moves the
#' sun's elevation by at most 0.020 degrees while it is above the horizon
#' (0.040 degrees for two periods, the most that is used). Measured over the
#' [greensboro] year at latitudes 0, 36.1 and 60 degrees north, each hour of
#' 2040 and of 2048 against the same instant one period (two periods)
#' earlier (`bench/model-edges.R` in the source repository):
#' \itemize{
#'   \item With the sun above 5 degrees the WBGT changed by at most 0.014 K
#'     (0.028 K), and by less than 0.01 K (0.03 K) at 99.9 % of these hours.
#'     The exception is a change of stability class (see "The model's
#'     steps"): an irradiance at the model's bound, 85 % of its value at the
#'     top of the atmosphere, which moves with the sun, can be carried
#'     across a threshold of the class. This changed the WBGT by up to
#'     0.096 K, in 1 to 4 hours of the year at 60 degrees north.
#'   \item Within 5 degrees of the horizon the model is more sensitive to
#'     the sun's elevation, since it divides the direct beam by the cosine
#'     of the zenith angle: the WBGT changed by up to 0.05 K (0.10 K) with
#'     the sun between 2 and 5 degrees, and by up to 0.31 K (0.64 K) below
#'     2 degrees (the largest changes in calm air).
#'   \item A sun within 0.02 degrees (0.04 degrees) of an elevation of 0.5
#'     degrees, where the model starts to count a direct beam, can be
#'     carried across it, and the WBGT then changes by that whole step (see
#'     "The model's steps"): by up to 1.85 K (2.97 K); at Greensboro at
#'     2040-06-05 20:00 (UTC-5), with 8 W/m², by 1.56 K. A sun carried across
#'     the horizon, where the model switches between its day and night wind
#'     profiles, changed the WBGT by up to 0.15 K.
#' }
#' Over all hours of the year the WBGT changed by less than 0.08 K (0.18 K)
#' at 99.9 % of them. Instants before 1884 or after 2115 fail their row.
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
#' @section Missing values and tolerances:
#' `NA` and `NaN` are both missing: the row gets status 1 and "missing
#' input: " followed by the argument's name. An irradiance a little below 0,
#' down to -5 W/m², is the night offset of a thermopile pyranometer (the
#' included [surfrad] data go down to -2.8 W/m²): it is taken as 0, and one
#' warning (class `tarnu_warning_solar`) counts the rows. Lower values fail
#' the row.
#'
#' @section Plausibility:
#' Inputs that no surface observation can have fail their row with status
#' 5 ("implausible input: ..."), whose message gives the input under its
#' argument's name, its value as given and the likely cause, with the
#' argument that fixes it (for example "implausible input: air_temperature
#' is 95 °C, outside -90 to 60 °C (it looks like °F; set `temperature_unit =
#' "F"`)"). The rules, in this order:
#' \itemize{
#'   \item `air_temperature` or `dew_point` outside -90 to 60 °C (the
#'     records are -89.2 and 56.7 °C);
#'   \item `pressure` outside 300 to 1100 hPa (the summit of Everest has
#'     about 330 hPa, the lowest sea-level pressure measured is 870 hPa);
#'   \item `wind_speed` above 100 m/s (no mean wind near it has been
#'     measured at the surface; the highest gust on record is 113 m/s);
#'   \item `solar` above what reaches a horizontal surface at the top of the
#'     atmosphere at the highest sun of the averaging interval (the
#'     extraterrestrial irradiance, 1361 W/m² at one astronomical unit, times
#'     the sine of that sun's elevation; the model's own sun, at the middle
#'     of the interval, moved through it at 15 degrees of hour angle an
#'     hour), times 1.5 for intervals shorter than 30 minutes (clouds beside
#'     the sun can add half again for seconds to minutes), plus 10 W/m²;
#'   \item `solar` above 10 W/m² while the sun stays below the horizon for
#'     the whole averaging interval (twilight and the offsets of pyranometers
#'     give a few W/m²).
#' }
#' The last two usually mean times in another time zone than they say, or
#' an energy sum given as an irradiance (then no time-zone warning is
#' given).
#'
#' A whole column in another unit than stated can lie within these bounds
#' and still be no surface climate. The surface records are an air
#' temperature of 56.7 °C (Death Valley, 1913; reliable readings reach
#' 54.4 °C) and of -89.2 °C (Vostok, 1983), and a dew point of 35 °C
#' (Dhahran, 8 July 2003); the highest wet-bulb temperatures observed are
#' about 35 °C (the Persian Gulf and the Indus valley, for an hour or two),
#' and the hottest monthly mean is about 42 °C (Death Valley, July 2018).
#' A row is beyond the records when its air temperature lies outside -90
#' to 57 °C, its dew point outside -90 to 36 °C, or its relative humidity
#' and air temperature give a vapour pressure above saturation at 36 °C. A
#' column more than half of whose rows are beyond them, while another unit
#' puts at most a tenth as many beyond them, is in that unit: every row
#' fails with status 5 and a message giving the unit ("implausible input:
#' air_temperature is 12 °C, in a column mostly beyond the surface records
#' (it looks like °F; set `temperature_unit = "F"`)"), and one warning
#' says so. No climate spends half its hours beyond its records, and a few
#' outliers (a missing-value code, a faulty sensor) never make half a
#' column: they fail alone, and are named as values to check ("`air_temperature`
#' has 1 value outside -90 to 60 °C (row 17: 98 °C): check it."). A
#' `relative_humidity` of at least 6 values, none above 1.05 and not all 0,
#' is a fraction given for percent, and every row fails the same way: 1
#' percent and less are minutes of the driest desert afternoons, not a
#' series (a single value of 1 percent is taken as it is, with a warning).
#' `air_temperature` and `dew_point` share `temperature_unit`, so they are
#' judged together. The whole column is judged, whatever `chunk_size` and
#' the plan; [wbgt_raster()] judges each block of grid rows, with all its
#' time steps, as it computes it. Greensboro's March in °F given as °C (air
#' and dew point) has 447 of 743 hours beyond the records, and fails; as °F
#' all of its hours are plausible. Among its months in °F, those of March
#' to November are caught (60 to 100 percent of their hours are beyond the
#' records), December to February are not (14 to 39 percent): a cold
#' column in °F looks like a warm one in °C. A short table is judged the
#' same way: one row with a dew point of 40 °C (40 °F is 4.4 °C) fails with
#' the advice to state °F. A Persian Gulf afternoon (air
#' 35 °C, dew point 32 to 35 °C) or a Sahara or Sindh afternoon (air 50 °C,
#' dew point 5 to 15 °C) is computed. A table that mixes stations is judged
#' as one column: one station in °F among many fails only by its values
#' beyond the bounds above.
#'
#' None of the rows of the included [greensboro], [surfrad] and
#' [greensboro_grid] data fails these rules.
#' `implausible = "compute"` computes such rows anyway, with the status the
#' model gives them (for model studies); the warnings stay.
#'
#' When the rows of one site (sites are grouped by whole degrees of
#' latitude and longitude) show irradiance while the sun is down, or its
#' irradiance peaks whole hours away from solar noon (its mean hour angle,
#' weighted by irradiance, from at least 12 rows spread over the day), one
#' warning (class `tarnu_warning_time_zone`) gives the likely offset, for
#' example "irradiance peaks about 5 hours before solar noon: are the times
#' in the right time zone (`time`)?".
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
#' computed as given, unless they are implausible (see "Plausibility").
#' The checks: a `pressure` outside 300 to 1100 hPa, an `air_temperature`
#' or `dew_point` outside -90 to 60 °C, a `relative_humidity` never above 1
#' (a fraction given instead of percent), a `solar` above 1500 W/m² (an
#' energy sum given instead of an irradiance). The advice depends on the
#' share: when more than half of the values break a check, or the column is
#' judged to be in another unit (see "Plausibility"), the warning names the
#' unit; a few values are named as values to check, by their row (with
#' `unit` `NA`). Each warning (class
#' `tarnu_warning_units`) carries the fields `input` (the argument),
#' `unit` (the unit the values look like) and `fix` (the advice).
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
#' @section The model's steps:
#' At some thresholds of its inputs the model's results jump: an input a
#' hair either side of one gives a different WBGT. Each example below is a
#' single `wbgt()` call of two rows that differ in one input. Unless stated
#' otherwise, the other inputs are those of a summer afternoon:
#' `time = as.POSIXct("2024-07-15 15:00", tz = "Etc/GMT+5")`,
#' `latitude = 36.1`, `longitude = -79.95`, `air_temperature = 33`,
#' `relative_humidity = 55`, `pressure = 1013.25`, `wind_height = 10` and
#' `averaging_minutes = 60` (the sun at 59 degrees).
#' \itemize{
#'   \item Stability classes. A wind measured at a `wind_height` other than
#'     2 m is brought to 2 m with a power law whose exponent depends on a
#'     stability class, 1 (most unstable) to 6. By day the class is read
#'     from the measured speed in m/s (thresholds 2, 3, 5 and 6) and the
#'     irradiance (175, 675 and 925 W/m², compared after the model has
#'     bounded `solar` to 85 % of its value at the top of the atmosphere); at
#'     night from the speed (2 and 2.5 m/s) and the sign of
#'     `vertical_temperature_difference` (below 0, or not). A value at a
#'     threshold belongs to the class above it. A threshold moves the
#'     results only where the exponent changes, and classes 1 and 2 share
#'     theirs (0.07 rural, 0.15 urban), as do classes 5 and 6 in a city
#'     (0.30). So 3 m/s by day and 2 m/s at night never do; 2 m/s does with
#'     175 to 675 W/m², 5 m/s from 175 W/m², 6 m/s with 675 to 925 W/m²;
#'     175 W/m² does below 5 m/s, 675 W/m² from 2 to 6 m/s, 925 W/m² from
#'     6 m/s; at night 2.5 m/s always, and the sign of
#'     `vertical_temperature_difference` below 2.5 m/s at a rural site. A
#'     higher class has a larger exponent, hence a lower wind at 2 m: in the
#'     sun the WBGT steps up as the wind rises past a threshold and steps
#'     down as the irradiance rises past one. Measured:
#'     `wind_speed = c(4.9999, 5.0001)` with `solar = 400` (class 3 to 4):
#'     wind at 2 m 4.257 and 3.928 m/s, WBGT 29.601 and 29.676 °C;
#'     `solar = c(174.99, 175.01)` with `wind_speed = 1` (class 4 to 2):
#'     0.786 and 0.893 m/s, 29.554 and 29.448 °C. The steps at the other
#'     thresholds on that afternoon are 0.04 to 0.11 K. At night
#'     (`time` 2024-07-15 23:00 (UTC-5), `solar = 0`,
#'     `air_temperature = 25`, `relative_humidity = 80`):
#'     `wind_speed = c(2.4999, 2.5001)` (class 6 to 4) 1.032 and
#'     1.964 m/s, 22.940 and 22.982 °C; `wind_speed = 1` with
#'     `vertical_temperature_difference = c(-1e-4, 0)` (class 5 to 6) 0.569
#'     and 0.413 m/s, 22.895 and 22.868 °C. With `wind_height = 2` there are
#'     no classes and no steps.
#'   \item Day and night. The sun counts as up from an apparent elevation
#'     (refraction included) of 0 degrees: above it the day classes apply,
#'     below it the night ones. With `time` 2024-07-15 20:00 (UTC-5),
#'     `solar = 5`, `air_temperature = 28`, `relative_humidity = 70` and
#'     `wind_speed = 1.5`, `longitude = c(-78.384151, -78.384152)` puts the
#'     sun (at the middle of the hour) just below and just above the
#'     horizon: the wind at 2 m goes from 0.619 to 1.178 m/s (class 6 to 4),
#'     the WBGT from 24.832 to 24.835 °C (with so little sun the wind
#'     hardly matters).
#'   \item The direct beam. Below an elevation of 0.5 degrees (a cosine of
#'     the zenith angle of 0.00873) the model takes all of `solar` as
#'     diffuse light. From there up it bounds `solar` to 85 % of its value
#'     at the top of the atmosphere, splits off a direct beam of up to 90 %
#'     of it, and the globe receives that beam divided by the cosine of the
#'     zenith angle, at once a strong beam. The inputs of the previous
#'     example with `longitude = c(-79.342090, -79.342091)`: WBGT 24.835 and
#'     25.241 °C (+0.41 K); with `solar = 8` and `wind_speed = 2.6`, 24.867
#'     and 26.363 °C (+1.50 K); with `solar = 20` in calm air
#'     (`wind_speed = 0`), 25.224 and 31.283 °C (+6.06 K; the globe 27.64
#'     and 45.43 °C).
#'   \item The calm floor. The globe and wet-bulb solvers use a wind at 2 m
#'     of at least 0.13 m/s, and a wind brought down from another height is
#'     held at 0.13 m/s (by day in class 1, up to 0.1454 m/s at 10 m). This
#'     is a kink, not a step: on the summer afternoon with `solar = 800` and
#'     `wind_height = 2`, `wind_speed` 0, 0.1 and 0.13 m/s all give a WBGT
#'     of 39.299 °C, 0.14 m/s 39.029 °C and 0.2 m/s 37.770 °C (at a
#'     `wind_height` of 2 m the column `estimated_wind_speed_m_s` still
#'     shows the speed given). Calm, sunny hours therefore give the highest
#'     globe temperatures: in the [greensboro] year the ten hottest globe
#'     temperatures (59 to 65 °C) are all hours of calm.
#' }
#'
#' @section Conditions:
#' Every error and warning of the package has a class, so that one kind can
#' be caught or silenced without the others (for example with
#' `withCallingHandlers(..., tarnu_warning_units = function(w)
#' invokeRestart("muffleWarning"))`):
#' \describe{
#'   \item{`tarnu_error_argument`}{an argument of the wrong type, length or
#'     value, or missing (all errors are also of class `tarnu_error`, and
#'     carry the field `argument`, the argument at fault).}
#'   \item{`tarnu_error_units`}{a unit that is not known.}
#'   \item{`tarnu_warning_units`}{values that look like a unit mistake
#'     (fields `input`, `unit`, `fix`).}
#'   \item{`tarnu_warning_humidity`}{humidity above saturation set to 100
#'     percent.}
#'   \item{`tarnu_warning_solar`}{irradiance a little below 0 set to 0.}
#'   \item{`tarnu_warning_time_zone`}{irradiance while the sun is down, or
#'     peaking hours away from solar noon (fields `input`,
#'     `offset_hours`).}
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
#' and exchange inputs and results through files in [tempdir()] (or in the
#' folder of the option `tarnu.work_dir`, for example a large scratch
#' disk); every file read back is checked for its size, a header that
#' identifies it and checksums, and a file that cannot be written or read
#' is an error of class `tarnu_error_io` naming it, with the system's
#' reason. No more futures are in flight than the plan has workers, and a
#' worker holds one chunk at a time. Progress is reported through
#' \pkg{progressr}, in rows, at least once per chunk under every plan; wrap
#' the call in [progressr::with_progress()] (or enable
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
#'   over the averaging interval (not below 0). Without a pyranometer, give
#'   `cloud_cover` instead (exactly one of the two).
#' @param air_temperature Air temperature, in `temperature_unit`.
#' @param relative_humidity Relative humidity, percent (0 to 100; up to 105
#'   is taken as 100).
#' @param dew_point Dew-point temperature, in `temperature_unit`, instead of
#'   `relative_humidity`.
#' @param wind_speed Wind speed, in `wind_unit`, measured at `wind_height`.
#' @param pressure Barometric (station) pressure, in `pressure_unit`.
#' @param wind_height Height of the wind measurement, m; no default, as it
#'   changes the result: 10 for the standard anemometer height and the 10 m
#'   wind of weather models, 2 for a wind measured at 2 m. Speeds measured
#'   at another height than 2 m are reduced to 2 m with a
#'   stability-dependent power law.
#' @param urban Logical: is the site urban (`TRUE`) or rural (`FALSE`)?
#'   Used for the wind profile only.
#' @param averaging_minutes Length of the averaging interval that ends at
#'   `time`, whole minutes (0 to 1440); no default, as it changes the
#'   result: 60 for hourly means, 1 for one-minute data, 0 for an
#'   instantaneous value.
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
#' @param implausible `"fail"` (the default) fails rows with inputs no
#'   surface observation can have (status 5); `"compute"` computes them as
#'   given, for model studies (see "Plausibility").
#' @param cloud_cover Total cloud cover, in `cloud_cover_unit`, in place of
#'   `solar`: the irradiance is then estimated with
#'   [clear_sky_irradiance()] (a clear sky after Haurwitz, averaged over the
#'   averaging interval, dimmed after Kasten and Czeplak; see its help page
#'   for the method and its errors) and the rows are computed as with that
#'   `solar`. A missing cover fails its row ("missing input: cloud_cover");
#'   a cover outside the range of its unit is an error. The estimate
#'   follows the sun at the times given, so the warning about times in
#'   another time zone (see "Plausibility") cannot judge it: check them.
#' @param cloud_cover_unit `"okta"` (the default, 0 to 8), `"fraction"`
#'   (0 to 1) or `"percent"` (0 to 100).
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
#'     \item{estimated_solar_w_m2}{only when `cloud_cover` is given: the
#'       irradiance estimated from it, W/m², that the row was computed
#'       with.}
#'     \item{status}{integer: 0 computed; 1 an input is missing; 2 an input
#'       is out of range; -1 the calculation did not converge (or the date
#'       lies outside what the solar model accepts); 3 the calculation gave
#'       an invalid result; 4 the result is implausible (see "Implausible
#'       results"); 5 an input is implausible (see "Plausibility").}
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
                 implausible = c("fail", "compute"), cloud_cover = NULL,
                 cloud_cover_unit = c("okta", "fraction", "percent")) {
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
  estimated <- missing(solar) || is.null(solar)
  if (estimated == is.null(cloud_cover)) {
    abort("Give exactly one of `solar` and `cloud_cover`.", call,
          argument = c("solar", "cloud_cover"))
  }
  if (estimated) {
    # rows whose sun cannot be placed get 0: the model fails them for the
    # input at fault
    solar <- cloud_estimate(as.numeric(time), latitude, longitude, averaging_minutes,
                            cloud_cover, cloud_cover_unit, call, unplaced = 0)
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
  if (estimated) user_names[["solar"]] <- "cloud_cover"
  lens <- lengths(values)
  names(lens) <- user_names[names(values)]
  n <- common_length(lens, call)
  if (!is.null(id) && length(id) != n) {
    abort(sprintf("`id` has length %s, but must have one value per row (%s).",
                  format_count(length(id)), format_count(n)), call, argument = "id")
  }

  obs <- observations(values, n, units, humidity, user_names, fix = wbgt_fix,
                      implausible = implausible, shared = TRUE)
  res <- run_observations(obs, chunk_size)
  obs$values$time <- NULL  # the messages need the inputs as given, not this copy
  notes <- attr(res, "notes")
  without_peak_warning(report_notes(notes, obs, n, call), estimated)
  out <- new_wbgt_result(res, row_messages(res$cause, obs, notes),
                         result_keys(id, time, values$latitude, wrap_longitude(values$longitude)),
                         values$air_temperature, input_unit = temperature_unit,
                         unit = output_unit)
  if (estimated) out <- with_estimated_solar(out, values$solar)
  out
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
