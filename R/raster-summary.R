# Summaries of wbgt_raster() over periods of time: the maximum, mean and
# minimum of each output, the hours at or above thresholds, the indicators
# of the guidance functions (R/capacity.R) and the hours of valid steps, by
# day, month, year or over the whole run. They are made in the block where
# the hourly values are computed (summarise_block(), on the workers), so
# that no hourly layer is kept or written.
#
# A time step belongs to the period that holds the middle of its interval
# (its time, for an instant). Days, months and years are those of the
# data's calendar (R/calendars.R). Days are local solar days unless UTC
# days are asked for: the day of a cell starts at its local midnight, UTC +
# longitude / 15 hours, rounded to the nearest time step (halves up).
# Months, years and the whole run are taken in UTC. Every statistic is
# accumulated in double precision in the order of the steps: maxima, minima,
# counts and sums, the means as the sum over the count at the end.

summary_periods <- c("hour", "day", "month", "year", "all")
summary_days <- c("solar", "utc")

# The statistics of each output: their words and CF cell methods.
summary_statistics <- list(
  max = c(words = "maximum", method = "time: maximum"),
  mean = c(words = "mean", method = "time: mean"),
  min = c(words = "minimum", method = "time: minimum")
)

# The indicators of the guidance functions, taken of the WBGT (°C) of each
# cell-hour: the summary's name, how its values are combined over a period
# ("mean", or "hours" where the kernel is TRUE), its unit and words, and
# whether it needs a workload.
summary_indicators <- list(
  hours_above_limit = list(name = "hours_above_limit", combine = "hours", units = "h",
                           words = "hours at or above the exposure limit of the workload",
                           workload = TRUE),
  labour_capacity = list(name = "labour_capacity_mean", combine = "mean", units = "%",
                         words = "mean labour capacity", workload = FALSE),
  workable_share = list(name = "workable_share_mean", combine = "mean", units = "1",
                        words = "mean workable share of the hour at the workload",
                        workload = TRUE)
)

# The share of a period's time steps that must be valid for its summaries.
default_min_valid <- 0.75

# The summaries asked of wbgt_raster(), checked. NULL for hourly results
# (`period` "hour", with none of the summaries' own arguments `given`, a
# named logical); else a list of `period`, `day`, `outputs`, `statistics`,
# `thresholds` (numbers, named by their labels), `indicators` (names of
# summary_indicators), the `workload` (W, NULL without one) and
# `acclimatized` (the workers rest at the place of work, in work clothes:
# `rest` and `clothing`, as the guidance functions take them by default),
# and `min_valid`.
summary_request <- function(period, statistics, thresholds, day, min_valid, indicators,
                         workload, acclimatized, outputs, given, call) {
  period <- check_choice(period, summary_periods, "period", call)
  own <- c("statistics", "thresholds", "day", "min_valid", "indicators", "workload")
  if (period == "hour") {
    if (any(given[own])) {
      named <- own[given[own]]
      abort(sprintf(paste0("%s %s to summaries of periods: set `period` to \"day\", ",
                           "\"month\", \"year\" or \"all\"."),
                    paste0("`", named, "`", collapse = ", "),
                    ngettext(length(named), "belongs", "belong")),
            call, argument = named[1])
    }
    return(NULL)
  }
  if ("status" %in% outputs) {
    abort(paste0("`outputs = \"status\"` has no summary; a summary run gives the hours of ",
                 "valid steps of each period (`valid_hours`) instead."), call,
          argument = "outputs")
  }
  statistics <- unique(check_choice(statistics, names(summary_statistics), "statistics",
                                    call, several = TRUE))
  indicators <- if (is.null(indicators)) character() else
    unique(check_choice(indicators, names(summary_indicators), "indicators", call,
                        several = TRUE))
  needs <- indicators[vapply(summary_indicators[indicators], `[[`, NA, "workload")]
  if (length(needs) && is.null(workload)) {
    abort(sprintf("`indicators` %s need `workload`, the work (a rate in W or a name).",
                  paste0("\"", needs, "\"", collapse = ", ")), call, argument = "workload")
  }
  min_valid <- check_scalar(min_valid, "min_valid", call)
  if (min_valid < 0 || min_valid > 1) {
    abort("`min_valid` must be a share from 0 to 1.", call, argument = "min_valid")
  }
  list(period = period, day = check_choice(day, summary_days, "day", call),
       outputs = outputs, statistics = statistics,
       thresholds = summary_thresholds(thresholds, call), indicators = indicators,
       workload = if (!is.null(workload)) single_rate(workload, call),
       acclimatized = check_flag(acclimatized, "acclimatized", call),
       rest = resolve_rate("rest", "rest", call),
       clothing = clothing_value("work clothes", clothing_adjustments, call),
       min_valid = min_valid)
}

