#' Wet-bulb globe temperature over gridded data
#'
#' Computes the WBGT, and any of its components, for every cell and time
#' step of gridded weather data, such as hourly reanalysis fields or
#' weather-model output, block by block so that grids larger than memory
#' can be processed. Every cell-hour is computed exactly as [wbgt()]
#' computes it from the same values: the results are identical, bit for bit.
#'
#' @section Inputs as they come:
#' `x` can be one file, several files, a folder (its NetCDF and GRIB files:
#' `.nc`, `.nc4`, `.grib`, `.grib2`, `.grb`, `.grb2`), or the zip of a
#' download (its NetCDF and GRIB files are extracted, each under its own
#' base name, into a folder of its own in `getOption("tarnu.work_dir",
#' tempdir())`, removed at the end of the call; workers on other machines
#' need that folder shared; see "Size and resources" for the sizes a zip
#' may hold). The reanalysis download that arrives as a zip
#' of an instantaneous and an accumulated file, and the climate-model
#' projections that come as one file per variable and period, are both read
#' as they are. A variable found in several files is one variable whose
#' files hold consecutive periods: they are joined in time order, and times
#' that overlap are an error naming the file.
#'
#' Each input is found by its CF `standard_name` first:
#' \describe{
#'   \item{air temperature}{`air_temperature`, else the short names `t2m`
#'     or `tas`;}
#'   \item{humidity}{`dew_point_temperature` (`d2m`), else
#'     `specific_humidity` (`huss`, with the surface pressure), else
#'     `relative_humidity` (`r2`, `hurs`);}
#'   \item{wind}{`wind_speed` (`si10`, `sfcWind`), else `eastward_wind` and
#'     `northward_wind` (`u10` and `v10`, `uas` and `vas`);}
#'   \item{solar radiation}{`surface_downwelling_shortwave_flux_in_air`
#'     (`ssrd`, `rsds`), else the total cloud cover `cloud_area_fraction`
#'     (`tcc`, `clt`), from which the irradiance is estimated (see "Cloud
#'     cover in place of the irradiance");}
#'   \item{pressure}{`surface_air_pressure` (`sp`, `ps`); never a sea-level
#'     pressure.}
#' }
#' Short names are only taken from variables without another
#' `standard_name`, and variables of daily highs or lows
#' (`cell_methods` "time: maximum" or "time: minimum", such as `tasmax`)
#' play no role. A dew point is taken before a specific humidity, and that
#' before a relative humidity (the relative humidity of climate models is
#' often over ice below 0 °C; the model's is over water); a wind speed
#' before its components (over an interval the mean of the speeds is what
#' the model needs, and the speed of the mean components is less). Name
#' variables by hand with `variables` (e.g. `variables = c(air_temperature
#' = "tasAdjust")`) or with the argument of each input; naming one form of
#' the humidity, of the wind or of the solar radiation chooses that form
#' (`cloud_cover = "tcc"` uses the cloud cover even where the data have an
#' irradiance; naming both `solar` and `cloud_cover` is an error of class
#' `tarnu_error_argument` whose field `argument` names both). Two candidates for an
#' input, or none, is an error that names the files and their variables.
#' Every file must have the same grid, cell for cell, or the error names
#' the two files.
#'
#' A GRIB file is read through terra (GDAL), where GDAL has its GRIB
#' driver (Debian's has). Its messages are grouped into one variable per
#' parameter and level, named `<element>_<level>` as GDAL reports them
#' (`TMP_2-HTGL`, `UGRD_10-HTGL`, `PRES_0-SFC`; a statistic over time adds
#' it, as `DSWRF_0-SFC_sum`), in the order of their valid times; the
#' temperature, dew point and humidity at 2 m, the wind at 10 m and the
#' surface pressure and radiation are found by themselves, other levels
#' are named with `variables`. The unit is the one GDAL reports: GDAL
#' converts temperatures to °C unless its configuration option
#' `GRIB_NORMALIZE_UNITS` is `NO` (the setting of the calling session is
#' passed to the workers). A radiation stored as an accumulation (product
#' template 4.8) is taken in J/m²; GDAL reports any other in W/m², so state
#' the unit of an accumulation stored otherwise, e.g. `units =
#' c("DSWRF_0-SFC" = "J m-2")`.
#'
#' @section Units and humidity:
#' The unit of every variable is read from the data (the `units` attribute
#' of NetCDF variables, or [terra::units()]) or stated with `units`, and
#' converted to the units of [wbgt()]: temperatures from K (`x - 273.15`),
#' °C or °F; relative humidity in percent or as a fraction (unit `"1"`,
#' times 100); specific humidity in kg/kg (`"1"`, `"kg kg-1"`) or g/kg;
#' wind from m/s, km/h or knots; pressure from Pa (`x / 100`), hPa or kPa;
#' solar radiation as an irradiance in W/m² or as an energy in J/m²
#' accumulated over the averaging interval that ends at each time step
#' (divided by its length in seconds); cloud cover as a fraction, in
#' percent or in oktas (see "Cloud cover in place of the irradiance").
#' Units are matched with the table of
#' [wbgt()] (see its section "Units"): in any case and in the spellings of
#' data files, such as `"m s**-1"`, `"m s-1"`, `"m/s"` and `"deg_C"`. A
#' variable without a unit (but a cloud cover) is taken to be in the unit
#' of [wbgt()]; a unit
#' that cannot be understood is an error of class `tarnu_error_units` that
#' names the variable and lists the accepted units.
#'
#' A specific humidity q (kg/kg) becomes a relative humidity with the
#' pressure p and the air temperature T of the same cell and time: the
#' vapour pressure e = q p / (0.622 + 0.378 q), in the unit of p (0.622 is
#' the ratio of the gas constants of dry air and water vapour), and the
#' relative humidity 100 e / es(T), with es the saturation vapour pressure
#' over water of [wbgt()].
#'
#' `pressure` can also be a number (hPa) for the whole grid, such as
#' 1013.25 for the standard atmosphere; without a pressure variable, one
#' must be given. That pressure then serves everything a pressure serves,
#' the specific humidity included, and no pressure variable is sought.
#'
#' @section Cloud cover in place of the irradiance:
#' Where the data have no irradiance (a forecast or a projection that
#' carries cloud cover only), or with `cloud_cover`, the irradiance of each
#' cell-hour is estimated from the total cloud cover by the very function
#' [wbgt()] uses with its `cloud_cover` (see [clear_sky_irradiance()]: a
#' clear sky after Haurwitz averaged over the interval of
#' `averaging_minutes` that ends at the step, dimmed after Kasten and
#' Czeplak), on the workers, block by block: a cell-hour gives the very bits
#' that `wbgt(cloud_cover = )` gives on its values, time and cell centre.
#' The time steps are then those of the cloud cover; an instantaneous cover
#' (ERA5's `tcc`) is taken as the cover of the interval that ends at it.
#' Its accuracy is that of the method: read the help of
#' [clear_sky_irradiance()] before relying on single hours.
#'
#' The unit of the cloud cover is read from the data or stated with
#' `units`: a fraction (`"1"`, `"0-1"`, ERA5's `"(0 - 1)"`), percent
#' (`"%"`, as CMIP's `clt`) or oktas (`"okta"`, `"oktas"`). A cloud cover
#' without a unit is an error of class `tarnu_error_units` (reanalyses,
#' climate models and stations each use another). Before any computing, a
#' few of its time steps (up to 8, spread over the run) are looked at: when
#' more than half of their values lie outside the range of the unit stated
#' and another unit puts at most a tenth as many outside its own (a
#' percentage stated as a fraction), the call fails with an error of class
#' `tarnu_error_units` whose fields `unit` and `fix` (such as `units =
#' c(tcc = "%")`) say what to state; a cover stated in percent or oktas
#' none of whose values there is above 1 gives a warning of class
#' `tarnu_warning_units` that it looks like a fraction (a clear sky over a
#' small region can look the same). Other values outside the range (a
#' cover of 1.3 as a fraction, a negative code) fail their cell-hours
#' alone, with status 2 and the message "invalid input: tcc must be a
#' cloud cover ..." in the warning about failed cell-hours; a missing cover
#' fails its cell-hour as a missing input. The irradiance follows the sun at
#' the steps' own times, so the check of the time zone is not made.
#'
#' The results say that their irradiance was estimated, and from which
#' variable: a global attribute `irradiance` of a NetCDF file, an item
#' `irradiance` of a GeoTIFF's metadata, and the long names
#' ([terra::longnames()]) of the SpatRasters returned. `outputs =
#' "estimated_solar_w_m2"` gives the estimate itself (W/m², `NA` where the
#' cover is out of range; files hold it in single precision); asked for
#' without cloud cover, it is an error.
#'
#' @section Time and place:
#' The time steps are those of the solar radiation (or of the cloud cover). A value with time
#' bounds (`time_bnds`) is the mean, or the sum, over the interval between
#' them; a value whose `cell_methods` say "time: mean" or "time: sum" but
#' has no bounds is taken over one time step centred on its time stamp (as
#' climate models stamp their means); any other value is an instant. The
#' time of a step is the end of its interval, and `averaging_minutes`, when
#' not given, is the interval's length (which must be the same for all
#' steps); accumulated radiation (J/m²) is divided by that length. Every
#' other variable is taken at the end of each interval: an instantaneous
#' value stamped at that instant, or a mean over an interval ending there.
#' A step of the solar radiation without a value of some variable at its
#' end is left out, with a warning of class `tarnu_warning_time` (the first
#' interval of a climate model's period, for example, starts before its
#' first instantaneous value; give the files of the period before to keep
#' it). Without time bounds (the hourly reanalysis, whose `ssrd` is
#' accumulated over the hour ending at each time step), give
#' `averaging_minutes`.
#'
#' Times are read from the files' CF time coordinate (`"<unit> since
#' <date>"`, any CF calendar). Model calendars keep their dates: the sun is
#' computed at the real instant of each model date: the same month, day and
#' time of day for `noleap`/`365_day` and `all_leap`/`366_day` (29 February
#' of a common year becomes 28 February), the same calendar date for
#' `julian`, and for `360_day` the real day that holds the same fraction of
#' the year (model day k, counted from 0, becomes day floor((k + 0.5) L /
#' 360) of a year of L days) at the same time of day. The layers of the
#' result carry those real instants ([terra::time()]); a NetCDF file written
#' keeps the input's calendar, time values and bounds.
#'
#' So a file's stamps can differ from the times of the results returned,
#' and this is meant: a climate model's mean stamped at 01:30 with bounds
#' 00:00 to 03:00 keeps that stamp and those bounds in the NetCDF file
#' written (the output lines up with its inputs, step for step, and its
#' CF bounds say which interval each value covers), while the SpatRasters
#' returned carry the end of the interval, 03:00, the instant the step is
#' computed for (as [wbgt()]'s `time` is the end of its averaging
#' interval). The file's time variable then says so in its attribute
#' `comment`. A GeoTIFF has no time axis of its own: each band carries in
#' its metadata its `time` (the end of its interval, as returned), the
#' interval's `time_start` and `time_end`, and `time_value`, the input's
#' stamp in the file's `time_units` and `time_calendar`. Give `time` to set
#' the instants at which the sun is computed yourself (one per step; the
#' files' times then only order and pair the variables, or, without times
#' in the data, every variable needs one layer per step).
#'
#' The site of each cell is its centre. Longitudes from 0 to 360 are
#' wrapped to -180 to 180, and so is the grid of the results: a grid east
#' of 180 is moved by -360, and a global grid from 0 to 360 has its columns
#' rotated to run from -180 to 180 (centres from -180 to under 180: a column
#' centred on 180 comes first, at -180; a box across 180 that is not global
#' has no such form and stays as it is). A grid in another coordinate
#' reference system than longitude and latitude has each cell's centre
#' projected to longitude and latitude (WGS 84).
#'
#' A NetCDF grid that GDAL cannot place by an extent (unevenly spaced
#' latitudes or longitudes, the curvilinear grids of WRF and other regional
#' models, the rotated-pole grids of regional climate projections) is
#' placed by the file's own coordinates, and each cell computed there: the
#' 2-D latitude and longitude named in the variable's `coordinates`
#' attribute, or marked by their `standard_name` (`latitude`, `longitude`)
#' or `units` (`degrees_north`, `degrees_east`), where the file has them;
#' else, for a `rotated_latitude_longitude` grid mapping, the true latitude
#' and longitude of its `rlat` and `rlon`, from `grid_north_pole_latitude`,
#' `grid_north_pole_longitude` and `north_pole_grid_longitude`; else the
#' 1-D coordinate variables, each row and column at its own value. A
#' coordinate with missing values (NaN or a fill value), a latitude beyond
#' ±90°, and a grid with nothing in the file to place its cells (GDAL then
#' gives cell indices) are errors of class `tarnu_error_argument` that name
#' the file and the coordinate: cell indices are never taken as degrees.
#' Every file of a run must place its cells at the same coordinates. A 2-D
#' field of more than 65 536 cells is read by each block from the input
#' file, its rows only (workers must see the file, as for the variables).
#'
#' Such a grid has no extent: the results returned are on a grid of cell
#' indices (x from 0 to the columns, y from 0 to the rows, rows in the
#' order terra reads the input) without a coordinate reference system. A
#' NetCDF file written keeps the input's grid: its dimensions, in the
#' input's order of rows, with their coordinate variables (the true values
#' of unevenly spaced ones, longitudes from -180 to 180 where they stay in
#' order), the grid mapping, and for a curvilinear or rotated grid the 2-D
#' `lat` and `lon` (with `standard_name` and `units`; every output has
#' `coordinates = "lat lon"`). A GeoTIFF cannot hold such a grid: a
#' `filename` ending in `.tif` is an error before any computing.
#'
#' @section Blocks, parallel evaluation and progress:
#' The grid is processed in blocks of whole rows. Their size follows terra's
#' memory settings ([terra::terraOptions()], `memfrac` and `memmax`;
#' lowering `memmax` makes smaller blocks) unless `block_rows` is given, and
#' there are at least as many blocks as future workers. The blocks are
#' evaluated as futures under the plan set with
#' [future::plan()], a few at a time (as many as there are workers), and
#' written as they come back: with `filename`, nothing holds more than a few
#' blocks in memory. Workers open the input files themselves (they get the
#' file names and the rows to read, never a terra object); variables that
#' are held in memory, or made of some of the layers of a file, are read in
#' the calling process and their values sent. A worker on another machine
#' must see the input files under the same path. Progress is reported
#' through \pkg{progressr}, one step per block; wrap the call in
#' [progressr::with_progress()] to see it.
#'
#' @section Size and resources:
#' Before any value is read, the run is sized from the files' metadata:
#' the cell-hours (cells times time steps) must be within `max_cell_hours`
#' (10^9 unless the option `tarnu.max_cell_hours` says otherwise), which a
#' NetCDF variable's declared dimensions are checked against even before
#' terra opens the file; above it the call fails at once with an error of
#' class `tarnu_error_size`. The computation runs at about 40 000
#' cell-hours a second on one core of a current machine (measured with the
#' example grid repeated to 1.2 million cell-hours), so 10^9 cell-hours
#' take about 7 hours on one core, less with more workers (see "Blocks,
#' parallel evaluation and progress"): raise `max_cell_hours` for a larger
#' run, or cut it into periods or regions. The space the results need must
#' be free too, or the call fails at once with an error of class
#' `tarnu_error_space`: with `filename`, 12 bytes per output value (the
#' checkpoint and the output file) in the folder of `filename`; without
#' it, 8 bytes per output value in memory (terra's share of it, see
#' [terra::terraOptions()]) or in terra's temporary folder. Without
#' `filename`, every write to terra's temporary files is checked: a disk
#' that fills there while the grid is computed is an error of class
#' `tarnu_error_space` that names the folder (the temporary files are
#' removed), never a result whose files are broken.
#'
#' A zip is checked before anything is extracted: each NetCDF or GRIB file
#' in it may be at most `getOption("tarnu.max_zip_bytes")` (1 GiB unless
#' set) by the size that the zip's directory gives, and all of them must
#' fit in the free space of the work folder; a larger file is an error of
#' class `tarnu_error_size` (extract it yourself and give the files, or
#' raise the option). A zip that cannot be read or extracted is an error of
#' class `tarnu_error_io` with the reason, as is a file extracted from it
#' whose bytes do not have the CRC-32 that the zip's directory gives (a
#' damaged download; field `member`).
#'
#' The work folders of a run (extracted zips, and the files that workers of
#' this machine exchange, see [wbgt()]) are readable by their owner alone
#' (mode 700, their files 600), in a shared `tarnu.work_dir` too. Their
#' names hold the machine's name and the process id of the session, and a
#' run removes the work folders that runs of the same machine left in that
#' folder when they were killed (those whose process no longer exists);
#' those of live sessions and of other machines are left alone. Processes
#' forked from the session (the multicore plan's workers, and the process
#' that writes `filename`) end when the session ends, even by `kill -9`: on
#' Linux the kernel ends them; on other systems they end when they next
#' exchange with the session. Multisession workers are sessions of their
#' own, which end once they notice that the session is gone: when their
#' block is done (the chunks of [wbgt()]: at their next chunk).
#'
#' @section Summaries over periods:
#' Climate studies publish indicators, not hourly grids. With `period`
#' `"day"`, `"month"`, `"year"` or `"all"` (the whole run), the results are
#' summaries of each output over each period in place of its values at
#' every step. They are made in each block as soon as its hourly values
#' are computed, on the workers, so that no hourly layer is kept or
#' written: the memory of a block is that of its cell-hours, as in an
#' hourly run (`block_rows` lowers it), and the results and files hold the
#' summaries alone. The summaries, named after the output they are taken of:
#' \describe{
#'   \item{`<output>_max`, `<output>_mean`, `<output>_min`}{the
#'     `statistics` of each output in `outputs` (such as `wbgt_c_max`).}
#'   \item{`<output>_hours_ge_<threshold>`}{the hours of the period with
#'     the output at or above each of `thresholds` (such as
#'     `wbgt_c_hours_ge_29.4`), labelled with up to six significant
#'     digits; a scheme name in `thresholds` stands for the lower bounds of
#'     its categories in °C (see [heat_stress_thresholds()]: `"nws"` gives
#'     `wbgt_c_hours_ge_26.6667`, `_29.4444`, `_31.1111` and `_32.2222`).}
#'   \item{`hours_above_limit`, `labour_capacity_mean`,
#'     `workable_share_mean`}{the `indicators` of the WBGT: the hours at or
#'     above the exposure limit of continuous work at `workload`, the mean
#'     labour capacity and the mean workable share of the hour at
#'     `workload`, each cell-hour as [hours_above_limit()],
#'     [labour_capacity()] and [workable_share()] give it (workers
#'     acclimatised as `acclimatized` says, in work clothes, resting at the
#'     place of work).}
#'   \item{`valid_hours`}{the hours of the period's valid time steps.}
#' }
#' A time step belongs to the period that holds the middle of its
#' interval (its time bounds, or the `averaging_minutes` that end at its
#' time; an instant's own time): in hourly data stamped at the end of each
#' hour, the hour that ends at midnight is the last of the day before. Days,
#' months and years are those of the data's calendar (a month of the
#' `360_day` calendar has 30 days, February of `noleap` 28). Days are local
#' solar days unless `day = "utc"`: the day of each cell starts at its
#' local midnight, UTC + longitude / 15 hours rounded to the nearest time
#' step (halves up), so that a day's maximum is that cell's afternoon.
#' Months, years and the whole run are taken in UTC. The periods of the
#' results are those in which any cell has a step, so a cell whose day
#' starts earlier or later than others can have no step in the first or last
#' one.
#'
#' Every count is in hours: a step counts for its length, the usual spacing
#' of the steps (3 hours for 3-hourly data; else the averaging interval,
#' else an hour). A step is valid where it was computed (status 0): the
#' cell-hours that failed (see "Failed cells and warnings") and the steps
#' missing from the data (gaps) are not. A summary of a period is `NA`
#' unless at least `min_valid` (0.75 by default) of the period's steps in
#' full (its length over the step's) are valid, and at least one is;
#' `valid_hours` is given for every period. So the first and last day,
#' month or year of a run that starts or ends within them is `NA` unless
#' `min_valid` is lowered; the whole run (`"all"`) counts its span as full.
#' The statistics are accumulated in double precision in the order of the
#' steps, the mean as the sum over the count at the end: they are the
#' statistics that [terra::tapp()] takes of the hourly results in memory,
#' value for value.
#'
#' The results are one `SpatRaster` per summary, with a layer per period at
#' its start (the real instant of its first midnight, see "Time and
#' place", as [terra::time()]), and their units. A NetCDF file has a
#' variable per summary, with its units, long name and CF `cell_methods`
#' (`"time: maximum"`, `"time: mean"`, `"time: minimum"`, and `"time: sum"`
#' for hours), the time coordinate at each period's start in the input's
#' units and calendar with the bounds of the period (`time_bnds`), the
#' attributes `threshold` and `threshold_units` on the hours at or above a
#' threshold, `workload_w` and `acclimatized` on the indicators of a
#' workload, and the global attributes `summary_period`, `summary_days`
#' (local solar or UTC days), `summary_min_valid` and
#' `summary_step_hours`. A GeoTIFF file has the layers of every summary in
#' turn. The status has no summary (`outputs = "status"` is an error in a
#' summary run): `valid_hours` counts the steps computed. Checkpoints,
#' `resume` and plans work as for hourly runs: a checkpoint keeps the
#' summaries of each finished block, and is resumed only with the same
#' `period`, `statistics`, `thresholds`, `day`, `min_valid`, `indicators`,
#' `workload` and `acclimatized`.
#'
#' @section Failed cells and warnings:
#' Every cell-hour goes through the rules of [wbgt()] (its sections
#' "Missing values and tolerances" and "Plausibility"): a cell-hour that
#' cannot be computed (a missing value or NaN, for example over a masked
#' sea, a value out of range, an implausible input) gets `NA` results and
#' its status, and the run goes on; one warning of class
#' `tarnu_warning_failed_rows` at the end counts them with their most
#' common causes, named by the file's variables. Ask for
#' `outputs = "status"` to map them. The warnings about likely unit
#' mistakes (class `tarnu_warning_units`) are given once per variable for
#' the whole grid, with the `units` setting that fixes them (for example
#' "`t2m` has 8568 values outside -90 to 60 °C (e.g. 298.02 °C): it looks
#' like K; set `units = c(t2m = "K")`."), and the time-zone check of
#' [wbgt()] looks at the grid in boxes of one degree.
#'
#' @section Output files:
#' A file given as `filename` appears whole or not at all. The results are
#' kept block by block in a checkpoint folder next to it (see "Resuming a
#' long run"); once all are there, the output file is written in that
#' folder, every write and the closing of the file checked (a warning of
#' terra or ncdf4, such as "No space left on device", counts as a failure),
#' and only then moved to `filename`, by a rename within the file system,
#' which replaces an old file at once. Whatever fails (a full disk, a
#' permission, an interrupt, a worker or the session that dies), an
#' existing `filename` is left as it was, even with `overwrite = TRUE`, and
#' no partial file, sidecar (`.aux.json`, `.aux.xml`) or empty file is left
#' beside it. The status of a GeoTIFF goes to a file of its own beside it,
#' `<name>_status.tif` (`filename` with `_status` before `.tif`), written
#' and checked the same way and moved into place just before `filename`
#' (without `overwrite`, an existing status file is an error before any
#' computing, and one moved in by a run that then fails to move
#' `filename` is removed again). The NetCDF or GeoTIFF file is written by a process forked
#' from the session (where the system can fork), so that a library that
#' fails while closing it cannot harm the session.
#'
#' A folder of `filename` that does not exist or cannot be written to is an
#' error before any computing. With `overwrite = FALSE`, a file that another
#' program makes under `filename` while the grid is computed is left alone:
#' the output is linked to `filename`, which fails if it exists, at once
#' (on a file system without links, it is checked for and renamed).
#'
#' @section Resuming a long run:
#' While a run with `filename` goes on, each block it finishes is kept in
#' the folder `<filename>.tarnu-partial` (a file per block, with a header
#' that ties it to the run and its rows and checksums of its values, and a
#' `manifest` of the run); the folder is removed once the output file is in
#' place. A run that stops (an error, an interrupt, `kill -9`, the end of a
#' batch job's time) keeps the folder with its finished blocks, with a
#' message of class `tarnu_message_checkpoint` where the session can still
#' give one; a run that finished no block removes it.
#'
#' Call `wbgt_raster()` again with the same arguments and `resume = TRUE`
#' to finish the run: the kept blocks are checked (their size, header and
#' checksums), the others computed, under the plan then set, and the file
#' is the one an uninterrupted run writes, value for value. The blocks are
#' those of the first run, whatever `block_rows` or terra's memory settings
#' now give. A block that fails the check (a file cut short or changed) is
#' computed again, with a warning of class `tarnu_warning_checkpoint`. A
#' checkpoint is resumed only by the run that made it: other input files
#' (their paths or variables), other values of variables held in memory,
#' other arguments or another version of tarnu are an error of class
#' `tarnu_error_argument` that names what differs; a `manifest` whose blocks
#' do not cover the grid's rows, each once and in order, is an error of class
#' `tarnu_error_io` naming the folder. The fingerprints of runs are MD5
#' digests taken in memory: a full temporary disk cannot make two runs look
#' alike. With `resume = TRUE` and no checkpoint, the run starts afresh (a
#' batch job can always ask for it). Without `resume = TRUE`, an existing
#' checkpoint is an error of class `tarnu_error_argument`, even with
#' `overwrite = TRUE`: resume it, or delete the folder to start afresh.
#'
#' Each kept block holds checksums of the input values it was computed from.
#' A resumed run reads the inputs of every kept block again and compares
#' them: a kept block whose inputs changed since (an input file rewritten,
#' even with its size and modification time put back) is an error of class
#' `tarnu_error_argument` naming the variables and the rows, while a change
#' in rows that no kept block read is simply used: the file is the one an
#' uninterrupted run on the inputs as they are now writes. That reading
#' costs less than computing the kept blocks again: on a grid of 1.2 million
#' cell-hours in 20 blocks, killed with 10 blocks kept, the resumed run spent
#' 0.5 to 2.3 s reading their inputs again, where the uninterrupted run took
#' 7 to 16 s in all (three trials on a busy machine, `tools/resume-test.sh`
#' in the package's sources). A first run pays nothing for it but a
#' checksum of the values it reads.
#'
#' One run at a time writes a file. A run with `filename` holds the lock
#' `<filename>.tarnu-lock`, a small file with its process id, host and
#' start, taken at once (a link, which fails if the lock exists) before it
#' reads its inputs or touches the checkpoint, and released when the run
#' ends, whatever way (save `kill -9` or a machine that stops). A second run
#' to the same file gets an error of class `tarnu_error_locked` naming the
#' run that holds the lock (process, host, since when), and leaves the file,
#' the checkpoint and the lock alone. The lock of a run of this host whose
#' process has ended (killed, or the machine restarted) is taken over by the
#' next run, which may then resume the checkpoint. The lock of a run on
#' another host (a shared file system) cannot be checked from here and is
#' not taken over: once that run has ended, delete the lock file. So the
#' advice to resume an unfinished run is only given while no run is alive.
#'
#' @section Conditions:
#' \describe{
#'   \item{`tarnu_error_argument`}{an argument of the wrong type or value,
#'     an input that `x` does not have (or has twice), grids that do not
#'     match, files whose times overlap.}
#'   \item{`tarnu_warning_wind_height`}{`wind_height` differs from the
#'     height the wind variables state (fields `given` and `stated`); the
#'     given height is used.}
#'   \item{`tarnu_warning_time`}{time steps of the solar radiation left out
#'     because a variable has no value at their end (field `steps`).}
#'   \item{`tarnu_error_units`}{a unit (of a variable or of the time
#'     dimension) or a calendar that cannot be understood, a cloud cover
#'     without a unit, or one whose values show another unit (fields
#'     `input`, `unit` and `fix`).}
#'   \item{`tarnu_error_dependency`}{terra, or ncdf4 for NetCDF times and
#'     output, is not installed.}
#'   \item{`tarnu_error_io`}{an input file cannot be read (a classic
#'     NetCDF file cut short, a damaged chunk of values: field `variable`
#'     too), or a zip cannot be extracted or holds a damaged file (field
#'     `file`, the zip, and `member`); or the output file cannot be
#'     written: its folder
#'     does not exist or is not writable, the disk is full (said as such,
#'     with the folder and the room left in it, and the library's words), a
#'     file appeared under `filename` while the grid was computed, a block
#'     cannot be kept in the checkpoint. The message names the file and the
#'     system's or the library's reason; the condition has the fields `file`
#'     (as given in `filename`) and `reason`. A checkpoint that cannot be
#'     resumed (a manifest that is not one, or whose blocks do not tile the
#'     grid) has the folder as `file`.}
#'   \item{`tarnu_error_locked`}{(also of class `tarnu_error_io`) another
#'     run holds the lock of `filename` (see "Resuming a long run"): the
#'     fields `file`, `reason`, `lock` (the lock file), `pid`, `host` and
#'     `since` (the run holding it; `NULL` for a lock that cannot be
#'     read).}
#'   \item{`tarnu_error_size`}{the run has more cell-hours than
#'     `max_cell_hours` (fields `cell_hours`, `limit`, `argument`, `fix`),
#'     or a file in a zip is larger than the option `tarnu.max_zip_bytes`
#'     allows (fields `file`, `member`, `bytes`, `limit`, `fix`).}
#'   \item{`tarnu_error_space`}{(also of class `tarnu_error_io`) the space
#'     that the results or the files of a zip need is not free, or the disk
#'     of terra's temporary folder filled while the grid was computed
#'     (fields `file`, the folder, and `reason`; `bytes` and `free` when
#'     found before the run).}
#'   \item{`tarnu_warning_checkpoint`}{a kept block failed its check and is
#'     computed again (fields `file`, the block's file, and `reason`).}
#'   \item{`tarnu_warning_failed_rows`, `tarnu_warning_units`}{as in
#'     [wbgt()].}
#' }
#' All errors are also of class `tarnu_error`, all warnings of class
#' `tarnu_warning`.
#'
#' @param x The gridded inputs: the paths of NetCDF or GRIB files, of
#'   folders of them or of zips (see "Inputs as they come"), a terra
#'   `SpatRasterDataset`, or a named list of `SpatRaster`s, with one layer
#'   per time step. All variables must share their grid.
#' @param variables Variables named by hand, by input: a character vector
#'   named by `air_temperature`, `dew_point`, `specific_humidity`,
#'   `relative_humidity`, `wind_u`, `wind_v`, `wind_speed`, `solar`,
#'   `cloud_cover` and `pressure`, such as `c(air_temperature = "tas", solar = "rsds")`.
#'   Inputs not named are found by their standard names and short names.
#' @param air_temperature,dew_point,relative_humidity,wind_u,wind_v,wind_speed,solar,cloud_cover
#'   The name of the variable of that input, as in `variables`: the air
#'   temperature (at 2 m), the dew point (at 2 m), a relative humidity, the
#'   eastward and northward wind components (at `wind_height`; their speed
#'   `sqrt(u^2 + v^2)` is used), a wind speed, the global horizontal
#'   solar radiation (an irradiance, or an energy accumulated over the
#'   averaging interval), and the total cloud cover to estimate the
#'   irradiance from in its place (see "Cloud cover in place of the
#'   irradiance"; give one of `solar` and `cloud_cover`).
#' @param pressure Name of the surface-pressure variable, or a number (hPa)
#'   for the whole grid; `NULL` finds the variable.
#' @param units Units of variables, stated or overriding those of the data:
#'   a character vector named by variable, e.g. `c(t2m = "K")`.
#' @param time Date-times (`POSIXct`), one per time step, at which the sun
#'   is computed, in place of those of the data.
#' @param averaging_minutes Length, in minutes, of the interval ending at
#'   each time step over which the radiation was averaged or accumulated (60
#'   for hourly data). Needed unless the solar radiation's time bounds give
#'   it; when given, it overrides them.
#' @param wind_height Height of the wind, m (10 for the usual 10 m wind).
#'   Needed unless every wind variable states its height: the scalar
#'   `height` coordinate a variable names in its `coordinates` (climate
#'   models' `uas`, `vas` and `sfcWind` at `height = 10 m`), the level of a
#'   GRIB variable (`UGRD_10-HTGL` is at 10 m), or a reanalysis short name
#'   (`u10`, `v10`, `si10`; `u100` at 100 m). Wind variables that state
#'   different heights are an error. A height given wins over the one the
#'   data state, with a warning of class `tarnu_warning_wind_height` that
#'   names both.
#' @param urban Logical: are the cells urban? Used for the wind profile.
#' @param outputs The results to return, one or more of `"wbgt_c"`,
#'   `"globe_temperature_c"`, `"natural_wet_bulb_c"`,
#'   `"psychrometric_wet_bulb_c"`, `"estimated_wind_speed_m_s"` (the columns
#'   of [wbgt()]), `"status"` (the status code of each cell-hour) and, with
#'   cloud cover, `"estimated_solar_w_m2"` (the irradiance estimated from
#'   it).
#' @param period `"hour"` (the default) for the outputs at every time step;
#'   `"day"`, `"month"`, `"year"` or `"all"` (the whole run) for summaries
#'   of each period (see "Summaries over periods").
#' @param statistics The statistics of each output over each period, one
#'   or more of `"max"`, `"mean"` and `"min"` (all three by default).
#' @param thresholds Values in the unit of each output (°C, m/s) whose hours
#'   at or above each period counts, or names of heat-stress schemes
#'   (`"nws"`, `"military"`, `"navy"`, `"jsa"`) for the lower bounds of their
#'   categories in °C; `NULL` for none.
#' @param day The days of daily summaries: `"solar"` (the default) for each
#'   cell's local solar day, `"utc"` for UTC days.
#' @param min_valid The share of a period's time steps (0 to 1) that must be
#'   valid for its summaries; 0.75 by default.
#' @param indicators Indicators of the guidance functions over each period,
#'   any of `"hours_above_limit"`, `"labour_capacity"` and
#'   `"workable_share"`.
#' @param workload The work of the indicators `"hours_above_limit"` and
#'   `"workable_share"`: a rate in W or a name, see [metabolic_rate()].
#' @param acclimatized Are the workers of those indicators acclimatised
#'   (see [exposure_limit()])?
#' @param filename Optional file to write the results to, block by block: a
#'   NetCDF file (ending in `.nc`; one variable per output, needs
#'   \pkg{ncdf4}) or a GeoTIFF file (`.tif`; the layers of every output in
#'   turn, in single precision, which holds the results exactly, each band
#'   named `<output>_<step>` with its unit and times in the file's own
#'   metadata, which GDAL reads without terra's `.aux.json`; the status
#'   layers, as 16-bit integers, in `<name>_status.tif` beside it, whose
#'   metadata give the codes' meanings, unless the status is the only
#'   output). Without
#'   it, terra keeps the results in memory, or in its temporary files when
#'   they do not fit.
#' @param overwrite May `filename` be replaced if it exists?
#' @param resume Finish the run to `filename` that stopped, from the blocks
#'   it kept (see "Resuming a long run")?
#' @param block_rows Number of grid rows per block, instead of the size
#'   that terra's memory settings give.
#' @param implausible `"fail"` (the default) fails cell-hours with inputs no
#'   surface observation can have (status 5); `"compute"` computes them as
#'   given (see "Plausibility" in [wbgt()]).
#' @param max_cell_hours The largest number of cell-hours (cells times
#'   time steps) the call computes; a larger run fails before any work
#'   (see "Size and resources"). 10^9 unless the option
#'   `tarnu.max_cell_hours` is set.
#'
#' @return A terra `SpatRasterDataset` with one `SpatRaster` per output, named
#'   as in `outputs` (`result$wbgt_c`), each with the grid (resolution and
#'   coordinate reference system) of the inputs, in longitudes from -180 to
#'   180 (see "Time and place"; a grid placed by its file's coordinates is
#'   one of cell indices), and one layer per time step, with the real
#'   instants of the steps as times. A NetCDF file written follows the CF
#'   conventions: the units, long names and standard names (where CF has
#'   one) of the outputs, the input's time values, calendar and time
#'   bounds, the grid mapping, a `history` with the package's version and
#'   the call, compression, and chunks of a few cells over many time steps
#'   (suited to reading one cell's time series). Temperatures are in °C, the wind
#'   speed in m/s. Each SpatRaster has its unit ([terra::units()]) and long
#'   name ([terra::longnames()]). With `filename`, the rasters read from the
#'   file written (a GeoTIFF's status from its status file, which
#'   [terra::sources()] of `result$status` names).
#'   With `period` other than `"hour"`, one `SpatRaster` per summary with
#'   one layer per period (see "Summaries over periods").
#'
#' @seealso [wbgt()] for observations at sites, [heat_stress_category()] to
#'   classify the results, [greensboro_grid] for the example file,
#'   `vignette("gridded", package = "tarnu")`.
#' @export
#' @examples
#' if (requireNamespace("terra", quietly = TRUE) &&
#'     requireNamespace("ncdf4", quietly = TRUE)) {
#'   # synthetic hourly fields of one day, laid out like a reanalysis
#'   # download: t2m and d2m in K, u10 and v10 in m/s, ssrd in J/m^2
#'   # accumulated over each hour, sp in Pa
#'   file <- system.file("extdata", "greensboro-grid.nc", package = "tarnu")
#'   w <- wbgt_raster(file, outputs = c("wbgt_c", "status"), wind_height = 10,
#'                    averaging_minutes = 60)
#'   w
#'   terra::plot(max(w$wbgt_c), main = "Highest WBGT of the day (°C)")
#'
#'   # the day's summaries alone, without the hourly layers: its maximum,
#'   # mean and minimum and the hours at or above 29.4 °C, by UTC day (the
#'   # first step, the hour ending at midnight, belongs to the day before)
#'   d <- wbgt_raster(file, wind_height = 10, averaging_minutes = 60,
#'                    period = "day", day = "utc", thresholds = 29.4)
#'   names(d)
#'   d$valid_hours
#' }
wbgt_raster <- function(x, variables = NULL, air_temperature = NULL, dew_point = NULL,
                        relative_humidity = NULL, wind_u = NULL, wind_v = NULL,
                        wind_speed = NULL, solar = NULL, cloud_cover = NULL, pressure = NULL,
                        units = NULL,
                        time = NULL, averaging_minutes, wind_height, urban = FALSE,
                        outputs = "wbgt_c", period = "hour",
                        statistics = c("max", "mean", "min"), thresholds = NULL,
                        day = c("solar", "utc"), min_valid = default_min_valid,
                        indicators = NULL, workload = NULL, acclimatized = TRUE,
                        filename = NULL, overwrite = FALSE,
                        resume = FALSE, block_rows = NULL,
                        implausible = c("fail", "compute"),
                        max_cell_hours = getOption("tarnu.max_cell_hours", 1e9)) {
  call <- sys.call()
  need_package("terra", "compute over grids", call)
  constant_pressure <- NULL
  if (!is.null(pressure) && !is.character(pressure)) {
    constant_pressure <- check_scalar(pressure, "pressure", call)
    pressure <- NULL
  }
  mapping <- role_mapping(variables, list(
    air_temperature = air_temperature, dew_point = dew_point,
    relative_humidity = relative_humidity, wind_u = wind_u, wind_v = wind_v,
    wind_speed = wind_speed, solar = solar, cloud_cover = cloud_cover, pressure = pressure
  ), call)
  averaging_minutes <- if (missing(averaging_minutes)) NULL else
    check_scalar(averaging_minutes, "averaging_minutes", call)
  wind_height <- if (!missing(wind_height)) check_scalar(wind_height, "wind_height", call)
  urban <- check_urban(urban, call)
  if (length(urban) != 1L) abort("`urban` must be TRUE or FALSE.", call, argument = "urban")
  implausible <- check_choice(implausible, c("fail", "compute"), "implausible", call)
  outputs <- unique(check_choice(outputs, names(output_metadata), "outputs",
                                 call, several = TRUE))
  request <- summary_request(period, statistics, thresholds, day, min_valid, indicators, workload,
                       acclimatized, outputs, c(statistics = !missing(statistics),
                       thresholds = !is.null(thresholds), day = !missing(day),
                       min_valid = !missing(min_valid), indicators = !is.null(indicators),
                       workload = !is.null(workload)), call)
  filename <- check_filename(filename, overwrite, call, outputs)
  if (!isTRUE(resume) && !isFALSE(resume)) {
    abort("`resume` must be TRUE or FALSE.", call, argument = "resume")
  }
  if (resume && is.null(filename)) {
    abort("`resume = TRUE` needs `filename`, the file of the run to finish.", call,
          argument = "resume")
  }
  if (!is.null(filename)) {
    lock <- take_lock(filename, call)
    on.exit(lock$release(), add = TRUE)
    # with the lock: a run that has just finished has written it
    check_absent(filename, overwrite, call, outputs)
  }
  if (!is.null(block_rows)) {
    block_rows <- check_scalar(block_rows, "block_rows", call)
    if (block_rows < 1) abort("`block_rows` must be at least 1.", call)
    block_rows <- floor(block_rows)
  }
  time <- check_layer_time(time, call)
  max_cell_hours <- check_scalar(max_cell_hours, "max_cell_hours", call)

  folder <- work_folder("inputs")
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  roles <- grid_inputs(x, mapping, folder, call, pressure_given = !is.null(constant_pressure),
                       max_cell_hours = max_cell_hours)
  if (!is.null(constant_pressure)) roles$pressure <- NULL
  wind_height <- wind_height_of(roles, wind_height, call)
  if (is.null(roles$pressure) && is.null(constant_pressure)) {
    abort(paste0("No variable is the surface pressure (standard_name \"surface_air_pressure\", ",
                 "or named `sp` or `ps`); name it with `pressure = \"...\"`, or give a ",
                 "pressure in hPa for the whole grid, such as `pressure = 1013.25`."),
          call, argument = "pressure")
  }
  variable_names <- vapply(roles, function(v) v$rows$name[1], "")
  if (!is.null(units) && (!is.character(units) || is.null(names(units)) ||
                          !all(names(units) %in% variable_names))) {
    abort(sprintf(paste0("`units` must be a character vector named by the ",
                         "variables used (%s)."),
                  paste0("`", variable_names, "`", collapse = ", ")), call)
  }
  steps <- align_steps(roles, time, averaging_minutes, call)
  averaging_minutes <- steps$averaging_minutes
  template <- roles[[1]]$rasters[[1]]
  if (is.null(request)) {
    check_run_size(terra::ncell(template), length(steps$instant), length(outputs), filename,
                   max_cell_hours, call)
  }

  grid_units <- lapply(stats::setNames(nm = names(roles)), function(role) {
    variable <- variable_names[[role]]
    unit <- if (variable %in% names(units)) units[[variable]] else roles[[role]]$rows$units[1]
    if (role == "cloud_cover") return(cloud_variable_unit(unit, variable, call))
    variable_unit(unit, climate_roles[[role]]$kind, variable, call)
  })
  if (identical(grid_units$solar, "J/m2") && !(averaging_minutes > 0)) {
    abort(sprintf(paste0("`%s` is accumulated radiation (J/m\u00b2), so ",
                         "`averaging_minutes`, the period it was accumulated ",
                         "over, must be above 0."), variable_names[["solar"]]), call)
  }
  obs <- grid_observations(variable_names, grid_units, implausible)
  place <- roles[[1]]$places[[1]]
  settings <- list(
    geometry = grid_geometry(template, call, place),
    time = as.numeric(steps$instant),
    sources = Map(role_source, roles, steps$pick[names(roles)]),
    units = grid_units, pressure = constant_pressure,
    averaging_minutes = averaging_minutes, wind_height = wind_height,
    urban = urban, outputs = outputs, given = obs$given
  )
  if (!is.null(request)) {
    longitude <- if (solar_days(request)) {
      cell_coordinates(settings$geometry, 1, settings$geometry$nrow,
                       coordinate_file(settings$sources))$longitude
    }
    settings$summary <- summary_plan(request, steps$axis, averaging_minutes, longitude)
    check_run_size(terra::ncell(template), length(steps$instant),
                   length(settings$summary$variables), filename, max_cell_hours, call,
                   layers = length(settings$summary$expected))
  }
  if (!is.null(filename)) check_not_an_input(filename, roles, call)
  check_placed_output(filename, place, call)
  estimated <- !is.null(grid_units$cloud_cover)
  check_estimate_output(outputs, estimated, call)
  tags <- character()
  if (estimated) {
    check_cloud_unit(roles$cloud_cover, settings$sources$cloud_cover, terra::ncell(template),
                     grid_units$cloud_cover, variable_names[["cloud_cover"]], call)
    tags <- estimate_notes(variable_names[["cloud_cover"]], grid_units$cloud_cover)
  }
  # what is written: the outputs at every step, or the summaries of every period
  layers <- if (is.null(request)) {
    list(variables = output_variables(outputs), axis = steps$axis, globals = list())
  } else {
    list(variables = settings$summary$variables, axis = settings$summary$axis,
         globals = summary_globals(settings$summary))
  }
  written <- names(layers$variables)

  blocks <- grid_blocks(template, block_rows)
  site <- run_site()
  # values held in memory are read here, for any worker; where the blocks
  # run in this process, every role is, through the rasters opened here (a
  # worker elsewhere reopens the files; opening them again for every block
  # is a good part of reading it). Each read opens its file and closes it
  # again: a file kept open would keep GDAL's cache of its chunks, memory
  # that the size of the blocks does not bound.
  read_here <- if (site == "here") {
    names(roles)
  } else {
    names(roles)[vapply(settings$sources, function(s) is.null(s$pieces), NA)]
  }
  # forked workers end with this process (see raster_block())
  parent <- if (site == "fork") Sys.getpid()
  launch <- function(b) {
    job <- list(row = blocks$row[b], nrows = blocks$nrows[b], parent = parent)
    job$values <- lapply(stats::setNames(nm = read_here), function(role) {
      role_values(roles[[role]]$rasters, settings$sources[[role]], job$row, job$nrows,
                  settings$geometry$ncol)
    })
    future_call("raster_block", job, settings)
  }
  output <- terra::rast(template, nlyrs = 1)
  times <- steps$instant
  if (is.null(filename)) {
    writer <- open_writer(output, written, layers$axis, place = place,
                          variables = layers$variables, notes = tags)
    finished <- FALSE
    on.exit(if (!finished) writer$abandon(), add = TRUE)
    progress <- progressr::progressor(steps = nrow(blocks))
    notes <- vector("list", nrow(blocks))
    run_chunks(nrow(blocks), launch, collect = function(b, part) {
      writer$write(part$values, blocks$row[b], blocks$nrows[b])
      notes[b] <<- list(part$notes)
      progress()
    })
    result <- writer$close()
    finished <- TRUE
  } else {
    run <- list(fingerprint = run_fingerprint(roles, settings),
                ncol = terra::ncol(template), layers = length(layers$axis$instant),
                outputs = written, blocks = blocks, variables = variable_names)
    reread <- function(row, nrows, read) {
      reread_inputs(roles[read], settings$sources[read], row, nrows, settings$geometry$ncol)
    }
    checkpoint <- open_checkpoint(filename, run, resume, reread, call)
    finished <- FALSE
    # before the lock is released
    on.exit(if (!finished) checkpoint$leave(), add = TRUE, after = FALSE)
    blocks <- checkpoint$blocks
    todo <- checkpoint$todo
    progress <- progressr::progressor(steps = length(todo))
    run_chunks(length(todo), function(k) launch(todo[k]), collect = function(k, part) {
      checkpoint$put(todo[k], part$values, part$notes, part$inputs)
      progress()
    })
    result <- assemble_file(checkpoint, output, layers, filename, overwrite, lock, call,
                            place, tags)
    finished <- TRUE
    checkpoint$remove()
    notes <- checkpoint$notes()
  }
  without_peak_warning(report_notes(combine_notes(notes), obs,
                                    terra::ncell(template) * length(times), call,
                                    noun = "cell-hour",
                                    hint = "ask for `outputs = \"status\"` to see where"),
                       estimated)
  result
}

