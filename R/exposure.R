# Exposure limits by workload and acclimatisation, clothing, and the share
# of the hour that can be work. The numbers come from R/guidance-tables.R.

#' Metabolic rates of workloads
#'
#' The whole-body metabolic rate, in W and time-weighted over the hour, of
#' a named workload, as the NIOSH exposure limits and the ACGIH threshold
#' values use them: rest 115 W, light 180 W, moderate 300 W, heavy 415 W,
#' very heavy 520 W. Rates given in W are checked and returned.
#'
#' For orientation, ISO 7243 sorts rates into classes (for a person of
#' 1.8 m² of skin): class 0 (rest) up to 117 W, class 1 from 117 to 234 W,
#' class 2 from 234 to 360 W, class 3 from 360 to 468 W and class 4 above
#' 468 W. A rate per square metre of skin becomes a whole-body rate when
#' multiplied by the body's surface area: 165 W/m² for a person of 1.8 m²
#' is 165 × 1.8 = 297 W. The limit equations hold from 115 to 520 W (as
#' ISO 7243:2017 states); rates outside that range give a warning of class
#' `tarnu_warning_metabolic_rate`.
#'
#' These are screening values for healthy adults, not medical advice.
#'
#' @param workload Rates in W (positive and finite), or workloads by name:
#'   `"rest"`, `"light"`, `"moderate"`, `"heavy"` or `"very heavy"`.
#' @return The rates in W, a numeric vector of the length of `workload`.
#' @seealso [exposure_limit()], [work_rest()], [heat_stress_guidance()].
#' @export
#' @examples
#' metabolic_rate(c("rest", "moderate", "very heavy"))
#' # 165 W/m2 of skin for a person of 1.8 m2
#' metabolic_rate(165 * 1.8)
metabolic_rate <- function(workload) {
  resolve_rate(workload, "workload", sys.call())
}

# The rates (W) of `x`, numbers or names of workload_rates; `name` is the
# argument it came as. Non-finite or non-positive rates are an error, rates
# outside rate_range a warning.
resolve_rate <- function(x, name, call) {
  if (is.character(x)) {
    return(unname(workload_rates[check_names(x, names(workload_rates), name, call)]))
  }
  rate <- check_numeric(x, name, call)
  bad <- !is.finite(rate) | rate <= 0
  if (any(bad)) {
    abort(sprintf("`%s` must be positive and finite (a rate in W), not %s.", name,
                  format(rate[bad][1])), call, argument = name)
  }
  outside <- rate < rate_range[1] | rate > rate_range[2]
  if (any(outside)) {
    warn(sprintf(paste0("`%s` has %s outside %g to %g W (such as %g W), the range the ",
                        "exposure limits are stated for."),
                 name, count_of(sum(outside), "rate"), rate_range[1], rate_range[2],
                 rate[outside][1]),
         call, "tarnu_warning_metabolic_rate", argument = name)
  }
  rate
}

# The clothing adjustment values (K) of `clothing`: names of `table` or
# numbers (see check_adjustment()).
clothing_value <- function(clothing, table, call) {
  if (is.character(clothing)) {
    return(unname(table[check_names(clothing, names(table), "clothing", call)]))
  }
  check_adjustment(clothing, names(table), call)
}

# `clothing` given as numbers: finite adjustments in K of WBGT; an error
# that lists the clothing known by name, `choices`, otherwise.
check_adjustment <- function(clothing, choices, call) {
  value <- if (is.numeric(clothing) && !is.factor(clothing)) as.double(clothing)
  if (length(value) == 0 || any(!is.finite(value))) {
    abort(paste0("`clothing` must be one of ",
                 paste0("\"", choices, "\"", collapse = ", "),
                 " or a finite adjustment in \u00b0C-WBGT, not ",
                 describe_value(clothing), "."),
          call, argument = "clothing")
  }
  value
}

# The limit (°C-WBGT) of the rates `rate` (W), acclimatised or not.
limit_of <- function(rate, acclimatized) {
  a <- ifelse(acclimatized, limit_equations$acclimatized[["a"]],
              limit_equations$unacclimatized[["a"]])
  b <- ifelse(acclimatized, limit_equations$acclimatized[["b"]],
              limit_equations$unacclimatized[["b"]])
  a - b * log10(rate)
}