# `thresholds`: numbers (in the unit of each output), or names of
# heat-stress schemes for the lower bounds of their categories in °C (see
# heat_stress_thresholds()). Returns the numbers in the order given, named
# by their labels in the summaries' names ("29.4").
summary_thresholds <- function(thresholds, call) {
  if (is.null(thresholds)) return(stats::setNames(numeric(), character()))
  if (is.character(thresholds)) {
    if (anyNA(thresholds) || !all(thresholds %in% names(heat_stress_schemes))) {
      abort(sprintf("`thresholds` must be numbers or names of schemes (%s).",
                    paste0("\"", names(heat_stress_schemes), "\"", collapse = ", ")),
            call, argument = "thresholds")
    }
    thresholds <- unlist(lapply(thresholds, function(s) {
      scheme_lower_bounds(heat_stress_schemes[[s]], "C")
    }))
  }
  thresholds <- unique(check_numeric(thresholds, "thresholds", call))
  if (!length(thresholds) || !all(is.finite(thresholds))) {
    abort("`thresholds` must be finite numbers.", call, argument = "thresholds")
  }
  labels <- vapply(thresholds, function(x) format(x, digits = 6, drop0trailing = TRUE), "")
  if (anyDuplicated(labels)) {
    abort("`thresholds` must differ in their first six digits.", call,
          argument = "thresholds")
  }
  stats::setNames(thresholds, labels)
}

# The summary variables of `request`, in the order they are returned: for each
# output its statistics and its hours at or above each threshold, then the
# indicators, then the hours of valid steps. Each is a list of `name`,
# `source` (the output, or the indicator, it is taken of), `op` ("max",
# "min" or "sum", how values are accumulated), `final` ("value", "mean",
# "hours"), `threshold` (NA but for counts above one), and the metadata
# of the output written: `units`, `long_name`, `standard_name` and
# `attributes` (cell_methods and what the summary counts).
summary_variables <- function(request) {
  variable <- function(name, source, op, final, units, long_name, method,
                       threshold = NA_real_, attributes = list()) {
    list(name = name, source = source, op = op, final = final, threshold = threshold,
         units = units, long_name = long_name, standard_name = "",
         attributes = c(list(cell_methods = method), attributes))
  }
  period_words <- period_words(request)
  out <- list()
  for (o in request$outputs) {
    meta <- output_metadata[[o]]
    for (s in request$statistics) {
      words <- summary_statistics[[s]]
      out[[length(out) + 1]] <- variable(
        paste0(o, "_", s), o, c(max = "max", min = "min", mean = "sum")[[s]],
        if (s == "mean") "mean" else "value", meta[1],
        sprintf("%s %s of the %s", period_words, words[["words"]], meta[2]),
        words[["method"]])
    }
    for (k in seq_along(request$thresholds)) {
      label <- names(request$thresholds)[k]
      out[[length(out) + 1]] <- variable(
        paste0(o, "_hours_ge_", label), o, "sum", "hours", "h",
        sprintf("hours of the %s with the %s at or above %s %s", period_words, meta[2],
                label, meta[1]),
        "time: sum", request$thresholds[[k]],
        list(threshold = request$thresholds[[k]], threshold_units = meta[1]))
    }
  }
  for (i in request$indicators) {
    d <- summary_indicators[[i]]
    extra <- if (d$workload) {
      list(workload_w = request$workload, acclimatized = as.integer(request$acclimatized))
    } else list()
    out[[length(out) + 1]] <- variable(
      d$name, i, "sum", if (d$combine == "mean") "mean" else "hours", d$units,
      paste(period_words, d$words), if (d$combine == "mean") "time: mean" else "time: sum",
      attributes = extra)
  }
  out[[length(out) + 1]] <- variable("valid_hours", "valid", "sum", "hours", "h",
                                     sprintf("hours of valid time steps of the %s",
                                             period_words), "time: sum")
  stats::setNames(out, vapply(out, `[[`, "", "name"))
}

