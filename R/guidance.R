# heat_stress_guidance(): the work/rest and water advice for a person, from
# the NIOSH limits or the military table, with print() and summary() that
# say it in words.

# The guidances: their name in the printed advice, the workloads they take
# by name, the clothing they know (adjustments in K, or per work intensity
# in °F for the military table) and the scheme they label categories with
# by default.
guidances <- list(
  niosh = list(title = "NIOSH exposure limits", workloads = names(workload_rates),
               clothing = clothing_adjustments, scheme = "nws"),
  military = list(title = "US Army TB MED 507 work/rest and water table",
                  workloads = unique(military_table$workload),
                  clothing = c("work clothes", names(military_clothing)),
                  scheme = "military")
)

#' Heat-stress guidance for a person
#'
#' What a worker or soldier doing a given work in given clothes may do in
#' each hour: the minutes of work per hour, the usual work/rest schedule,
#' the water to drink where the guidance gives it, and the heat-stress
#' category, from a [wbgt()] result or from WBGT values.
#'
#' `guidance = "niosh"` (the default) uses the NIOSH exposure limits
#' ([exposure_limit()]) and the work/rest solution of [work_rest()], for
#' workloads in W or by name (`"rest"`, `"light"`, `"moderate"`, `"heavy"`,
#' `"very heavy"`), acclimatised or not, in the clothing of [work_rest()].
#' It gives no water rates (`NA`).
#'
#' `guidance = "military"` reads the US Army's table (TB MED 507, 2003) for
#' acclimatised soldiers in battle-dress uniform, by heat category and work
#' intensity (`"easy"`, `"moderate"` or `"hard"`); minutes of work per hour
#' / water in US quarts per hour (NL: no limit):
#' `r military_table_rd()`
#' The rest of each hour is rest. Intake should never exceed 1.5 quarts
#' (1.4 L) per hour or 12 quarts (11.4 L) per day. Before the category is
#' read the WBGT is raised for `clothing = "body armour"` by 5 °F and for
#' `"mopp 4"` (the chemical-protective ensemble) by 10 °F for easy work and
#' 20 °F for moderate or hard work; `"work clothes"` and
#' `"battle dress uniform"` are the table's own clothing. Below category 1
#' the table sets no limit and no water rate.
#'
#' Both guidances assume healthy adults; the table assumes acclimatised
#' soldiers and the NIOSH limits the acclimatisation stated. This is
#' screening guidance, not medical advice: people who are ill, on some
#' medicines, or in vapour-barrier clothing (for which the WBGT screening is
#' a rough value only and physiological monitoring is the standard
#' practice) need more care than it gives.
#'
#' @param x A [wbgt()] result, or WBGT values in `unit`. Each value is the
#'   WBGT of an hour.
#' @param workload The work: for `"niosh"` a rate in W or a name (see
#'   [metabolic_rate()]); for `"military"` `"easy"`, `"moderate"` or
#'   `"hard"`. Recycled with the rows.
#' @param acclimatized Are the workers acclimatised? The military table is
#'   for acclimatised soldiers only.
#' @param clothing For `"niosh"` a clothing of [work_rest()] or an adjustment
#'   in °C-WBGT; for `"military"` `"work clothes"`, `"battle dress uniform"`,
#'   `"body armour"`, `"mopp 4"` or an adjustment in °C-WBGT.
#' @param guidance `"niosh"` or `"military"`: where the work/rest and water
#'   advice comes from.
#' @param scheme The scheme of the `category` column (see
#'   [heat_stress_category()]), applied to the effective WBGT; `"nws"` by
#'   default, `"military"` for the military guidance.
#' @param unit The unit of `x` when it holds values, as in
#'   [heat_stress_category()].
#' @param rest,rest_wbgt For `"niosh"`: the metabolic rate of the rest
#'   (115 W by default) and the WBGT where it is taken (the same place by
#'   default), see [work_rest()].
#' @return A data frame of class `tarnu_guidance` with a row per WBGT: the
#'   row keys of a result (`id`, `time`, `latitude`, `longitude`), `wbgt_c`,
#'   `effective_wbgt_c` (the WBGT with the clothing adjustment, °C),
#'   `limit_c` (for `"niosh"` the limit of continuous work; for
#'   `"military"` the lowest WBGT at which the table limits the work),
#'   `margin_k` (`limit_c - effective_wbgt_c`), `work_minutes_per_hour`
#'   (for `"niosh"` the whole minutes that keep within the limit),
#'   `schedule` (`"continuous"`, `"45/15"`, `"30/30"`, `"15/45"`, `"none"`,
#'   or the military table's cycles such as `"50/10"`),
#'   `water_l_per_hour`, `water_qt_per_hour` and `category`. `print()`
#'   says the advice in words; `summary()` counts the rows per schedule and
#'   category.
#' @seealso [work_rest()], [exposure_limit()], [heat_stress_category()],
#'   [labour_capacity()] for grids.
#' @export
#' @examples
#' heat_stress_guidance(29, "moderate", clothing = "cloth coveralls")
#' heat_stress_guidance(c(25, 28, 31), "hard", guidance = "military")
#'
#' w <- wbgt(as.POSIXct("2024-07-15 10:00", tz = "America/New_York") + 3600 * 0:5,
#'           latitude = 36.1, longitude = -79.95,
#'           solar = c(700, 800, 850, 850, 800, 700), air_temperature = 33,
#'           relative_humidity = 55, wind_speed = 2, wind_height = 10,
#'           averaging_minutes = 60)
#' g <- heat_stress_guidance(w, "heavy", acclimatized = FALSE)
#' g
#' summary(g)
heat_stress_guidance <- function(x, workload, acclimatized = TRUE,
                                 clothing = "work clothes",
                                 guidance = c("niosh", "military"), scheme = NULL,
                                 unit = "C", rest = "rest", rest_wbgt = NULL) {
  call <- sys.call()
  guidance <- check_choice(guidance, names(guidances), "guidance", call)
  g <- guidances[[guidance]]
  if (is.null(scheme)) scheme <- g$scheme
  s <- match_scheme(scheme, call)
  w <- read_wbgt(x, unit, !missing(unit), call, name = "x")
  acclimatized <- check_flag(acclimatized, "acclimatized", call)
  if (missing(workload)) {
    abort(sprintf("`workload` is missing: give a rate in W or one of %s.",
                  paste0("\"", g$workloads, "\"", collapse = ", ")), call,
          argument = "workload")
  }
  if (guidance == "military" && (!missing(rest) || !is.null(rest_wbgt))) {
    abort("`rest` and `rest_wbgt` belong to the NIOSH limits; the military table sets the rest.",
          call, argument = if (missing(rest)) "rest_wbgt" else "rest")
  }
  advice <- if (guidance == "niosh") {
    niosh_advice(w, workload, acclimatized, clothing, rest, rest_wbgt, call)
  } else {
    military_advice(w, workload, acclimatized, clothing, call)
  }
  effective <- advice$frame$effective_wbgt_c
  category <- findInterval(w$values + advice$shift, scheme_lower_bounds(s, w$unit)) + 1L
  keys <- if (inherits(x, "tarnu_wbgt")) {
    as.list(x)[intersect(c("id", "time", "latitude", "longitude"), names(x))]
  }
  frame <- c(keys, list(wbgt_c = recycle(to_model_unit(w$values, w$unit, "temperature"),
                                         length(effective))),
             advice$frame,
             list(category = structure(category, levels = s$labels,
                                       class = c("ordered", "factor"))))
  structure(frame, row.names = .set_row_names(length(effective)),
            class = c("tarnu_guidance", "data.frame"),
            advice = list(title = g$title, who = advice$who, scheme = scheme,
                          water = guidance == "military",
                          schedules = advice$schedules))
}