# The output file of a run whose blocks are all in the checkpoint: written
# block by block in the checkpoint's folder (in a process of its own, see
# isolated()), closed, and moved to `filename`, with the variables, times
# and global attributes of `layers` (a list of `variables`, by name, as
# output_variables() gives them, `axis`, see time_axis(), and `globals`),
# on the grid `place` places (or NULL), if this run still holds its `lock`
# (see take_lock()), with the run's `notes` (see open_writer()). Returns
# the outputs read from `filename`.
assemble_file <- function(checkpoint, template, layers, filename, overwrite, lock,
                          call, place = NULL, notes = character()) {
  outputs <- names(layers$variables)
  axis <- layers$axis
  blocks <- checkpoint$blocks
  path <- checkpoint$output_path(tools::file_ext(filename))
  done <- FALSE
  on.exit(if (!done) {
    unlink(outer(output_files(path, outputs), c("", ".aux.xml", ".aux.json"), paste0))
  }, add = TRUE)
  isolated(filename, function() {
    writer <- open_writer(template, outputs, axis, path, filename, call_text(call), place,
                          layers$variables, layers$globals, notes)
    closed <- FALSE
    on.exit(if (!closed) writer$abandon())
    for (b in seq_len(nrow(blocks))) {
      writer$write(checkpoint$values(b), blocks$row[b], blocks$nrows[b])
    }
    writer$close()
    closed <- TRUE
  })
  if (!lock$held()) {
    abort_io("Cannot write", filename, sprintf(
      "its lock \"%s\" was taken by another run while the grid was computed",
      lock_path(filename)), call)
  }
  commit_files(output_files(path, outputs), output_files(filename, outputs), overwrite, call)
  done <- TRUE
  read_output(filename, outputs, axis, place, notes, layers$variables)
}

