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
# results, with the attribute "notes" (see chunk_notes()). With `into` (the
# columns of a result store and the chunk's first row in them, see
# run_here()), the columns are written there in place and the list is
# empty but for its notes.
observation_chunk <- function(chunk, m, given, into = NULL) {
  # the columns are judged by the caller over all rows (tables), or here
  # over the chunk's (a grid's block, all its time steps)
  own <- is.null(given$columns)
  if (own) given$columns <- column_units(chunk, m, given)
  q <- model_quantities(chunk, given)
  rules <- plausibility(q, m, given$columns)
  columns <- batch_columns(q, observation_seconds(q, given), given)
  # the routine, then its rows judged by the rules (see judgement())
  res <- .Call(tarnu_compute_rows, columns, m, judgement(rules, given, into))
  if (!is.null(res$rules)) rules <- res$rules
  # a row the routine failed for a missing or invalid input is not judged
  if (length(res$dropped) > 0L) rules[res$dropped] <- 0L
  out <- if (is.null(into)) res$columns else list()
  attr(out, "notes") <- chunk_notes(res$causes, q, rules, site_peaks(q, res$peaks), given,
                                    m, if (own) given$columns)
  out
}

# What tarnu_compute_rows needs to judge a chunk's rows after computing
# them: the causes of implausible inputs (`rules`, see plausibility()), to
# which it adds those of the irradiance (`solar`, see solar_rule()), whether
# they fail their rows, the status of every cause, and the rule of
# implausible results (see implausible_margin_k); `into` as for
# observation_chunk(). A row the routine failed for a missing or invalid
# input keeps that cause; the others take their rule's cause (when
# implausible inputs fail), or the cause of an implausible result, with NA
# results.
judgement <- function(rules, given, into = NULL) {
  list(rules = rules, fail = given$implausible == "fail", status = causes$status,
       margin = implausible_margin_k,
       codes = c(cause_of[["implausible_psychrometric"]], cause_of[["implausible_natural"]]),
       into = into, solar = solar_rule())
}

# The instants of the rows, UTC seconds: date-times rounded to the whole
# minute, as the model takes them, or the instants of calendar fields.
observation_seconds <- function(q, given) {
  if (given$time == "instant") whole_minutes(q$time) else field_seconds(q)
}

# Instants (seconds) rounded to the whole minute: floor(x / 60 + 0.5) * 60,
# in one compiled pass for plain doubles.
whole_minutes <- function(x) {
  if (is.double(x) && is.null(attributes(x))) return(.Call(tarnu_whole_minutes, x))
  floor(x / 60 + 0.5) * 60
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
# "raw" holds the values as given of the quantities that were converted,
# "saturated" and "zeroed" the notes of saturate_humidity() and
# zero_small_negatives().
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
  saturated <- saturate_humidity(q$humidity)
  zeroed <- zero_small_negatives(q$solar)
  q$humidity <- saturated$x
  q$solar <- zeroed$x
  # the notes go on the list: set on a column, they would copy it
  attr(q, "raw") <- raw
  attr(q, "saturated") <- saturated$set
  attr(q, "zeroed") <- zeroed$set
  q
}

# Irradiances from solar_tolerance_w_m2 up to 0 set to 0: list(x, set),
# the irradiances and, as `set`, the count of those set and the lowest of
# them. The irradiances are not copied when none is set.
zero_small_negatives <- function(solar) {
  low <- if (isTRUE(suppressWarnings(min(solar, na.rm = TRUE)) < 0)) {
    which(solar < 0 & solar >= solar_tolerance_w_m2)
  } else {
    integer()
  }
  lowest <- NA_real_
  if (length(low) > 0) {
    lowest <- min(solar[low])
    solar[low] <- 0
  }
  list(x = solar, set = c(count = length(low), lowest = lowest))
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
