# The batch routine over rows through run_rows(), with the result that
# wbgt(), wbgt_table() and wbgt_raster() take: the status, the status
# message of each row as a string, and the five numeric results.

# Runs the batch routine on n rows of `inputs` (see run_rows()). `build`
# names the package's function build(inputs, m) that turns m rows of them
# into the routine's 17 double columns (see fit_columns()); it runs where
# the chunk is computed, so conversions done there are spread over the
# workers, and it may attach to its columns an attribute "notes" (a named
# numeric vector, such as counts of values it changed). `messages` restates
# some of the messages (see restate_messages()).
#
# Returns the routine's seven columns, with the attribute "notes": the
# notes of the chunks, a matrix of one row per chunk.
run_native <- function(inputs, n, chunk_size, build = "fit_columns",
                       messages = character()) {
  res <- run_rows(inputs, n, chunk_size, "native_chunk", spec = list(build = build))
  out <- c(list(status = res$status,
                status_message = restate_messages(native_messages, messages)[res$cause]),
           res[output_columns])
  attr(out, "notes") <- do.call(rbind, attr(res, "notes"))
  out
}

# The m rows of `chunk` under the rules of the R layer: spec$build makes the
# routine's columns, implausible rows are failed (see fail_implausible(),
# judged by the columns' air temperature in °C), and each row's message
# becomes its cause, its index in native_messages.
native_chunk <- function(chunk, m, spec) {
  columns <- package_function(spec$build)(chunk, m)
  res <- .Call(tarnu_calculate, columns)
  res <- fail_implausible(res, columns$air_temperature_c)
  cause <- match(res$status_message, native_messages)
  if (anyNA(cause)) {
    abort(sprintf("The routine gave a message with no cause: \"%s\".",
                  res$status_message[is.na(cause)][1]), class = "tarnu_error_internal")
  }
  out <- c(list(status = res$status, cause = cause), res[output_columns])
  attr(out, "notes") <- attr(columns, "notes")
  out
}

# Every message of a row of the routine (src/model/tarnu_rows.h and
# src/binding/validate.cpp) and of fail_implausible().
native_messages <- c(
  "ok", "solver did not converge",
  "native calculation returned an invalid result",
  paste("missing input:", input_columns),
  paste("invalid input:", c(
    "year must be an integer from 1950 to 2049",
    "month must be an integer from 0 to 12",
    "day must be an integer",
    "day is outside the selected year and month",
    "hour must be an integer from 0 to 23",
    "minute must be an integer from 0 to 59",
    "gmt_offset_hours must be an integer from -12 to 14",
    "averaging_minutes must be an integer from 0 to 1440",
    "urban must be zero or one",
    "latitude_deg_north must be from -90 to 90",
    "longitude_deg_east must be from -180 to 180",
    "solar_w_m2 must be finite and nonnegative",
    "pressure_hpa must be finite and positive",
    "air_temperature_c must be above absolute zero",
    "relative_humidity_percent must be from 0 to 100",
    "wind_speed_m_s must be finite and nonnegative",
    "wind_height_m must be finite and positive",
    "vertical_temperature_difference_c must be finite"
  )),
  unname(implausible_messages)
)
