# Methods for the tarnu_wbgt data frame.

# The names of the five numeric results of x, in the unit of x.
output_names <- function(x) {
  stems <- sub("_c$", "", output_columns)
  vapply(stems, result_column, character(1), x = x, USE.NAMES = FALSE)
}

# TRUE while x still holds the columns that the methods read.
is_intact <- function(x) {
  !is.null(result_unit(x)) &&
    all(c("status", "status_message", output_names(x)) %in% names(x))
}

#' @export
as.data.frame.tarnu_wbgt <- function(x, ...) {
  class(x) <- "data.frame"
  x
}

#' Print and summarise WBGT results
#'
#' `print()` shows how many rows were computed, the failures by message,
#' whether the irradiance was estimated from cloud cover, the range of the
#' WBGT with the time of its maximum, and the first rows.
#' `summary()` adds the distribution of every result column and the number
#' of rows in each heat-stress category.
#'
#' @param x,object A result of [wbgt()] or [wbgt_table()].
#' @param n Number of rows to show.
#' @param scheme Heat-stress scheme for the category counts, see
#'   [heat_stress_category()].
#' @param ... Passed on to [print.data.frame()] for the rows.
#' @return `print()` returns `x` invisibly; `summary()` an object of class
#'   `summary.tarnu_wbgt`.
#' @name print.tarnu_wbgt
#' @examples
#' w <- wbgt(as.POSIXct("2024-07-15 17:00", tz = "UTC") + 3600 * 0:5,
#'           latitude = 36.1, longitude = -79.95, solar = c(800, 700, 500, 300, 100, 0),
#'           air_temperature = 33, relative_humidity = 55, wind_speed = 3,
#'           wind_height = 10, averaging_minutes = 60)
#' w
#' summary(w)
NULL

#' @rdname print.tarnu_wbgt
#' @export
print.tarnu_wbgt <- function(x, n = 6L, ...) {
  if (!is_intact(x)) {
    print(as.data.frame(x), ...)
    return(invisible(x))
  }
  cat(header_lines(x), sep = "\n")
  rows <- nrow(x)
  if (rows > 0) {
    cat("\n")
    print(utils::head(as.data.frame(x), n), ...)
    if (rows > n) cat(sprintf("# ... %d more rows\n", rows - n))
  }
  invisible(x)
}

header_lines <- function(x) {
  rows <- nrow(x)
  ok <- sum(x$status == 0L)
  lines <- sprintf("WBGT results: %s, %d computed, %d failed",
                   count_of(rows, "row"), ok, rows - ok)
  if (rows > ok) {
    counts <- sort(table(x$status_message[x$status != 0L]), decreasing = TRUE)
    lines <- c(lines, sprintf("  %7d  %s", as.integer(counts), names(counts)))
  }
  if ("estimated_solar_w_m2" %in% names(x)) {
    lines <- c(lines, paste("Irradiance estimated from cloud cover, not measured",
                            "(see ?clear_sky_irradiance)"))
  }
  w <- x[[result_column(x, "wbgt")]]
  if (any(!is.na(w))) {
    top <- which.max(w)
    at <- if (is.null(x$time)) sprintf("row %d", top) else
      format(x$time[top], "%Y-%m-%d %H:%M %Z")
    lines <- c(lines, sprintf("WBGT from %.1f to %.1f %s (maximum at %s)",
                              min(w, na.rm = TRUE), w[top],
                              temperature_suffixes[[result_unit(x)]], at))
  }
  lines
}

#' @rdname print.tarnu_wbgt
#' @export
summary.tarnu_wbgt <- function(object, scheme = "nws", ...) {
  if (!is_intact(object)) return(summary(as.data.frame(object), ...))
  stats <- t(vapply(output_names(object), function(col) {
    v <- object[[col]]
    q <- if (all(is.na(v))) rep(NA_real_, 5) else
      stats::quantile(v, c(0, 0.25, 0.5, 0.75, 1), na.rm = TRUE, names = FALSE)
    c(q[1:3], mean(v, na.rm = TRUE), q[4:5], sum(is.na(v)))
  }, numeric(7)))
  colnames(stats) <- c("Min.", "1st Qu.", "Median", "Mean", "3rd Qu.",
                       "Max.", "NA's")
  time <- object$time
  structure(list(
    header = header_lines(object),
    time_range = if (!is.null(time) && any(!is.na(time))) range(time, na.rm = TRUE),
    statistics = stats,
    scheme = scheme,
    categories = table(heat_stress_category(object, scheme),
                       useNA = "ifany", dnn = NULL)
  ), class = "summary.tarnu_wbgt")
}

#' @export
print.summary.tarnu_wbgt <- function(x, ...) {
  cat(x$header, sep = "\n")
  if (!is.null(x$time_range)) {
    cat(sprintf("Times from %s to %s\n",
                format(x$time_range[1], "%Y-%m-%d %H:%M %Z"),
                format(x$time_range[2], "%Y-%m-%d %H:%M %Z")))
  }
  cat("\n")
  print(signif(x$statistics, 4), ...)
  cat(sprintf("\nRows per heat-stress category (%s):\n", x$scheme))
  print(x$categories, ...)
  invisible(x)
}
