# The time axis of the outputs of wbgt_raster(). The sun is computed at
# real instants, but a file written back keeps the time values of its
# input: a noleap file's output stays on noleap, with the same numbers in
# the same units, and its intervals in a bounds variable.

# A time axis, a list of:
# - `instant`: the real instant of each step (POSIXct, UTC), what
#   terra::time() of the results gets;
# - `values`: the time values as the input file stores them;
# - `units`: their CF units ("hours since 2015-01-01 00:00:00");
# - `calendar`: the input's CF calendar name, as the file writes it;
# - `bounds`: an n x 2 matrix of each step's interval, start and end, in
#   `units`, or NULL;
# - `name`: the name of the time dimension ("time", "valid_time").
# Without `values`, the axis is the instants themselves, in seconds since
# 1970-01-01 on the standard calendar.
time_axis <- function(instant, values = NULL, units = NULL, calendar = "standard",
                      bounds = NULL, name = "time") {
  if (!inherits(instant, "POSIXct")) {
    abort(sprintf("`instant` must be date-times (POSIXct), not %s.", describe_type(instant)),
          argument = "instant")
  }
  instant <- .POSIXct(as.numeric(instant), tz = "UTC")
  if (is.null(values)) {
    if (!is.null(units)) abort("`units` needs `values`, the times in those units.",
                               argument = "units")
    values <- as.numeric(instant)
    units <- "seconds since 1970-01-01 00:00:00"
    calendar <- "standard"
  }
  n <- length(instant)
  if (!is.numeric(values) || length(values) != n) {
    abort(sprintf("`values` must be %d numbers, one per instant.", n), argument = "values")
  }
  strings <- list(units = units, calendar = calendar, name = name)
  for (arg in names(strings)) {
    x <- strings[[arg]]
    if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x)) {
      abort(sprintf("`%s` must be one string, not %s.", arg, describe_type(x)), argument = arg)
    }
  }
  if (!is.null(bounds) && (!is.numeric(bounds) || !identical(dim(bounds), c(n, 2L)))) {
    abort(sprintf("`bounds` must be a numeric matrix of %d rows and 2 columns, or NULL.", n),
          argument = "bounds")
  }
  list(instant = instant, values = values, units = units, calendar = calendar,
       bounds = bounds, name = name)
}

# The intervals of `minutes` that end at each step of `axis`, as its
# `bounds` (in its units), or NULL for values at an instant (0 minutes).
averaging_bounds <- function(axis, minutes) {
  if (minutes == 0) return(NULL)
  unit <- cf_time_units(axis$units, cf_calendar(axis$calendar))$seconds
  cbind(axis$values - minutes * 60 / unit, axis$values, deparse.level = 0)
}
