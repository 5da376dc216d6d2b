#' Wet-bulb globe temperature over gridded data
#'
#' Computes the WBGT, and any of its components, for every cell and time
#' step of gridded weather data, such as hourly reanalysis fields or
#' weather-model output, block by block so that grids larger than memory
#' can be processed. Every cell-hour is computed exactly as [wbgt()]
#' computes it from the same values: the results are identical, bit for bit.
#'
#' @section Variables and units:
#' Each input is a variable of `x` (a sub-dataset, with one layer per time
#' step), named by its argument; the defaults are the short names of the
#' common hourly reanalysis downloads. Give the humidity as `dew_point` or as
#' `relative_humidity`, and the wind as the components `wind_u` and `wind_v`
#' (whose speed `sqrt(u^2 + v^2)` is used) or as `wind_speed`; naming
#' `relative_humidity` or `wind_speed` alone is enough.
#'
#' The unit of every variable is read from the data (terra's
#' [terra::units()], which holds the `units` attribute of NetCDF variables)
#' or stated with `units`, and converted to the units of [wbgt()]:
#' temperatures from K (`x - 273.15`), °C or °F; relative humidity in
#' percent or as a fraction (unit `"1"`, times 100); wind from m/s, km/h or
#' knots; pressure from Pa (`x / 100`), hPa or kPa; solar radiation as an
#' irradiance in W/m² or as an energy in J/m² accumulated over the
#' `averaging_minutes` that end at each time step (divided by
#' `averaging_minutes * 60`). Units are matched with the table of [wbgt()]
#' (see its section "Units"): in any case and in the spellings of data
#' files, such as `"m s**-1"`, `"m s-1"`, `"m/s"` and `"deg_C"`. A variable
#' without a unit is taken to be in the unit of [wbgt()]; a unit that cannot
#' be understood is an error of class `tarnu_error_units` that names the
#' variable and lists the accepted units.
#'
#' `pressure` can also be a number (hPa) for the whole grid, or `NULL` for
#' the standard 1013.25 hPa.
#'
#' @section Time and place:
#' The time of each layer is the end of the interval over which the
#' radiation was averaged or accumulated. It comes from the layers
#' ([terra::time()]); when terra leaves it empty for a NetCDF variable (as
#' for a dimension named `valid_time`, which recent reanalysis downloads
#' use), it is read from the file's time dimension and its CF units
#' (`"seconds since 1970-01-01"` and the like). Give `time` to set or
#' override it.
#'
#' The site of each cell is its centre. Longitudes from 0 to 360 are
#' wrapped to -180 to 180. A grid in another coordinate reference system
#' than longitude and latitude has each cell's centre projected to
#' longitude and latitude (WGS 84).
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
#' beside it. The NetCDF or GeoTIFF file is written by a process forked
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
#' checkpoint is resumed only by the run that made it: other input files (a
#' path, size or modification time that differ), other values of variables
#' held in memory, other arguments or another version of tarnu are an error
#' of class `tarnu_error_argument` that names what differs. With
#' `resume = TRUE` and no checkpoint, the run starts afresh (a batch job can
#' always ask for it). Without `resume = TRUE`, an existing checkpoint is an
#' error of class `tarnu_error_argument`, even with `overwrite = TRUE`:
#' resume it, or delete the folder to start afresh. Two runs must not write
#' the same `filename` at once.
#'
#' @section Conditions:
#' \describe{
#'   \item{`tarnu_error_argument`}{an argument of the wrong type or value,
#'     a variable that `x` does not have, grids or times that do not match.}
#'   \item{`tarnu_error_units`}{a unit (of a variable or of the time
#'     dimension) that cannot be understood.}
#'   \item{`tarnu_error_dependency`}{terra, or ncdf4 for NetCDF times and
#'     output, is not installed.}
#'   \item{`tarnu_error_io`}{the output file cannot be written: its folder
#'     does not exist or is not writable, the disk is full, a file appeared
#'     under `filename` while the grid was computed, a block cannot be kept
#'     in the checkpoint. The message names the file and the system's or the
#'     library's reason; the condition has the fields `file` (as given in
#'     `filename`) and `reason`.}
#'   \item{`tarnu_warning_checkpoint`}{a kept block failed its check and is
#'     computed again (fields `file`, the block's file, and `reason`).}
#'   \item{`tarnu_warning_failed_rows`, `tarnu_warning_units`}{as in
#'     [wbgt()].}
#' }
#' All errors are also of class `tarnu_error`, all warnings of class
#' `tarnu_warning`.
#'
#' @param x The gridded inputs: the path of a NetCDF file, a terra
#'   `SpatRasterDataset`, or a named list of `SpatRaster`s, with one
#'   variable per input and one layer per time step. All variables must
#'   share their grid and their times.
#' @param air_temperature Name of the air-temperature variable (at 2 m).
#' @param dew_point Name of the dew-point variable (at 2 m).
#' @param relative_humidity Name of a relative-humidity variable, instead of
#'   `dew_point`.
#' @param wind_u,wind_v Names of the eastward and northward wind components
#'   (at `wind_height`).
#' @param wind_speed Name of a wind-speed variable, instead of `wind_u` and
#'   `wind_v`.
#' @param solar Name of the global horizontal solar radiation variable: an
#'   irradiance, or an energy accumulated over `averaging_minutes` (see
#'   "Variables and units").
#' @param pressure Name of the surface-pressure variable, a number (hPa), or
#'   `NULL` for 1013.25 hPa.
#' @param units Units of variables, stated or overriding those of the data:
#'   a character vector named by variable, e.g. `c(t2m = "K")`.
#' @param time Date-times (`POSIXct`) of the layers, one per layer, to use
#'   in place of those of the data.
#' @param averaging_minutes Length, in minutes, of the interval ending at
#'   each time step over which the radiation was averaged or accumulated
#'   (60 for hourly data); no default, as in [wbgt()].
#' @param wind_height Height of the wind, m (10 for the usual 10 m wind);
#'   no default, as in [wbgt()].
#' @param urban Logical: are the cells urban? Used for the wind profile.
#' @param outputs The results to return, one or more of `"wbgt_c"`,
#'   `"globe_temperature_c"`, `"natural_wet_bulb_c"`,
#'   `"psychrometric_wet_bulb_c"`, `"estimated_wind_speed_m_s"` (the columns
#'   of [wbgt()]) and `"status"` (the status code of each cell-hour).
#' @param filename Optional file to write the results to, block by block: a
#'   NetCDF file (ending in `.nc`; one variable per output, needs
#'   \pkg{ncdf4}) or a GeoTIFF file (`.tif`; the layers of every output in
#'   turn, in single precision, which holds the results exactly). Without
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
#'
#' @return A terra `SpatRasterDataset` with one `SpatRaster` per output, named
#'   as in `outputs` (`result$wbgt_c`), each with the grid (extent,
#'   resolution and coordinate reference system) of the inputs and one layer
#'   per time step, with the layers' times. Temperatures are in °C, the wind
#'   speed in m/s. With `filename`, the rasters read from the file written.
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
#' }
wbgt_raster <- function(x, air_temperature = "t2m", dew_point = "d2m",
                        relative_humidity = NULL, wind_u = "u10",
                        wind_v = "v10", wind_speed = NULL, solar = "ssrd",
                        pressure = "sp", units = NULL, time = NULL,
                        averaging_minutes, wind_height, urban = FALSE,
                        outputs = "wbgt_c", filename = NULL,
                        overwrite = FALSE, resume = FALSE, block_rows = NULL,
                        implausible = c("fail", "compute")) {
  call <- sys.call()
  check_given(c(wind_height = missing(wind_height),
                averaging_minutes = missing(averaging_minutes)), call)
  need_package("terra", "compute over grids", call)
  if (!is.null(relative_humidity) && missing(dew_point)) dew_point <- NULL
  if (!is.null(wind_speed) && missing(wind_u) && missing(wind_v)) {
    wind_u <- NULL
    wind_v <- NULL
  }
  if (is.null(relative_humidity) == is.null(dew_point)) {
    abort("Give exactly one of `dew_point` and `relative_humidity`.", call)
  }
  if (is.null(wind_speed) == (is.null(wind_u) && is.null(wind_v)) ||
      is.null(wind_u) != is.null(wind_v)) {
    abort("Give the wind as both `wind_u` and `wind_v`, or as `wind_speed`.", call)
  }
  roles <- list(
    air_temperature = list(air_temperature, "temperature"),
    dew_point = list(dew_point, "temperature"),
    relative_humidity = list(relative_humidity, "humidity"),
    wind_u = list(wind_u, "wind"), wind_v = list(wind_v, "wind"),
    wind_speed = list(wind_speed, "wind"), solar = list(solar, "solar"),
    pressure = list(if (is.character(pressure)) pressure, "pressure")
  )
  roles <- roles[!vapply(roles, function(r) is.null(r[[1]]), NA)]
  for (role in names(roles)) check_variable_name(roles[[role]][[1]], role, call)
  if (!is.character(pressure)) {
    pressure <- if (is.null(pressure)) 1013.25 else check_scalar(pressure, "pressure", call)
  }
  averaging_minutes <- check_scalar(averaging_minutes, "averaging_minutes", call)
  wind_height <- check_scalar(wind_height, "wind_height", call)
  urban <- check_urban(urban, call)
  if (length(urban) != 1L) abort("`urban` must be TRUE or FALSE.", call, argument = "urban")
  implausible <- check_choice(implausible, c("fail", "compute"), "implausible", call)
  outputs <- unique(check_choice(outputs, names(output_metadata), "outputs",
                                 call, several = TRUE))
  filename <- check_filename(filename, overwrite, call)
  if (!isTRUE(resume) && !isFALSE(resume)) {
    abort("`resume` must be TRUE or FALSE.", call, argument = "resume")
  }
  if (resume && is.null(filename)) {
    abort("`resume = TRUE` needs `filename`, the file of the run to finish.", call,
          argument = "resume")
  }
  if (!is.null(block_rows)) {
    block_rows <- check_scalar(block_rows, "block_rows", call)
    if (block_rows < 1) abort("`block_rows` must be at least 1.", call)
    block_rows <- floor(block_rows)
  }
  variables <- vapply(roles, `[[`, "", 1)
  if (!is.null(units) && (!is.character(units) || is.null(names(units)) ||
                          !all(names(units) %in% variables))) {
    abort(sprintf(paste0("`units` must be a character vector named by the ",
                         "variables used (%s)."),
                  paste0("`", variables, "`", collapse = ", ")), call)
  }

  grids <- open_grids(x, call)
  rasters <- lapply(names(roles), function(role) {
    r <- grids[[roles[[role]][[1]]]]
    if (is.null(r)) {
      abort(sprintf("Variable `%s` (`%s`) is not in `x`, whose variables are %s.",
                    roles[[role]][[1]], role,
                    paste0("`", names(grids), "`", collapse = ", ")), call)
    }
    r
  })
  names(rasters) <- names(roles)
  template <- rasters[[1]]
  check_same_grid(rasters, variables, call)
  times <- grid_times(rasters, variables, time, call)

  grid_units <- lapply(stats::setNames(nm = names(roles)), function(role) {
    variable <- roles[[role]][[1]]
    unit <- if (variable %in% names(units)) units[[variable]] else
      grid_unit(rasters[[role]], variable, call)
    variable_unit(unit, roles[[role]][[2]], variable, call)
  })
  if (grid_units$solar == "J/m2" && !(averaging_minutes > 0)) {
    abort(sprintf(paste0("`%s` is accumulated radiation (J/m\u00b2), so ",
                         "`averaging_minutes`, the period it was accumulated ",
                         "over, must be above 0."), solar), call)
  }
  obs <- grid_observations(roles, grid_units, pressure, implausible)
  settings <- list(
    geometry = grid_geometry(template, call), time = as.numeric(times),
    sources = lapply(rasters, reopenable_source), units = grid_units,
    pressure = if (!is.character(pressure)) pressure,
    averaging_minutes = averaging_minutes, wind_height = wind_height,
    urban = urban, outputs = outputs, given = obs$given
  )
  if (!is.null(filename)) check_not_an_input(filename, rasters, call)

  blocks <- grid_blocks(template, block_rows)
  in_memory <- names(rasters)[vapply(settings$sources, is.null, NA)]
  launch <- function(b) {
    job <- list(row = blocks$row[b], nrows = blocks$nrows[b])
    job$values <- lapply(rasters[in_memory], read_rows, row = job$row, nrows = job$nrows)
    future_call("raster_block", job, settings)
  }
  output <- terra::rast(template, nlyrs = 1)
  if (is.null(filename)) {
    writer <- open_writer(output, outputs, time_axis(times))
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
    run <- list(fingerprint = run_fingerprint(rasters, settings),
                ncol = terra::ncol(template), layers = length(times),
                outputs = outputs, blocks = blocks)
    checkpoint <- open_checkpoint(filename, run, resume, call)
    finished <- FALSE
    on.exit(if (!finished) checkpoint$leave(), add = TRUE)
    blocks <- checkpoint$blocks
    todo <- checkpoint$todo
    progress <- progressr::progressor(steps = length(todo))
    run_chunks(length(todo), function(k) launch(todo[k]), collect = function(k, part) {
      checkpoint$put(todo[k], part$values, part$notes)
      progress()
    })
    result <- assemble_file(checkpoint, output, outputs, time_axis(times), filename,
                            overwrite, call)
    finished <- TRUE
    checkpoint$remove()
    notes <- checkpoint$notes()
  }
  report_notes(combine_notes(notes), obs, terra::ncell(template) * length(times), call,
               noun = "cell-hour", hint = "ask for `outputs = \"status\"` to see where")
  result
}