# The canonical unit of a variable (see unit_kinds): `unit` is what the data
# or the `units` argument state, "" or NA for nothing (the unit of wbgt()).
variable_unit <- function(unit, kind, variable, call) {
  if (is.na(unit) || !nzchar(unit)) return(unit_kinds[[kind]]$model)
  found <- match_unit(unit, kind)
  if (is.na(found)) {
    accepted <- vapply(unit_kinds[[kind]]$units, `[[`, "", "label")
    abort(sprintf(paste0("Variable `%s` has the unit \"%s\", which is not a ",
                         "%s unit tarnu knows (%s, in any case and in the ",
                         "spellings of data files such as \"m s-1\"); state ",
                         "its unit with `units = c(%s = \"...\")`."),
                  variable, unit, kind, paste(accepted, collapse = ", "), r_name(variable)),
          call, class = "tarnu_error_units", argument = "units", input = variable)
  }
  found
}

# The observations of wbgt_raster(): the quantities named by the variables
# they come from (`variables`, the variable names by role), in the
# variables' units. The wind comes as a speed in m/s (the components are
# converted before their speed is taken).
grid_observations <- function(variables, grid_units, implausible) {
  variable <- function(role) variables[[role]]
  humidity <- intersect(names(humidity_kinds), names(variables))[1]
  has_pressure <- "pressure" %in% names(variables)
  names <- argument_names(humidity)
  names[["air_temperature"]] <- variable("air_temperature")
  names[["humidity"]] <- variable(humidity)
  sun <- intersect(c("solar", "cloud_cover"), names(variables))
  names[["solar"]] <- variable(sun)
  names[["wind_speed"]] <- if ("wind_speed" %in% names(variables)) {
    variable("wind_speed")
  } else {
    sprintf("wind of %s and %s", variable("wind_u"), variable("wind_v"))
  }
  if (has_pressure) names[["pressure"]] <- variable("pressure")
  units <- list(air_temperature = grid_units$air_temperature,
                humidity = grid_units[[humidity]],
                solar = if (sun == "solar") grid_units$solar else "W/m2",
                pressure = if (has_pressure) grid_units$pressure else "hPa")
  fix <- function(quantity, unit) {
    targets <- switch(quantity,
                      wind_speed = unlist(variables[intersect(c("wind_u", "wind_v", "wind_speed"),
                                                              names(variables))]),
                      humidity = variable(humidity),
                      pressure = if (has_pressure) variable("pressure"),
                      solar = variable(sun),
                      variable(quantity))
    if (is.null(targets)) return("give `pressure` in hPa")
    sprintf("set `units = c(%s)`", paste0(r_name(targets), " = \"", unit, "\"", collapse = ", "))
  }
  observations(list(), 0, units, humidity, names, fix, implausible)
}