# The advice after the NIOSH limits: list(frame, shift, who, schedules),
# `frame` the columns from effective_wbgt_c to water_qt_per_hour, `shift`
# the clothing adjustment in the unit of the WBGT, `who` the work, the
# acclimatisation and the clothing in words, `schedules` the schedules
# from the most work.
niosh_advice <- function(w, workload, acclimatized, clothing, rest, rest_wbgt, call) {
  rate <- resolve_rate(workload, "workload", call)
  cav <- clothing_value(clothing, clothing_adjustments, call)
  frame <- work_rest_frame(w, rate, resolve_rate(rest, "rest", call), acclimatized,
                           cav, rest_wbgt, call)
  frame$work_share <- NULL
  frame$water_l_per_hour <- rep(NA_real_, nrow(frame))
  frame$water_qt_per_hour <- rep(NA_real_, nrow(frame))
  work <- if (is.character(workload)) sprintf("%s work (%g W)", workload, rate) else
    sprintf("work at %g W", rate)
  list(frame = frame, shift = temperature_difference(cav, "K", w$unit),
       who = who_text(work, acclimatized, clothing_text(clothing)),
       schedules = schedules$schedule)
}

# The advice of the military table, as niosh_advice() gives it.
military_advice <- function(w, workload, acclimatized, clothing, call) {
  workloads <- guidances$military$workloads
  workload <- check_names(workload, workloads, "workload", call)
  if (!all(acclimatized)) {
    abort(paste0("The military table is for acclimatised soldiers: use ",
                 "`guidance = \"niosh\"` for workers who are not acclimatised."),
          call, argument = "acclimatized")
  }
  n <- common_length(c(x = length(w$values), workload = length(workload),
                       clothing = length(clothing)), call)
  named <- workload
  workload <- recycle(workload, n)
  shift <- if (is.character(clothing)) {
    worn <- check_names(clothing, guidances$military$clothing, "clothing", call)
    worn[worn == "work clothes"] <- "battle dress uniform"
    worn <- recycle(worn, n)
    f <- vapply(seq_len(n), function(k) military_clothing[[worn[k]]][[workload[k]]], 0)
    temperature_difference(f, "F", w$unit)
  } else {
    temperature_difference(check_adjustment(clothing, guidances$military$clothing, call),
                           "K", w$unit)
  }
  shift <- recycle(as.double(shift), n)
  shifted <- recycle(w$values, n) + shift
  military <- heat_stress_schemes$military
  level <- findInterval(shifted, scheme_lower_bounds(military, w$unit))
  row <- match(paste(level, workload), paste(military_table$category, military_table$workload))
  minutes <- ifelse(level == 0, 60, military_table$work_minutes[row])
  water <- military_table$water_qt[row]
  effective <- to_model_unit(shifted, w$unit, "temperature")
  limit <- fahrenheit_to_celsius(military$lower[military_limit_level()[workload]])
  frame <- list(effective_wbgt_c = effective, limit_c = limit,
                margin_k = limit - effective, work_minutes_per_hour = minutes,
                schedule = cycle_text(minutes), water_l_per_hour = water * litres_per_quart,
                water_qt_per_hour = water)
  list(frame = frame, shift = shift,
       who = who_text(sprintf("%s work", named), TRUE, clothing_text(clothing)),
       schedules = military_schedules())
}