# The output file of a run whose blocks are all in the checkpoint: written
# block by block in the checkpoint's folder (in a process of its own, see
# isolated()), closed, and moved to `filename`, with the times of `axis`
# (see time_axis()). Returns the outputs read from `filename`.
assemble_file <- function(checkpoint, template, outputs, axis, filename, overwrite, call) {
  blocks <- checkpoint$blocks
  path <- checkpoint$output_path(tools::file_ext(filename))
  done <- FALSE
  on.exit(if (!done) unlink(paste0(path, c("", ".aux.xml", ".aux.json"))), add = TRUE)
  isolated(filename, function() {
    writer <- open_writer(template, outputs, axis, path, filename, call_text(call))
    closed <- FALSE
    on.exit(if (!closed) writer$abandon())
    for (b in seq_len(nrow(blocks))) {
      writer$write(checkpoint$values(b), blocks$row[b], blocks$nrows[b])
    }
    writer$close()
    closed <- TRUE
  })
  commit_file(path, filename, overwrite, call)
  done <- TRUE
  read_output(filename, outputs, axis)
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
                  variable, unit, kind, paste(accepted, collapse = ", "), variable),
          call, class = "tarnu_error_units", argument = "units", input = variable)
  }
  found
}

# The observations of wbgt_raster(): the quantities named by the variables
# they come from, in the variables' units. The wind comes as a speed in
# m/s (the components are converted before their speed is taken).
grid_observations <- function(roles, grid_units, pressure, implausible) {
  variable <- function(role) roles[[role]][[1]]
  humidity <- if (is.null(roles$dew_point)) "relative_humidity" else "dew_point"
  names <- argument_names(humidity)
  names[["air_temperature"]] <- variable("air_temperature")
  names[["humidity"]] <- variable(humidity)
  names[["solar"]] <- variable("solar")
  names[["wind_speed"]] <- if (is.null(roles$wind_speed)) {
    sprintf("wind of %s and %s", variable("wind_u"), variable("wind_v"))
  } else {
    variable("wind_speed")
  }
  if (!is.null(roles$pressure)) names[["pressure"]] <- variable("pressure")
  units <- list(air_temperature = grid_units$air_temperature,
                humidity = grid_units[[humidity]], solar = grid_units$solar,
                pressure = if (is.null(roles$pressure)) "hPa" else grid_units$pressure)
  fix <- function(quantity, unit) {
    targets <- switch(quantity, wind_speed = c(variable("wind_u"), variable("wind_v")),
                      humidity = variable(humidity),
                      pressure = if (is.null(roles$pressure)) NULL else variable("pressure"),
                      variable(quantity))
    if (is.null(targets)) return("give `pressure` in hPa")
    sprintf("set `units = c(%s)`", paste0(targets, " = \"", unit, "\"", collapse = ", "))
  }
  observations(list(), 0, units, humidity, names, fix, implausible)
}