# "day", "local solar day", "month", "year" or "run": what a period is.
period_words <- function(request) {
  if (request$period == "day" && request$day == "solar") return("local solar day")
  if (request$period == "all") return("run")
  request$period
}

# The periods of a summary run over the time steps of `axis` (see
# time_axis()), for cells at the longitudes `longitude` (all the grid's;
# only their distinct shifts of the day matter). Returns `request` with:
# - `offsets`: the shifts of the days of the groups of cells, in steps (0
#   alone but for local solar days);
# - `step_period`: an integer matrix, groups by steps, the period of each
#   step;
# - `expected`: the steps of each period in full (for `min_valid`);
# - `step_seconds`, `step_hours`: the time a step stands for (the usual
#   spacing of the steps, else their averaging interval, else an hour);
# - `axis`: the time axis of the periods, at their starts, with bounds;
# - `variables`: see summary_variables().
summary_plan <- function(request, axis, averaging_minutes, longitude) {
  calendar <- cf_calendar(axis$calendar)
  units <- cf_time_units(axis$units, calendar)
  unit <- units$seconds
  middle <- if (!is.null(axis$bounds)) (axis$bounds[, 1] + axis$bounds[, 2]) / 2 else
    axis$values - averaging_minutes * 30 / unit
  step <- if (length(middle) > 1) stats::median(diff(middle)) * unit else
    if (averaging_minutes > 0) averaging_minutes * 60 else 3600
  step <- round(step * 1000) / 1000
  offsets <- if (solar_days(request)) {
    sort(unique(solar_day_offset(unique(longitude), step)))
  } else {
    0
  }
  # the value (in the axis's units) of the start of a day count
  day_value <- function(day) ((day - units$day) * 86400 - units$second) / unit
  periods <- lapply(offsets, function(k) {
    date <- cf_time_decode(middle + k * step / unit, axis$units, calendar)$model
    switch(request$period,
           day = {
             start <- calendar_day(date$year, date$month, date$day, calendar)
             cbind(key = start, start = day_value(start), end = day_value(start + 1))
           },
           month = {
             next_year <- date$year + (date$month == 12)
             next_month <- date$month %% 12 + 1
             cbind(key = date$year * 12 + date$month - 1,
                   start = day_value(calendar_day(date$year, date$month, 1, calendar)),
                   end = day_value(calendar_day(next_year, next_month, 1, calendar)))
           },
           year = cbind(key = date$year,
                        start = day_value(calendar_day(date$year, 1, 1, calendar)),
                        end = day_value(calendar_day(date$year + 1, 1, 1, calendar))),
           all = cbind(key = rep(0, length(middle)), start = middle[1] - step / unit / 2,
                       end = middle[length(middle)] + step / unit / 2))
  })
  table <- do.call(rbind, periods)
  table <- table[!duplicated(table[, "key"]), , drop = FALSE]
  table <- table[order(table[, "key"]), , drop = FALSE]
  period <- do.call(rbind, lapply(periods, function(p) match(p[, "key"], table[, "key"])))
  instant <- cf_time_decode(table[, "start"], axis$units, calendar)$instant
  c(request, list(
    offsets = offsets, step_period = matrix(as.integer(period), nrow = length(offsets)),
    expected = (table[, "end"] - table[, "start"]) * unit / step,
    step_seconds = step, step_hours = step / 3600,
    axis = time_axis(instant, values = unname(table[, "start"]), units = axis$units,
                     calendar = axis$calendar, bounds = unname(table[, c("start", "end"), drop = FALSE]),
                     name = axis$name),
    variables = summary_variables(request)))
}

