# The result of wbgt() and wbgt_table(): the tarnu_wbgt data frame.

# The tarnu_wbgt data frame: the row keys (`id` when given, `time`, and the
# site when it varies between rows), the air temperature, then the results
# as ordinary columns. Every column has one value per row, so any row subset
# (base or dplyr) stays a valid result.
#
# `res` holds the columns of run_observations() (results in °C), `messages`
# the rows' status messages. `air_temperature` is given in `input_unit`;
# the temperatures of the result are in `unit`, and the names of their
# columns say so.
new_wbgt_result <- function(res, messages, keys, air_temperature, input_unit = "C",
                            unit = "C") {
  n <- length(res$status)
  res <- c(list(status = res$status, status_message = messages), res[output_columns])
  air_temperature <- recycle(air_temperature, n)
  air <- if (unit == input_unit) {
    air_temperature
  } else {
    celsius_to(to_model_unit(air_temperature, input_unit, "temperature"), unit)
  }
  if (unit != "C") {
    for (col in temperature_outputs) res[[col]] <- celsius_to(res[[col]], unit)
  }
  keys <- lapply(keys, recycle, n = n)
  out <- c(keys, list(air_temperature = air), res)
  temperatures <- names(out) %in% c("air_temperature", temperature_outputs)
  names(out)[temperatures] <- paste0(sub("_c$", "", names(out)[temperatures]),
                                     "_", unit_suffix(unit))
  structure(out, row.names = .set_row_names(n), class = c("tarnu_wbgt", "data.frame"))
}

# The key columns of a result: `id` when given, `time`, and `latitude` and
# `longitude` when the site is not the same in every row.
result_keys <- function(id, time, latitude, longitude) {
  keys <- list(id = id, time = time)
  if (length(unique(latitude)) > 1 || length(unique(longitude)) > 1) {
    keys$latitude <- latitude
    keys$longitude <- longitude
  }
  keys[!vapply(keys, is.null, logical(1))]
}