# Computes one block: reads its rows of every variable (or takes the values
# read by the caller), and computes its cell-hours through the pipeline
# (observation_chunk()). Returns the outputs asked for and the block's notes.
# Runs on a worker, possibly: it gets plain values only.
raster_block <- function(job, settings) {
  cells <- job$nrows * settings$geometry$ncol
  n <- cells * length(settings$time)
  value <- function(role) {
    x <- job$values[[role]]
    if (is.null(x)) x <- read_rows(terra::rast(settings$sources[[role]]), job$row, job$nrows)
    x
  }
  wind <- function(role) to_model_unit(value(role), settings$units[[role]], "wind")
  site <- cell_coordinates(settings$geometry, job$row, job$nrows)
  humidity <- settings$given$humidity
  chunk <- list(
    time = rep(settings$time, each = cells),
    latitude = rep_len(site$latitude, n), longitude = rep_len(site$longitude, n),
    solar = value("solar"), air_temperature = value("air_temperature"),
    humidity = value(humidity),
    wind_speed = if (is.null(settings$units$wind_speed)) {
      sqrt(wind("wind_u")^2 + wind("wind_v")^2)
    } else {
      wind("wind_speed")
    },
    pressure = if (is.null(settings$pressure)) value("pressure") else settings$pressure,
    wind_height = settings$wind_height, urban = settings$urban,
    averaging_minutes = settings$averaging_minutes,
    vertical_temperature_difference = 0
  )
  out <- observation_chunk(chunk, n, settings$given)
  list(values = lapply(settings$outputs, function(o) out[[o]]), notes = attr(out, "notes"))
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
# results, with room to spare.
block_copies <- 60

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

check_filename <- function(filename, overwrite, call) {
  if (is.null(filename)) return(NULL)
  if (!is.character(filename) || length(filename) != 1L || is.na(filename) ||
      !grepl("\\.(nc|tif|tiff)$", filename, ignore.case = TRUE)) {
    abort("`filename` must be the name of a NetCDF (.nc) or GeoTIFF (.tif) file.", call)
  }
  if (!isTRUE(overwrite) && !isFALSE(overwrite)) {
    abort("`overwrite` must be TRUE or FALSE.", call)
  }
  if (file.exists(filename) && !overwrite) {
    abort(sprintf("\"%s\" exists; use `overwrite = TRUE` to replace it.", filename), call)
  }
  if (grepl("\\.nc$", filename, ignore.case = TRUE)) {
    need_package("ncdf4", "write NetCDF files", call)
  }
  check_target(filename, call)
  filename
}

# Writing over a file that is being read would destroy the inputs.
check_not_an_input <- function(filename, rasters, call) {
  inputs <- unlist(lapply(rasters, function(r) {
    s <- terra::sources(r)
    nc <- netcdf_source(r)
    if (!is.null(nc)) s <- nc$path
    s[nzchar(s) & file.exists(s)]
  }))
  if (file.exists(filename) &&
      normalizePath(filename) %in% normalizePath(inputs)) {
    abort(sprintf("`filename` \"%s\" is one of the input files.", filename), call)
  }
}

# The variables must share the grid and the number of layers.
check_same_grid <- function(rasters, variables, call) {
  first <- rasters[[1]]
  for (k in seq_along(rasters)[-1]) {
    same <- terra::compareGeom(first, rasters[[k]], stopOnError = FALSE) &&
      terra::nlyr(first) == terra::nlyr(rasters[[k]])
    if (!same) {
      abort(sprintf(paste0("Variables `%s` and `%s` do not have the same grid ",
                           "and number of layers (%d and %d)."),
                    variables[1], variables[k], terra::nlyr(first),
                    terra::nlyr(rasters[[k]])), call)
    }
  }
}

# The time of every layer: `time` if given, else the variables' own, which
# must agree.
grid_times <- function(rasters, variables, time, call) {
  n <- terra::nlyr(rasters[[1]])
  if (!is.null(time)) {
    if (inherits(time, "POSIXlt")) time <- as.POSIXct(time)
    if (!inherits(time, "POSIXct") || length(time) != n || anyNA(time)) {
      abort(sprintf("`time` must be %d date-times (POSIXct), one per layer, without NA.",
                    n), call)
    }
    return(.POSIXct(as.numeric(time), tz = "UTC"))
  }
  times <- lapply(seq_along(rasters), function(k) {
    layer_times(rasters[[k]], variables[k], call)
  })
  known <- which(!vapply(times, is.null, NA))
  if (length(known) == 0) {
    abort("The layers have no times; give them with `time`.", call)
  }
  for (k in known[-1]) {
    if (!identical(as.numeric(times[[k]]), as.numeric(times[[known[1]]]))) {
      abort(sprintf("Variables `%s` and `%s` have different times.",
                    variables[known[1]], variables[k]), call)
    }
  }
  times[[known[1]]]
}