# Are the periods of `request` local solar days?
solar_days <- function(request) request$period == "day" && request$day == "solar"

# The shift of the local solar day of cells at `longitude` (degrees east),
# in time steps of `step` seconds: longitude / 15 hours, to the nearest
# step, halves up.
solar_day_offset <- function(longitude, step) {
  floor(longitude / 15 * 3600 / step + 0.5)
}

# The summaries of a block of `cells` cells (at the longitudes `longitude`)
# over all the time steps of `plan` (see summary_plan()), from `out`, the
# block's results by output (cell by cell, step after step, as
# observation_chunk() gives them). Returns the values of each summary
# variable, cell by cell, period after period; a summary is NA where its
# period has fewer valid steps (status 0) than `min_valid` of its steps in
# full, or none.
summarise_block <- function(out, longitude, plan, cells) {
  periods <- length(plan$expected)
  valid <- out$status == 0L
  wbgt <- out$wbgt_c
  indicator <- function(i) {
    switch(i,
           hours_above_limit = as.double(above_limit_kernel(
             plan$workload, plan$acclimatized, plan$clothing)(wbgt)),
           labour_capacity = capacity_kernel(wbgt),
           workable_share = share_kernel(plan$workload, plan$rest, plan$acclimatized,
                                         plan$clothing)(wbgt))
  }
  sources <- unique(vapply(plan$variables, `[[`, "", "source"))
  values <- lapply(stats::setNames(nm = sources), function(s) {
    if (s == "valid") NULL else if (s %in% names(summary_indicators)) indicator(s) else out[[s]]
  })
  group <- if (solar_days(plan)) {
    match(solar_day_offset(longitude, plan$step_seconds), plan$offsets)
  } else {
    rep(1L, cells)
  }
  # each valid value into its cell's period, step after step
  ops <- c(max = 1L, min = 2L, sum = 3L)
  taken <- .Call(tarnu_summarise_steps,
                 lapply(plan$variables, function(v) {
                   if (v$source == "valid") NULL else as.double(values[[v$source]])
                 }),
                 valid, plan$step_period, as.integer(group),
                 vapply(plan$variables, function(v) {
                   if (v$source == "valid") 0L else ops[[v$op]]
                 }, 1L),
                 vapply(plan$variables, function(v) as.double(v$threshold), 1),
                 periods)
  acc <- taken$acc
  count <- taken$count
  enough <- count > 0 & count >= plan$min_valid * rep(plan$expected, each = cells)
  lapply(stats::setNames(seq_along(acc), names(plan$variables)), function(k) {
    v <- plan$variables[[k]]
    if (v$source == "valid") return(count * plan$step_hours)
    x <- switch(v$final, value = acc[[k]], mean = acc[[k]] / count,
                hours = acc[[k]] * plan$step_hours)
    x[!enough] <- NA_real_
    x
  })
}

# The global attributes of a NetCDF file of summaries (`plan`, see
# summary_plan()): the period, how days are taken, the minimum share of
# valid steps and the hours a step stands for.
summary_globals <- function(plan) {
  days <- if (plan$day == "solar") {
    paste0("local solar days: the day of each cell starts at its local midnight, ",
           "UTC + longitude / 15 hours rounded to the time step; the time ",
           "coordinate and its bounds give the days' dates")
  } else {
    "UTC days"
  }
  c(list(summary_period = plan$period),
    if (plan$period == "day") list(summary_days = days),
    list(summary_min_valid = plan$min_valid, summary_step_hours = plan$step_hours,
         comment = paste0("Summaries over each period of the time steps whose interval's ",
                          "middle lies in it; a summary is missing where fewer than ",
                          "summary_min_valid of the period's steps are valid ",
                          "(valid_hours counts them).")))
}
