# The result of wbgt() and wbgt_table(): the tarnu_wbgt data frame.

# The tarnu_wbgt data frame: the row keys (`id` when given, `time`, and the
# site when it varies between rows), the air temperature, then the native
# results as ordinary columns. Every column has one value per row, so any
# row subset (base or dplyr) stays a valid result.
#
# `res` is the result of run_native(), with the rules of the R layer
# applied (see native_chunk()). `air_temperature` is given in
# `input_unit`; the temperatures of the result are in `unit`, and the names
# of their columns say so. One warning reports the failed rows.
new_wbgt_result <- function(res, keys, air_temperature, call, input_unit = "C",
                            unit = "C") {
  n <- length(res$status)
  names(res) <- result_columns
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
  out <- structure(out, row.names = .set_row_names(n),
                   class = c("tarnu_wbgt", "data.frame"))
  failed <- res$status != 0L
  if (any(failed)) {
    warn(paste0(failure_summary(res$status_message[failed], n),
                "; see the columns `status` and `status_message`."), call,
         "tarnu_warning_failed_rows")
  }
  out
}

# x recycled to length n; x itself, not a copy, when it has that length.
recycle <- function(x, n) if (length(x) == n) x else rep_len(x, n)

# Messages replaced as `map` says (names: the messages replaced).
restate_messages <- function(messages, map) {
  if (length(map) == 0) return(messages)
  hit <- match(messages, names(map))
  found <- which(!is.na(hit))
  if (length(found) > 0) messages[found] <- map[hit[found]]  # else no copy
  messages
}

# Results that no real atmosphere can produce. A wetted thermometer is never
# far warmer than its dry counterpart: the shaded, ventilated psychrometric
# wet bulb than the air, and the natural wet bulb in the sun than the warmer
# of the air and the black globe. For physically possible inputs the model
# stays within about 5 K of that (at most 0.5 K in a typical year); inputs
# in a wrong unit (°F or kelvin for °C, inHg or kPa for hPa) drive the wet
# bulbs hundreds of kelvin above it.
implausible_margin_k <- 10
implausible_messages <- c(
  psychrometric = paste("implausible result: psychrometric wet bulb far above",
                        "the air temperature (an input in the wrong unit?)"),
  natural = paste("implausible result: natural wet bulb far above the globe",
                  "and air temperatures (an input in the wrong unit?)")
)

# The computed rows of `res` (results in °C) that break the rule above get
# status 4, the message saying which part broke it, and NA results.
fail_implausible <- function(res, air_c) {
  psychrometric <- which(res$psychrometric_wet_bulb_c - air_c > implausible_margin_k)
  natural <- which(res$natural_wet_bulb_c - pmax(air_c, res$globe_temperature_c) >
                     implausible_margin_k)
  rows <- union(natural, psychrometric)
  if (length(rows) == 0) return(res)
  res$status[rows] <- 4L
  res$status_message[natural] <- implausible_messages[["natural"]]
  res$status_message[psychrometric] <- implausible_messages[["psychrometric"]]
  for (col in output_columns) res[[col]][rows] <- NA_real_
  res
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

# "3 of 10 rows failed: msg (2), msg (1)", with the three most common
# messages.
failure_summary <- function(messages, n, top = 3L) {
  counts <- sort(table(messages), decreasing = TRUE)
  shown <- utils::head(counts, top)
  text <- paste0(names(shown), " (", as.integer(shown), ")", collapse = ", ")
  if (length(counts) > top) {
    text <- paste0(text, " and ", count_of(length(counts) - top, "other message"))
  }
  sprintf("%d of %s could not be computed: %s", length(messages),
          count_of(n, "row"), text)
}
