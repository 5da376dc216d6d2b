# The result of wbgt() and wbgt_table(): the tarnu_wbgt data frame.

# Wraps the native result list as a tarnu_wbgt data frame and warns once
# about failed rows.
new_wbgt_result <- function(res, time, air_temperature, call) {
  n <- length(res$status)
  out <- structure(res, names = result_columns,
                   row.names = .set_row_names(n),
                   class = c("tarnu_wbgt", "data.frame"))
  attr(out, "time") <- time
  attr(out, "air_temperature_c") <- air_temperature
  failed <- res$status != 0L
  if (any(failed)) {
    warn(paste0(failure_summary(res$status_message[failed], n),
                "; see the columns `status` and `status_message`."), call,
         "tarnu_warning_failed_rows")
  }
  out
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