# The military table as an Rd table for the help page: a row per heat
# category with its WBGT range (°F), a column per work intensity with
# "<minutes of work> / <quarts>" ("NL" for no limit).
military_table_rd <- function() {
  lower <- heat_stress_schemes$military$lower
  ranges <- ifelse(seq_along(lower) < length(lower),
                   sprintf("%g to %g", lower, c(lower[-1], NA) - 0.1),
                   sprintf("%g and above", lower))
  workloads <- unique(military_table$workload)
  cells <- vapply(workloads, function(wl) {
    rows <- military_table[military_table$workload == wl, ]
    rows <- rows[order(rows$category), ]
    sprintf("%s / %g", ifelse(rows$work_minutes >= 60, "NL", rows$work_minutes),
            rows$water_qt)
  }, character(length(lower)))
  body <- apply(cbind(sprintf("%d (%s)", seq_along(lower), ranges), cells), 1,
                paste, collapse = " \\tab ")
  paste0("\\tabular{", strrep("l", length(workloads) + 1), "}{",
         paste(c(paste(c("category (WBGT \u00b0F)", workloads), collapse = " \\tab "), body),
               collapse = " \\cr\n"), "}")
}

# Per work intensity, the lowest heat category in which the military table
# limits the work.
military_limit_level <- function() {
  limited <- military_table[military_table$work_minutes < 60, ]
  tapply(limited$category, limited$workload, min)
}