#' Heat exposure limits by workload
#'
#' The WBGT (°C) up to which a healthy worker may keep up a metabolic rate
#' through the hour, after the NIOSH criteria document (2016, section 8.1;
#' ISO 7243:2017 gives the same equations for its reference values), with
#' M the metabolic rate in W:
#' \itemize{
#'   \item acclimatised workers, the recommended exposure limit (REL):
#'     56.7 - 11.5 log10(M);
#'   \item workers not acclimatised (new workers, or back after a week or
#'     more away), the recommended alert limit (RAL): 59.9 - 14.1 log10(M).
#' }
#' The limits are time-weighted over the hour, for workers in ordinary work
#' clothes (add the clothing adjustment of [work_rest()] to the WBGT for
#' other clothing). They are screening guidance for healthy adults, not
#' medical advice.
#'
#' @param metabolic_rate Rates in W or workloads by name, see
#'   [metabolic_rate()].
#' @param acclimatized `TRUE` for the REL, `FALSE` for the RAL; recycled
#'   with `metabolic_rate`.
#' @return The limits in °C-WBGT.
#' @seealso [work_rest()] for the share of the hour that can be work.
#' @export
#' @examples
#' exposure_limit(c("light", "moderate", "heavy"))
#' exposure_limit(300, acclimatized = c(TRUE, FALSE))
exposure_limit <- function(metabolic_rate, acclimatized = TRUE) {
  call <- sys.call()
  rate <- resolve_rate(metabolic_rate, "metabolic_rate", call)
  acclimatized <- check_flag(acclimatized, "acclimatized", call)
  common_length(c(metabolic_rate = length(rate), acclimatized = length(acclimatized)),
                call)
  limit_of(rate, acclimatized)
}

# The largest share f of the hour (0 to 1) that can be work such that the
# hour's time-weighted effective WBGT, f * work_wbgt + (1 - f) * rest_wbgt
# (°C), stays at or below the limit of the time-weighted rate
# f * work_rate + (1 - f) * rest_rate (W). The margin g(f), limit minus
# WBGT, is convex in f (minus a logarithm of a line, less a line), so the
# shares where it is negative form one interval that holds f = 1 when
# continuous work exceeds the limit: the share is 1 when g(1) >= 0, 0 when
# g(0) < 0 as well, else the one root, found by bisection down to adjacent
# doubles (the share returned keeps within the limit). NA where an input
# is NA.
work_share <- function(work_wbgt, rest_wbgt, work_rate, rest_rate, acclimatized) {
  n <- max(length(work_wbgt), length(rest_wbgt), length(work_rate),
           length(rest_rate), length(acclimatized))
  if (n == 0) return(numeric())
  args <- lapply(list(ew = work_wbgt, er = rest_wbgt, mw = work_rate,
                      mr = rest_rate, acc = acclimatized), recycle, n = n)
  g <- function(f, k) {
    limit_of(args$mr[k] + f * (args$mw[k] - args$mr[k]), args$acc[k]) -
      (args$er[k] + f * (args$ew[k] - args$er[k]))
  }
  share <- rep(NA_real_, n)
  known <- which(!is.na(args$ew) & !is.na(args$er))
  full <- g(1, known) >= 0
  share[known[full]] <- 1
  known <- known[!full]
  none <- g(0, known) < 0
  share[known[none]] <- 0
  k <- known[!none]
  lo <- rep(0, length(k))
  hi <- rep(1, length(k))
  repeat {
    mid <- (lo + hi) / 2
    open <- which(mid > lo & mid < hi)
    if (length(open) == 0) break
    inside <- g(mid[open], k[open]) >= 0
    lo[open[inside]] <- mid[open[inside]]
    hi[open[!inside]] <- mid[open[!inside]]
  }
  share[k] <- lo
  share
}

# The usual schedule (a row of `schedules`) that a share of the hour
# allows: the one with the most work whose share is at most it.
schedule_of <- function(share) {
  k <- length(schedules$work_share) - findInterval(share, rev(schedules$work_share)) + 1L
  schedules$schedule[k]
}

