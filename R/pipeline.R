# The observation pipeline. A front end (wbgt(), wbgt_table(),
# wbgt_raster()) maps its arguments, or its file's variables, to named
# quantities (see column_quantities) with their units and the names the
# user knows them by; everything after that happens here, once:
# - per chunk, where it is computed (observation_chunk()): missing values, unit
#   conversion, the tolerances, the plausibility rules, the batch routine's
#   columns and call, the rules on its results, each row's status and cause;
# - in the calling process: the run under the future plan (run_rows()), the
#   rows' messages (row_messages()) and the warnings, made from the chunks'
#   notes (report_notes()).

# What a front end hands to the pipeline:
# - `values`: the quantities, as given, each of length n or 1: `time` (UTC
#   seconds, the end of the averaging interval) or the six calendar fields,
#   `latitude`, `longitude`, `solar`, `pressure`, `air_temperature`,
#   `humidity`, `wind_speed`, `wind_height`, `urban`, `averaging_minutes`,
#   `vertical_temperature_difference`;
# - `units`: the canonical unit of each quantity given in one (see
#   quantity_kinds), e.g. c(air_temperature = "F", humidity = "F");
# - `humidity`: "relative_humidity", "dew_point" or "specific_humidity" (kg/kg,
#   made a relative humidity with the pressure and the air temperature);
# - `names`: the user's name of each quantity (an argument, a column or a
#   variable of a file), by quantity, including `time` or the fields;
# - `fix(quantity, unit)`: the advice that states `unit` for a quantity, as
#   this front end words it ('set `temperature_unit = "F"`');
# - `implausible`: "fail" rows with inputs no observation can have, or
#   "compute" them anyway;
# - `time`: "instant" for date-times, "fields" for calendar fields;
# - `shared`: TRUE when one argument states the unit of the air temperature
#   and of the dew point (they are judged together, see column_units()).
observations <- function(values, n, units, humidity, names, fix,
                         implausible = "fail", time = "instant", shared = FALSE) {
  list(values = values, n = n, names = names, fix = fix,
       given = list(time = time, humidity = humidity, units = units,
                   implausible = implausible, shared = shared))
}

# Runs the observations under the user's future plan. Returns the result
# columns (status, cause and the five results), with the chunks' notes
# combined as the attribute "notes" (see combine_notes()).
run_observations <- function(obs, chunk_size) {
  given <- obs$given
  # judged here, over whole columns, so that no chunking changes a row
  given$columns <- column_units(obs$values, obs$n, given)
  res <- run_rows(obs$values, obs$n, chunk_size, "observation_chunk", given)
  notes <- combine_notes(attr(res, "notes"))
  notes$columns <- given$columns
  attr(res, "notes") <- notes
  res
}

# The rows of one chunk (`chunk`: the values of observations(), restricted
# to m rows), computed: a list of the columns status, cause and the five
# results, with the attribute "notes" (see chunk_notes()).
observation_chunk <- function(chunk, m, given) {
  # the columns are judged by the caller over all rows (tables), or here
  # over the chunk's (a grid's block, all its time steps)
  own <- is.null(given$columns)
  if (own) given$columns <- column_units(chunk, m, given)
  q <- model_quantities(chunk, given)
  seconds <- observation_seconds(q, given)
  rules <- plausibility(q, seconds, m, given$columns)
  columns <- batch_columns(q, seconds, given)
  res <- .Call(tarnu_compute_rows, columns, m)
  # the routine's causes are the first of the table of causes
  out <- list(status = causes$status[res$cause], cause = res$cause)
  out[output_columns] <- res[output_columns]
  # a row the routine failed for a missing or invalid input is not judged
  # (the rows a rule finds are few: found first, then looked at)
  judged <- which(rules != 0L)
  if (length(judged) > 0L) rules[judged[routine_failed(out$status[judged])]] <- 0L
  rm(res)
  if (given$implausible == "fail") out <- fail_rows(out, rules)
  results <- implausible_results(out, columns$air_temperature_c)
  if (any(results > 0L)) out <- fail_rows(out, results)
  attr(out, "notes") <- chunk_notes(out, q, rules, given, m,
                                    if (own) given$columns)
  out
}

# The instants of the rows, UTC seconds: date-times rounded to the whole
# minute, as the model takes them, or the instants of calendar fields.
observation_seconds <- function(q, given) {
  if (given$time == "instant") floor(q$time / 60 + 0.5) * 60 else field_seconds(q)
}

# The 17 double columns of m rows of observations (`values` and `given` as
# observations() makes them) that tarnu_calculate takes, in its order.
observation_columns <- function(values, m, given) {
  q <- model_quantities(values, given)
  columns <- batch_columns(q, observation_seconds(q, given), given, instants = FALSE)
  lapply(columns[input_columns], function(x) recycle(as.double(x), m))
}

# Rows the batch routine failed for a missing or invalid input (statuses 1
# and 2).
routine_failed <- function(status) status == 1L | status == 2L