# Computes one block: reads its rows of every variable (or takes the values
# read by the caller), and computes its cell-hours through the pipeline
# (observation_chunk()), with the irradiance estimated from the cloud cover
# where the run has one in its place. Returns the outputs asked for (or, in
# a summary run, `settings$summary`, the summaries of every period: see
# summarise_block()), the block's notes and the checksums of the values it
# read, by role (see input_checksum()).
# Runs on a worker, possibly: it gets plain values only. A worker forked
# from the session (`job$parent`, its process id) ends with the session.
raster_block <- function(job, settings) {
  if (!is.null(job$parent) && Sys.getpid() != job$parent) die_with_parent(job$parent)
  cells <- job$nrows * settings$geometry$ncol
  n <- cells * length(settings$time)
  read <- numeric()
  value <- function(role) {
    x <- job$values[[role]]
    if (is.null(x)) {
      x <- role_values(NULL, settings$sources[[role]], job$row, job$nrows,
                       settings$geometry$ncol)
    }
    read[[role]] <<- input_checksum(x)
    x
  }
  wind <- function(role) to_model_unit(value(role), settings$units[[role]], "wind")
  site <- cell_coordinates(settings$geometry, job$row, job$nrows,
                           coordinate_file(settings$sources))
  humidity <- settings$given$humidity
  estimated <- !is.null(settings$units$cloud_cover)
  chunk <- list(
    time = rep(settings$time, each = cells),
    latitude = rep_len(site$latitude, n), longitude = rep_len(site$longitude, n),
    solar = if (!estimated) value("solar"),
    air_temperature = value("air_temperature"),
    humidity = value(humidity),
    wind_speed = if (is.null(settings$units$wind_speed)) {
      sqrt(wind("wind_u")^2 + wind("wind_v")^2)
    } else {
      wind("wind_speed")
    },
    pressure = if (is.null(settings$pressure)) value("pressure") else settings$pressure,
    wind_height = settings$wind_height, urban = settings$urban,
    averaging_minutes = settings$averaging_minutes
  )
  if (estimated) {
    # the irradiance estimated from the cloud cover, as wbgt() estimates it
    cloud <- grid_cloud_solar(value("cloud_cover"), settings$units$cloud_cover, chunk$time,
                              chunk$latitude, chunk$longitude, settings$averaging_minutes)
    chunk$solar <- cloud$solar
  }
  out <- observation_chunk(chunk, n, settings$given)
  if (estimated) {
    out <- fail_invalid_cover(out, cloud$invalid)
    out$estimated_solar_w_m2 <- replace(cloud$solar, cloud$invalid, NA_real_)
  }
  values <- if (is.null(settings$summary)) {
    lapply(settings$outputs, function(o) out[[o]])
  } else {
    unname(summarise_block(out, site$longitude, settings$summary, cells))
  }
  list(values = values, notes = attr(out, "notes"), inputs = read[order(names(read))])
}