# "continuous" for 60 minutes of work per hour, else "<work>/<rest>".
cycle_text <- function(minutes) {
  ifelse(is.na(minutes), NA_character_,
         ifelse(minutes >= 60, "continuous", sprintf("%g/%g", minutes, 60 - minutes)))
}

# The military table's schedules from the most work.
military_schedules <- function() {
  cycle_text(sort(unique(c(60, military_table$work_minutes)), decreasing = TRUE))
}

# The clothing in words: its name, or its adjustment.
clothing_text <- function(clothing) {
  if (is.character(clothing)) return(clothing)
  sprintf("clothing %+g \u00b0C-WBGT", clothing)
}

# "moderate work (300 W), acclimatised, cloth coveralls": one phrase per
# part, or "varying ..." where a part differs between rows.
who_text <- function(work, acclimatized, clothing) {
  one <- function(x, what) if (length(unique(x)) == 1) x[1] else paste("varying", what)
  paste(one(work, "work"),
        one(ifelse(acclimatized, "acclimatised", "not acclimatised"), "acclimatisation"),
        one(clothing, "clothing"), sep = ", ")
}

# The minutes of work per hour of schedules: 60 for "continuous", 0 for
# "none", the first number of a cycle "<work>/<rest>".
schedule_minutes <- function(schedule) {
  work <- suppressWarnings(as.numeric(sub("/.*$", "", schedule)))
  work[schedule %in% "continuous"] <- 60
  work[schedule %in% "none"] <- 0
  work
}

# The advice of rows in words: "45 min work / 15 min rest per hour; 0.75 qt
# (0.71 L) water per hour".
advice_text <- function(schedule, water_qt) {
  work <- schedule_minutes(schedule)
  text <- ifelse(is.na(schedule), "no WBGT",
          ifelse(work == 60, "continuous work",
          ifelse(work == 0, "no work: rest only",
                 sprintf("%g min work / %g min rest per hour", work, 60 - work))))
  water <- ifelse(is.na(water_qt), "",
                  sprintf("; %s qt (%s L) water per hour", format_number(water_qt),
                          format_number(water_qt * litres_per_quart)))
  paste0(text, water)
}

format_number <- function(x) as.character(signif(x, 2))

# When each row is: its time, else its id, else its number.
row_labels <- function(x) {
  if (!is.null(x$time)) return(format(x$time, "%Y-%m-%d %H:%M %Z"))
  if (!is.null(x$id)) return(as.character(x$id))
  paste("row", seq_len(nrow(x)))
}

# The closing lines: the water ceilings of the military table, and what
# the guidance is.
closing_lines <- function(a) {
  c(if (a$water) sprintf(paste0("Water: never more than %g qt (%s L) per hour or %g qt ",
                                "(%s L) per day."),
                         military_water_ceiling[["hour"]],
                         format_number(military_water_ceiling[["hour"]] * litres_per_quart),
                         military_water_ceiling[["day"]],
                         format_number(military_water_ceiling[["day"]] * litres_per_quart)),
    "Screening guidance for healthy adults, not medical advice.")
}