# Rows of `out` with a cause other than 0 get that cause, its status and NA
# results, unless the batch routine already failed them for a missing or
# invalid input.
fail_rows <- function(out, cause) {
  rows <- which(cause > 0L)
  rows <- rows[!routine_failed(out$status[rows])]
  if (length(rows) == 0) return(out)
  out$status[rows] <- causes$status[cause[rows]]
  out$cause[rows] <- cause[rows]
  for (col in output_columns) out[[col]][rows] <- NA_real_
  out
}

# The quantities of a chunk in the model's units, NaN taken as missing, with
# the tolerances applied: irradiance from the tolerance to 0 set to 0, a
# relative humidity above 100 and up to the tolerance set to 100. A dew
# point or a specific humidity becomes a relative humidity once the air
# temperature and the pressure are in the model's units. The
# conversions and the counts of values set are attributes of the result:
# "raw" holds the values as given of the quantities that were converted.
model_quantities <- function(chunk, given) {
  absent <- setdiff(names(quantity_defaults), names(chunk))
  chunk[absent] <- quantity_defaults[absent]
  q <- lapply(chunk, function(x) {
    if (is.double(x) && anyNA(x)) x[is.nan(x)] <- NA_real_
    x
  })
  raw <- q[c("solar", "pressure", "air_temperature", "humidity", "wind_speed")]
  averaging_seconds <- q$averaging_minutes * 60
  for (name in names(quantity_kinds)) {
    unit <- given$units[[name]]
    if (!is.null(unit)) {
      q[[name]] <- to_model_unit(q[[name]], unit, quantity_kinds[[name]], averaging_seconds)
    }
  }
  if (identical(given$units$vertical_temperature_difference, "F")) {
    q$vertical_temperature_difference <- q$vertical_temperature_difference * 5 / 9
  }
  if (!is.null(given$units$humidity)) {
    q$humidity <- to_model_unit(q$humidity, given$units$humidity,
                                humidity_kinds[[given$humidity]])
  }
  if (given$humidity == "dew_point") {
    q$dew_point <- q$humidity
    q$humidity <- relative_humidity_from_dew_point(q$dew_point, q$air_temperature)
  } else if (given$humidity == "specific_humidity") {
    q$specific_humidity <- q$humidity
    q$humidity <- relative_humidity_from_specific(q$specific_humidity, q$pressure,
                                                  q$air_temperature)
  }
  q$humidity <- saturate_humidity(q$humidity)
  q$solar <- zero_small_negatives(q$solar)
  attr(q, "raw") <- raw
  q
}

# Irradiances from solar_tolerance_w_m2 up to 0 set to 0, with as the
# attribute "zeroed" their count and the lowest of them.
zero_small_negatives <- function(solar) {
  low <- if (isTRUE(suppressWarnings(min(solar, na.rm = TRUE)) < 0)) {
    which(solar < 0 & solar >= solar_tolerance_w_m2)
  } else {
    integer()
  }
  lowest <- if (length(low) > 0) min(solar[low]) else NA_real_
  solar[low] <- 0
  attr(solar, "zeroed") <- c(count = length(low), lowest = lowest)
  solar
}

# The input columns of the batch routines by name, each of the chunk's rows
# or of one value (tarnu_compute_rows reads a value given once for every
# row), doubles, integers or logicals. Date-times are moved into the years
# of the sun model (see sun_instant()) and go as one column `utc_time` in
# place of the five calendar fields, which tarnu_compute_rows takes from
# it, with an offset of 0; `instants = FALSE` gives the fields themselves,
# for tarnu_calculate. Calendar fields go as they are.
batch_columns <- function(q, seconds, given, instants = TRUE) {
  if (given$time == "instant") {
    seconds <- as.double(sun_instant(seconds))
    fields <- if (instants) list(utc_time = seconds) else utc_fields(seconds)
    fields$gmt_offset_hours <- 0L
  } else {
    fields <- q[calendar_fields]
  }
  quantities <- c(fields, q[column_quantities[-seq_along(calendar_fields)]])
  quantities$longitude <- wrap_longitude(quantities$longitude)
  quantities$humidity <- as.vector(quantities$humidity)
  columns <- lapply(quantities, function(x) {
    if (is.double(x) || is.integer(x) || is.logical(x)) x else as.double(x)
  })
  stats::setNames(columns, c(names(fields), names(column_quantities)[-seq_along(calendar_fields)]))
}

# The UTC calendar fields year, month, day, hour and minute of instants,
# integers, as tarnu_compute_rows takes them from a column `utc_time`: NA
# for an instant that is NA, and 1 January of the year 0, 00:00 (a year
# outside the sun model), for one that is not finite or beyond any
# calendar.
utc_fields <- function(seconds) {
  fields <- .Call(tarnu_utc_fields, seconds)
  names(fields) <- calendar_fields[1:5]
  infinite <- which(!is.na(seconds) & is.na(fields[[1]]))
  if (length(infinite) > 0) {
    fields <- Map(function(x, value) replace(x, infinite, value), fields,
                  list(0L, 1L, 1L, 0L, 0L))
  }
  fields
}