# The blocks of grid rows, as a data frame of first rows and row counts.
grid_blocks <- function(template, block_rows) {
  n <- terra::nrow(template)
  if (is.null(block_rows)) {
    block_rows <- terra_block_rows(template)
    block_rows <- min(block_rows, ceiling(n / worker_count()))
  }
  row <- seq(1, n, by = min(block_rows, n))
  data.frame(row = row, nrows = pmin(block_rows, n - row + 1))
}

# Doubles held per cell-hour while a block is computed: the inputs as read
# and converted, the columns wbgt() builds, its calendar fields and its
# results, with room to spare (bench/block-memory.R measures 33 at the
# peak; a half more, as before the batch routine took constants once).
block_copies <- 52

# Rows per block by terra's memory settings, for a block that holds
# block_copies doubles per cell-hour.
terra_block_rows <- function(template) {
  info <- NULL
  utils::capture.output(info <- terra::mem_info(template, n = block_copies))
  rows <- suppressWarnings(as.numeric(info[4]))
  if (length(rows) != 1L || !is.finite(rows) || rows < 1) return(terra::nrow(template))
  min(floor(rows), terra::nrow(template))
}

# The workers of the plan, or 1 for a plan without a limit (a scheduler),
# whose blocks are then sized by memory alone.
worker_count <- function() {
  workers <- future::nbrOfWorkers()
  if (is.finite(workers)) max(1L, workers) else 1L
}

