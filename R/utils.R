# Internal helpers: the native column layout, argument checks and the
# chunked evaluation of the batch routine.

# The 17 input columns of the batch routine, in the order it takes them.
input_columns <- c(
  "year", "month", "day", "hour", "minute", "gmt_offset_hours",
  "averaging_minutes", "urban", "latitude_deg_north", "longitude_deg_east",
  "solar_w_m2", "pressure_hpa", "air_temperature_c",
  "relative_humidity_percent", "wind_speed_m_s", "wind_height_m",
  "vertical_temperature_difference_c"
)

# The seven result columns, as the batch routine names them.
result_columns <- c(
  "status", "status_message", "estimated_wind_speed_m_s",
  "globe_temperature_c", "natural_wet_bulb_c", "psychrometric_wet_bulb_c",
  "wbgt_c"
)

abort <- function(message, call = NULL) {
  stop(simpleError(message, call))
}

warn <- function(message, call = NULL) {
  warning(simpleWarning(message, call))
}

# A short description of what an argument is, for error messages.
describe_type <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.factor(x)) return("a factor")
  if (is.data.frame(x)) return("a data frame")
  if (inherits(x, "Date")) return("a Date")
  switch(typeof(x),
         character = "a character vector",
         logical = "a logical vector",
         list = "a list",
         double = , integer = "a number",
         paste0("an object of class <", class(x)[1], ">"))
}

# Numeric (double or integer), or a vector holding only NA (which R reads as
# logical): the values then count as missing.
check_numeric <- function(x, name, call) {
  ok <- (is.numeric(x) && !is.factor(x) && !inherits(x, c("Date", "POSIXt", "difftime"))) ||
    (is.logical(x) && all(is.na(x)))
  if (!ok) {
    abort(sprintf("`%s` must be numeric, not %s.", name, describe_type(x)), call)
  }
  as.double(x)
}

# The common length of vectors that are either of that length or of length 1.
# Zero-length arguments make a zero-row result, as long as every other
# argument has length 0 or 1.
common_length <- function(lengths, call) {
  n <- if (any(lengths == 0L)) 0L else max(lengths, 1L)
  bad <- lengths != n & lengths != 1L
  if (any(bad)) {
    which_bad <- names(lengths)[bad][1]
    abort(sprintf(paste0("`%s` has length %d, but the arguments must have a ",
                         "common length (here %d) or length 1."),
                  which_bad, lengths[[which_bad]], n), call)
  }
  n
}

check_chunk_size <- function(chunk_size, call) {
  if (!is.numeric(chunk_size) || length(chunk_size) != 1L ||
      is.na(chunk_size) || chunk_size < 1) {
    abort("`chunk_size` must be a single number of at least 1.", call)
  }
  floor(chunk_size)
}

# Runs the batch routine. `inputs` is a list of vectors, each of length n
# or of length 1 (a value for every row), and build(inputs, m) turns m rows
# of them into the routine's 17 double columns. Up to chunk_size rows go to
# one call in this process; more rows are cut into chunks of chunk_size rows
# that future.apply evaluates under the plan the user has set, with one
# progress step per chunk. Every row is computed on its own, so the chunks
# put together are identical to one call.
run_native <- function(inputs, n, chunk_size, build = expand_columns) {
  if (n <= chunk_size) {
    return(.Call(tarnu_calculate, build(inputs, n)))
  }
  starts <- seq(1, n, by = chunk_size)
  ends <- pmin(starts + chunk_size - 1, n)
  varying <- lengths(inputs) != 1L
  # Each chunk carries the slices of the varying inputs only; inputs of
  # length 1 stay single values, which keeps what goes to workers small.
  chunks <- lapply(seq_along(starts), function(k) {
    rows <- starts[k]:ends[k]
    chunk <- inputs
    chunk[varying] <- lapply(inputs[varying], function(col) col[rows])
    chunk
  })
  progress <- progressr::progressor(steps = length(chunks))
  parts <- future.apply::future_lapply(
    chunks, calculate_chunk, build = build, progress = progress,
    future.packages = "tarnu"
  )
  combine_results(parts)
}

# Evaluates one chunk (on a worker, possibly). The status messages travel
# back as the distinct messages and one integer per row, which is much
# cheaper to send than a string per row.
calculate_chunk <- function(chunk, build, progress) {
  m <- max(lengths(chunk))
  res <- .Call(tarnu_calculate, build(chunk, m))
  messages <- unique(res$status_message)
  res$status_message <- list(messages = messages,
                             index = match(res$status_message, messages))
  progress()
  res
}

expand_columns <- function(columns, n) {
  lapply(columns, function(col) if (length(col) == n) col else rep_len(col, n))
}

# Puts the results of calculate_chunk() together, as one call returns them.
combine_results <- function(parts) {
  out <- lapply(seq_along(result_columns), function(k) {
    if (result_columns[k] == "status_message") {
      return(unlist(lapply(parts, function(part) {
        part$status_message$messages[part$status_message$index]
      }), use.names = FALSE))
    }
    unlist(lapply(parts, .subset2, k), use.names = FALSE)
  })
  names(out) <- result_columns
  out
}

# Days since 1970-01-01 of calendar dates, with a month of 0 meaning that
# the day is the day of the year; proleptic Gregorian calendar.
days_from_civil <- function(year, month, day) {
  doy_form <- !is.na(month) & month == 0
  month[doy_form] <- 1
  y <- year - (month <= 2)
  era <- floor(y / 400)
  yoe <- y - era * 400
  mp <- (month + 9) %% 12
  doy <- floor((153 * mp + 2) / 5) + ifelse(doy_form, 1, day) - 1
  doe <- yoe * 365 + floor(yoe / 4) - floor(yoe / 100) + doy
  days <- era * 146097 + doe - 719468
  days[doy_form] <- days[doy_form] + day[doy_form] - 1
  days
}
