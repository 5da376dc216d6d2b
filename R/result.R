# The result of wbgt() and wbgt_table(): the tarnu_wbgt data frame.

# The tarnu_wbgt data frame: the row keys (`id` when given, `time`, and the
# site when it varies between rows), the air temperature, then the native
# results as ordinary columns. Every column has one value per row, so any
# row subset (base or dplyr) stays a valid result. Warns once about failed
# rows.
new_wbgt_result <- function(res, keys, air_temperature_c, call) {
  n <- length(res$status)
  names(res) <- result_columns
  keys <- lapply(keys, rep_len, length.out = n)
  out <- c(keys, list(air_temperature_c = rep_len(air_temperature_c, n)), res)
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