# Up-front checks of the size of a run, made from the files' metadata
# before any value is read.

# The cell-hours that the chosen variables of the table `table` (from
# file_variables()) declare, in their NetCDF files: for each variable, the
# values of all its pieces (cells times time steps); the largest. A run
# computes no more cell-hours than its solar radiation declares, and the
# largest variable is read whole. GRIB files and terra objects count 0
# here (their size is checked once their grid and times are known, see
# check_run_size()).
declared_cell_hours <- function(table) {
  netcdf <- table[!is.na(table$file) & !is_grib(table$file), , drop = FALSE]
  if (nrow(netcdf) == 0L) return(0)
  per_piece <- unlist(lapply(split(netcdf, netcdf$file), function(rows) {
    nc <- ncdf4::nc_open(rows$file[1])
    on.exit(ncdf4::nc_close(nc))
    stats::setNames(vapply(rows$name, function(name) {
      prod(as.numeric(nc$var[[name]]$varsize))
    }, 0), rows$name)
  }))
  max(0, tapply(per_piece, names(per_piece), sum))
}

# Checks the cell-hours that the variables `names` declare in `table`
# against `max_cell_hours` (see check_run_size()), before terra opens a
# file (which costs time and memory by the number of time steps).
check_declared_size <- function(table, names, max_cell_hours, call) {
  declared <- declared_cell_hours(table[table$name %in% names, , drop = FALSE])
  if (declared > max_cell_hours) too_many_cell_hours(declared, max_cell_hours, call)
}