#' Work and rest in the heat
#'
#' The share of each hour that can be work at a metabolic rate, with rest
#' the rest of it, such that the hour's time-weighted effective WBGT stays
#' at or below the exposure limit ([exposure_limit()]) of the hour's
#' time-weighted metabolic rate: for a share f of work,
#' f · (WBGT + CAV) + (1 - f) · (rest WBGT + CAV) is at most the limit of
#' f · M(work) + (1 - f) · M(rest), with CAV the clothing adjustment value,
#' worn through work and rest. The share is solved exactly (the largest f
#' in double precision that complies), then given as whole minutes of work
#' per hour (rounded down) and as the usual schedule with the most work that
#' complies: `"continuous"`, `"45/15"`, `"30/30"`, `"15/45"` (minutes of work
#' and of rest), or `"none"` when not even 15 minutes of work per hour keep
#' within the limit (a share of 0 means that even rest exceeds it).
#'
#' Clothing adjustment values in °C-WBGT (ACGIH threshold values for heat
#' stress; NIOSH criteria document, 2016): work clothes and cloth coveralls
#' 0, SMS polypropylene coveralls 0.5, polyolefin coveralls 1, double-layer
#' woven clothing 3, limited-use vapour-barrier coveralls 11. For
#' vapour-barrier clothing the WBGT screening is a rough value only: the
#' standard practice is physiological monitoring of the workers.
#'
#' Each WBGT is that of one hour (average sub-hourly values over the hour
#' first). The limits assume healthy adults, acclimatised or not as said,
#' drinking enough water; this is screening guidance, not medical advice.
#'
#' @param wbgt WBGT values in `unit`, or a [wbgt()] result (its WBGT column
#'   in the unit it carries).
#' @param work The metabolic rate of the work, in W or by name (see
#'   [metabolic_rate()]).
#' @param rest The metabolic rate of the rest, in W or by name; 115 W
#'   (`"rest"`) by default.
#' @param acclimatized Are the workers acclimatised? (`FALSE`: the lower
#'   alert limit of workers who are not.)
#' @param clothing `"work clothes"`, `"cloth coveralls"`, `"sms coveralls"`,
#'   `"polyolefin coveralls"`, `"double-layer woven"`,
#'   `"vapour-barrier coveralls"`, or an adjustment in °C-WBGT (K).
#' @param rest_wbgt The WBGT (in the unit of `wbgt`) where the rest is
#'   taken; by default the same place as the work.
#' @param unit The unit of `wbgt` and `rest_wbgt`: `"C"` (the default), `"F"`
#'   or `"K"`, as in [heat_stress_category()].
#' @return A data frame with a row per WBGT: `effective_wbgt_c` (WBGT plus
#'   clothing, °C), `limit_c` (the limit of continuous work, °C),
#'   `margin_k` (the limit less the effective WBGT, K: negative where
#'   continuous work exceeds the limit), `work_share` (0 to 1),
#'   `work_minutes_per_hour` and `schedule`. `wbgt`, `work`, `rest`,
#'   `acclimatized`, `clothing` and `rest_wbgt` are recycled to a common
#'   length.
#' @seealso [heat_stress_guidance()] for the advice in words,
#'   [workable_share()] for grids.
#' @export
#' @examples
#' # acclimatised, moderate work: 45 min of work per hour at 29 °C
#' work_rest(29, "moderate")
#' work_rest(c(26, 28, 30, 32), "heavy", clothing = "double-layer woven")
#' # rest taken in the shade, 4 °C cooler
#' work_rest(32, 300, rest_wbgt = 28)
work_rest <- function(wbgt, work, rest = "rest", acclimatized = TRUE,
                      clothing = "work clothes", rest_wbgt = NULL, unit = "C") {
  call <- sys.call()
  w <- read_wbgt(wbgt, unit, !missing(unit), call)
  work_rest_frame(w, resolve_rate(work, "work", call), resolve_rate(rest, "rest", call),
                  check_flag(acclimatized, "acclimatized", call),
                  clothing_value(clothing, clothing_adjustments, call),
                  rest_wbgt, call)
}

# The data frame of work_rest() for the WBGT `w` of read_wbgt(), the rates
# (W), acclimatisation and clothing adjustment (K); `rest_wbgt` in the unit
# of `w`, NULL for the same place.
work_rest_frame <- function(w, work, rest, acclimatized, cav, rest_wbgt, call) {
  rest_values <- if (is.null(rest_wbgt)) w$values else
    check_numeric(rest_wbgt, "rest_wbgt", call)
  n <- common_length(c(wbgt = length(w$values), work = length(work), rest = length(rest),
                       acclimatized = length(acclimatized), clothing = length(cav),
                       rest_wbgt = length(rest_values)), call)
  to_c <- function(v) recycle(to_model_unit(v, w$unit, "temperature"), n) + recycle(cav, n)
  effective <- to_c(w$values)
  share <- work_share(effective, to_c(rest_values), recycle(work, n), recycle(rest, n),
                      recycle(acclimatized, n))
  limit <- recycle(limit_of(work, acclimatized), n)
  data.frame(effective_wbgt_c = effective, limit_c = limit,
             margin_k = limit - effective, work_share = share,
             work_minutes_per_hour = floor(60 * share),
             schedule = schedule_of(share), stringsAsFactors = FALSE)
}