# TRUE while x still holds what the methods read.
is_guidance <- function(x) {
  !is.null(attr(x, "advice")) &&
    all(c("effective_wbgt_c", "schedule", "water_qt_per_hour", "category") %in% names(x))
}

#' @rdname heat_stress_guidance
#' @param n The number of rows `print()` shows.
#' @param object A result of `heat_stress_guidance()`.
#' @param ... Unused.
#' @export
print.tarnu_guidance <- function(x, n = 6L, ...) {
  if (!is_guidance(x)) {
    print(as.data.frame(unclass(x)), ...)
    return(invisible(x))
  }
  a <- attr(x, "advice")
  advice <- advice_text(x$schedule, x$water_qt_per_hour)
  cat(sprintf("Heat-stress guidance (%s)\n", a$title))
  if (nrow(x) == 1) {
    cat(sprintf("%s: %s\n", a$who, advice))
    cat(sprintf("  effective WBGT %.1f \u00b0C, %s (%s); limit of continuous work %.1f \u00b0C%s\n",
                x$effective_wbgt_c, as.character(x$category), a$scheme, x$limit_c,
                if (is.na(x$margin_k)) "" else
                  sprintf(" (%.1f K %s)", abs(x$margin_k),
                          if (x$margin_k < 0) "above" else "below")))
  } else {
    cat(a$who, "\n", sep = "")
    shown <- utils::head(seq_len(nrow(x)), n)
    cat(sprintf("  %s  %s  %s  %s\n", format(row_labels(x)[shown]),
                format(ifelse(is.na(x$effective_wbgt_c[shown]), "",
                              sprintf("%.1f \u00b0C", x$effective_wbgt_c[shown]))),
                format(as.character(x$category[shown])), advice[shown]), sep = "")
    if (nrow(x) > n) cat(sprintf("# ... %d more rows\n", nrow(x) - n))
  }
  cat(closing_lines(a), sep = "\n")
  invisible(x)
}

#' @rdname heat_stress_guidance
#' @export
summary.tarnu_guidance <- function(object, ...) {
  if (!is_guidance(object)) return(summary(as.data.frame(unclass(object)), ...))
  a <- attr(object, "advice")
  worst <- if (any(!is.na(object$margin_k))) which.min(object$margin_k)
  structure(list(
    advice = a,
    rows = nrow(object),
    above = sum(object$schedule != "continuous", na.rm = TRUE),
    margin = if (!is.null(worst)) range(object$margin_k, na.rm = TRUE),
    worst = if (!is.null(worst)) sprintf(
      "%s, effective WBGT %.1f \u00b0C: %s", row_labels(object)[worst],
      object$effective_wbgt_c[worst],
      advice_text(object$schedule[worst], object$water_qt_per_hour[worst])),
    schedules = table(factor(object$schedule, levels = a$schedules), useNA = "ifany",
                      dnn = NULL),
    categories = table(object$category, useNA = "ifany", dnn = NULL)
  ), class = "summary.tarnu_guidance")
}

#' @export
print.summary.tarnu_guidance <- function(x, ...) {
  a <- x$advice
  cat(sprintf("Heat-stress guidance (%s)\n%s\n", a$title, a$who))
  cat(sprintf("%s; %d above the limit of continuous work", count_of(x$rows, "row"),
              x$above))
  if (!is.null(x$margin)) {
    cat(sprintf(" (margin from %.1f to %.1f K)\n", x$margin[1], x$margin[2]))
    cat(sprintf("Hottest: %s\n", x$worst))
  } else {
    cat("\n")
  }
  cat("\nRows per schedule (minutes of work/rest per hour):\n")
  print(x$schedules, ...)
  cat(sprintf("\nRows per heat-stress category (%s):\n", a$scheme))
  print(x$categories, ...)
  cat(closing_lines(a), sep = "\n")
  invisible(x)
}