# Checks a run of `cells` cells and `steps` time steps with `outputs`
# outputs of `layers` layers (the steps, or the periods of summaries)
# before it starts: its cell-hours must be within `max_cell_hours`
# (an error of class tarnu_error_size otherwise), and the space it needs
# must be free (an error of class tarnu_error_space, see check_space()):
# with `filename`, the checkpoint (8 bytes per value) and the output file
# (4 at most, before compression) in the folder of `filename`, less what
# its checkpoint holds already; without it,
# the outputs as terra holds them, in memory where they fit in terra's
# share of it, else in terra's temporary folder.
check_run_size <- function(cells, steps, outputs, filename, max_cell_hours, call,
                           layers = steps) {
  cell_hours <- as.numeric(cells) * steps
  if (cell_hours > max_cell_hours) too_many_cell_hours(cell_hours, max_cell_hours, call)
  values <- as.numeric(cells) * layers * outputs
  if (!is.null(filename)) {
    # the blocks a checkpoint keeps already count as done
    kept <- sum(file.size(list.files(checkpoint_folder(filename), full.names = TRUE)))
    check_space(dirname(filename), max(0, 12 * values - kept),
                sprintf("write \"%s\"", filename), call)
  } else if (8 * values > terra_memory_bytes()) {
    check_space(terra_temp_folder(), 8 * values,
                "keep the results in terra's temporary files", call)
  }
}

too_many_cell_hours <- function(cell_hours, limit, call) {
  abort(sprintf(paste0("The run has %s cell-hours, above `max_cell_hours` (%s); at about ",
                       "%s cell-hours a second on one core it would take %s. Cut the grid ",
                       "or the period into parts, or raise `max_cell_hours`."),
                format_count(cell_hours), format_count(limit),
                format_count(cell_hours_per_second), format_duration(cell_hours /
                                                                      cell_hours_per_second)),
        call, class = "tarnu_error_size", argument = "max_cell_hours",
        cell_hours = cell_hours, limit = limit,
        fix = sprintf("max_cell_hours = %s", format(cell_hours, scientific = TRUE)))
}

# Cell-hours that wbgt_raster() computes in a second on one core of a
# current machine, for the time it takes that run messages give.
cell_hours_per_second <- 4e4

# Checks that the folder `folder` has `bytes` free to `what`: an error of
# class tarnu_error_space (and tarnu_error_io) naming the folder and the
# space needed and free. Where the free space cannot be known, nothing is
# checked.
check_space <- function(folder, bytes, what, call) {
  free <- free_bytes(folder)
  if (is.na(free) || bytes <= free) return(invisible())
  abort(sprintf(paste0("Not enough space to %s: %s are needed in \"%s\", where %s are ",
                       "free; free some space or choose another folder."),
                what, format_bytes(bytes), folder, format_bytes(free)),
        call, class = c("tarnu_error_space", "tarnu_error_io"), file = folder,
        reason = "not enough free space", bytes = bytes, free = free)
}

# The bytes free on the file system of `path` (or of its nearest existing
# folder); NA where that cannot be known.
free_bytes <- function(path) {
  while (!file.exists(path) && dirname(path) != path) path <- dirname(path)
  .Call(tarnu_free_bytes, path)
}

# The memory terra lets results take (its share `memfrac` of the free
# memory, within `memmax`); 0 when terra is told to write everything to
# disk.
terra_memory_bytes <- function() {
  opt <- terra::terraOptions(print = FALSE)
  if (isTRUE(opt$todisk)) return(0)
  bytes <- terra::free_RAM() * 1024 * opt$memfrac
  if (is.numeric(opt$memmax) && is.finite(opt$memmax) && opt$memmax > 0) {
    bytes <- min(bytes, opt$memmax * 2^30)
  }
  bytes
}

# The folder of terra's temporary files.
terra_temp_folder <- function() terra::terraOptions(print = FALSE)$tempdir

# Sizes as "2.0 GiB"; durations as "3.2 hours".
format_bytes <- function(x) {
  units <- c("bytes", "KiB", "MiB", "GiB", "TiB", "PiB")
  k <- max(0, min(length(units) - 1, floor(log(max(x, 1), 1024))))
  if (k == 0) sprintf("%.0f bytes", x) else sprintf("%.1f %s", x / 1024^k, units[k + 1])
}
format_duration <- function(seconds) {
  if (seconds < 1) return("under a second")
  if (seconds < 120) return(sprintf("%.0f seconds", seconds))
  if (seconds < 7200) return(sprintf("%.0f minutes", seconds / 60))
  if (seconds < 172800) return(sprintf("%.1f hours", seconds / 3600))
  sprintf("%.0f days", seconds / 86400)
}

# Checks of wbgt_raster()'s own arguments.

check_variable_name <- function(x, name, call) {
  if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x)) {
    abort(sprintf("`%s` must be the name of a variable (a string), not %s.",
                  name, describe_type(x)), call)
  }
}

check_scalar <- function(x, name, call) {
  x <- check_numeric(x, name, call)
  if (length(x) != 1L || !is.finite(x)) {
    abort(sprintf("`%s` must be a single finite number.", name), call)
  }
  x
}

# `filename`: a NetCDF or GeoTIFF file that can be written (its folder
# exists and takes files, and it is no folder itself), checked before any
# computing.
check_filename <- function(filename, overwrite, call, outputs = NULL) {
  if (is.null(filename)) return(NULL)
  if (!is.character(filename) || length(filename) != 1L || is.na(filename) ||
      !grepl("\\.(nc|tif|tiff)$", filename, ignore.case = TRUE)) {
    abort("`filename` must be the name of a NetCDF (.nc) or GeoTIFF (.tif) file.", call)
  }
  if (!isTRUE(overwrite) && !isFALSE(overwrite)) {
    abort("`overwrite` must be TRUE or FALSE.", call)
  }
  if (dir.exists(filename)) {
    abort_io("Cannot write", filename, "it is a folder", call)
  }
  check_absent(filename, overwrite, call, outputs)
  if (grepl("\\.nc$", filename, ignore.case = TRUE)) {
    need_package("ncdf4", "write NetCDF files", call)
  }
  check_target(filename, call)
  filename
}

# Without `overwrite`, `filename` (and the other files of `outputs`, see
# output_files()) must not exist.
check_absent <- function(filename, overwrite, call, outputs = NULL) {
  for (file in output_files(filename, outputs)) {
    if (file.exists(file) && !overwrite) {
      abort(sprintf("\"%s\" exists; use `overwrite = TRUE` to replace it.", file), call)
    }
  }
}

# A GeoTIFF holds a grid by its extent: a grid whose file places its cells
# otherwise (2-D coordinates, a rotated pole, uneven spacing) cannot be one.
check_placed_output <- function(filename, place, call) {
  if (is.null(place) || is.null(filename) || grepl("\\.nc$", filename, ignore.case = TRUE)) {
    return(invisible())
  }
  abort(sprintf(paste0("`filename` \"%s\" is a GeoTIFF, which cannot hold the grid of ",
                       "\"%s\" (its cells are placed by the file's %s); write a NetCDF ",
                       "file (.nc), which keeps them."), filename, basename(place$origin),
                place_words[[place$kind]]), call, argument = "filename")
}

# Writing over a file that is being read would destroy the inputs.
check_not_an_input <- function(filename, roles, call) {
  inputs <- unlist(lapply(roles, function(v) c(v$rows$file, v$rows$origin)))
  inputs <- inputs[!is.na(inputs) & file.exists(inputs)]
  if (file.exists(filename) &&
      normalizePath(filename) %in% normalizePath(inputs)) {
    abort(sprintf("`filename` \"%s\" is one of the input files.", filename), call)
  }
}

# `time`, the date-times of the layers given by the user: NULL or POSIXct
# without NA, in UTC.
check_layer_time <- function(time, call) {
  if (is.null(time)) return(NULL)
  if (inherits(time, "POSIXlt")) time <- as.POSIXct(time)
  if (!inherits(time, "POSIXct") || length(time) == 0L || anyNA(time)) {
    abort("`time` must be date-times (POSIXct), one per time step, without NA.", call,
          argument = "time")
  }
  .POSIXct(as.numeric(time), tz = "UTC")
}
