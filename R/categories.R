# The heat-stress schemes: category labels from the lowest up, the lower
# bound of every category but the first in the unit the guidance states
# them in (`unit`, "F" or "C"), the colours the plot shades them with and
# the title of its legend.
heat_stress_schemes <- list(
  nws = list(
    labels = c("low", "moderate", "high", "very high", "extreme"),
    lower = c(80, 85, 88, 90), unit = "F",
    colours = c("#FFFFFF", "#FFE45C", "#FFA033", "#E8322D", "#7A1E8C"),
    title = "NWS WBGT risk"
  ),
  military = list(
    labels = c("none", "category 1", "category 2", "category 3",
               "category 4", "category 5"),
    lower = c(78, 82, 85, 88, 90), unit = "F",
    colours = c("#FFFFFF", "#BDBDBD", "#4CAF50", "#FFE45C", "#E8322D",
                "#202020"),
    title = "Heat category"
  ),
  navy = list(
    labels = c("white", "green", "yellow", "red", "black"),
    lower = c(80, 85, 88, 90), unit = "F",
    colours = c("#FFFFFF", "#4CAF50", "#FFE45C", "#E8322D", "#202020"),
    title = "Flag condition"
  ),
  jsa = list(
    labels = c("almost safe", "caution", "warning", "heavy exercise prohibited",
               "exercise prohibited"),
    lower = c(21, 25, 28, 31), unit = "C",
    colours = c("#FFFFFF", "#7FC8F8", "#FFE45C", "#FFA033", "#E8322D"),
    title = "JSA sport guidance"
  )
)

# The WBGT values (°C) a category is given for. The highest WBGT measured in
# the field lie below 40 °C; the model reaches about 55 °C with the hottest
# air on record (56.7 °C), a dew point at its record (35 °C), full sun and
# calm air, and stays below 60 °C for every input the plausibility rules
# let through. At the cold end, the air on record goes down to -89.2 °C
# (Vostok), and the WBGT lies at most a few kelvin below the air. Values
# beyond these are no WBGT in the stated unit, and get no category.
wbgt_reach_c <- c(-100, 60)

# The lower bounds of the categories of scheme `s` but the first, in `unit`
# ("C", "F" or "K"): as the scheme states them in its own unit, else
# converted as thresholds are (see unit_kinds: (F - 32) * 5 / 9 and
# C * 9 / 5 + 32, both exact for the bounds of whole degrees and tenths the
# schemes state).
scheme_lower_bounds <- function(s, unit) {
  if (unit == s$unit) return(s$lower)
  celsius_to(to_model_unit(s$lower, s$unit, "temperature"), unit, bound = TRUE)
}

match_scheme <- function(scheme, call) {
  heat_stress_schemes[[check_choice(scheme, names(heat_stress_schemes),
                                    "scheme", call)]]
}

#' Heat-stress categories of WBGT values
#'
#' Classifies wet-bulb globe temperatures into the categories of an
#' operational heat-stress guidance. Each guidance gives its thresholds in
#' a unit of its own (°F for the US schemes, °C for the Japanese one);
#' values in that unit are compared with them as they are, values in
#' another unit with the thresholds converted as `(F - 32) * 5 / 9` or
#' `C * 9 / 5 + 32` in double precision (and kelvin with 273.15 added to
#' the °C). A value exactly at a threshold belongs to the higher category.
#'
#' The schemes, with their lower bounds:
#' \describe{
#'   \item{`"nws"`}{US National Weather Service WBGT guidance (the risk
#'     levels of its WBGT forecasts): low (below 80, no action needed),
#'     moderate (80), high (85), very high (88), extreme (90), in °F.}
#'   \item{`"military"`}{US Army and Air Force heat categories (TB MED 507 /
#'     AFPAM 48-151): none (below 78), category 1 (78), category 2 (82),
#'     category 3 (85), category 4 (88), category 5 (90), in °F; see
#'     [heat_stress_guidance()] for its work/rest and water table.}
#'   \item{`"navy"`}{US Navy and Marine Corps flag conditions (MCO 6200.1E /
#'     OPNAVINST 5100.23): white (below 80), green (80), yellow (85), red
#'     (88), black (90), in °F.}
#'   \item{`"jsa"`}{Japan Sports Association guidance for sport in the
#'     heat, in °C: almost safe (below 21), caution (21), warning (25),
#'     heavy exercise prohibited (28), exercise prohibited (31).}
#' }
#' Each guidance attaches work/rest and water-intake advice to its
#' categories; [heat_stress_guidance()] gives that of the military table and
#' of the NIOSH exposure limits.
#'
#' @param wbgt WBGT values: a numeric vector in the unit `unit`, or a
#'   [wbgt()] result, whose WBGT column is used in the unit it carries.
#' @param scheme `"nws"`, `"military"`, `"navy"` or `"jsa"`.
#' @param unit The unit of `wbgt`: `"C"` (the default), `"F"` or `"K"`
#'   (also `"degC"`, `"celsius"`, ...). A numeric vector given without a
#'   unit whose values look like °F or kelvin (more than a tenth of them
#'   above 45, a WBGT no climate reaches in °C) gives a warning of class
#'   `tarnu_warning_units`. A result carries its unit, and a different
#'   `unit` is an error.
#' @return An ordered factor of the length of `wbgt`, with the scheme's
#'   categories as levels from the lowest up; `NA` where `wbgt` is `NA`,
#'   and, with a warning of class `tarnu_warning_units`, where it lies
#'   outside -100 to 60 °C (in its unit), which no WBGT reaches: the
#'   highest WBGT measured lie below 40 °C, the model gives at most about
#'   55 °C for the hottest air on record (56.7 °C) with a dew point at its
#'   record (35 °C), full sun and calm air, and the coldest air on record is
#'   -89.2 °C. So 78 given as °C (78 °F meant) is `NA`, never "extreme".
#' @seealso [heat_stress_thresholds()] for the thresholds as a table.
#' @export
#' @examples
#' heat_stress_category(c(20, 26.7, 29, 31.1, 32.2, NA))
#' heat_stress_category(c(20, 26.7, 29, 31.1, 32.2), scheme = "military")
#' heat_stress_category(c(20, 26.7, 29, 31.1, 32.2), scheme = "navy")
#' heat_stress_category(c(68, 80, 84.2, 88, 90), unit = "F")
#' heat_stress_category(c(20, 21, 26, 30.9, 31), scheme = "jsa")
#'
#' # exactly 80 °F is in the higher category
#' heat_stress_category((80 - 32) * 5 / 9)
heat_stress_category <- function(wbgt, scheme = c("nws", "military", "navy", "jsa"),
                                 unit = "C") {
  call <- sys.call()
  if (missing(scheme)) scheme <- "nws"
  s <- match_scheme(scheme, call)
  w <- read_wbgt(wbgt, unit, !missing(unit), call)
  index <- findInterval(w$values, scheme_lower_bounds(s, w$unit)) + 1L
  index[is.na(w$values)] <- NA_integer_
  structure(index, levels = s$labels, class = c("ordered", "factor"))
}

# The WBGT values of `wbgt` (numbers in `unit`, or a wbgt() result in the
# unit it carries) and their unit: list(values, unit), unit one of "C", "F"
# and "K". `unit_given` says whether the caller set `unit`; numbers given
# without one that look like °F or kelvin give a warning. Values outside
# wbgt_reach_c (in their unit), which no WBGT reaches, are NA, with a
# warning.
read_wbgt <- function(wbgt, unit, unit_given, call, name = "wbgt") {
  unit <- check_unit(unit, "temperature", "unit", call)
  from_result <- inherits(wbgt, "tarnu_wbgt")
  if (from_result) {
    carried <- result_unit(wbgt)
    if (is.null(carried)) {
      abort(sprintf("`%s` is a result without its WBGT column.", name), call,
            argument = name)
    }
    if (unit_given && unit_suffix(unit) != carried) {
      abort(sprintf("`unit` is \"%s\", but the result `%s` is in %s.", unit, name,
                    temperature_suffixes[[carried]]), call, argument = "unit")
    }
    unit <- suffix_unit(carried)
    values <- wbgt[[result_column(wbgt, "wbgt")]]
  } else {
    values <- check_numeric(wbgt, name, call)
  }
  reach <- celsius_to(wbgt_reach_c, unit)
  outside <- !is.na(values) & (values < reach[1] | values > reach[2])
  beyond <- sum(outside)
  warned <- !unit_given && !from_result && warn_category_unit(values, call, beyond, name)
  if (beyond > 0 && !warned) {
    warn(sprintf("`%s` has %s outside %s to %s %s, which no WBGT reaches: %s.", name,
                 count_of(beyond, "value"), format(reach[1]), format(reach[2]),
                 unit_label(unit, "temperature"), ngettext(beyond, "it is NA", "they are NA")),
         call, "tarnu_warning_units", input = name, unit = NA_character_, fix = NA_character_)
  }
  values[outside] <- NA
  list(values = values, unit = unit)
}

# WBGT in °C stays below about 40 everywhere on earth; values of which more
# than a tenth lie above 45 are °F (or kelvin) given without a unit. Warns
# so, saying that the `beyond` values no WBGT reaches are NA; returns
# whether it warned.
warn_category_unit <- function(wbgt, call, beyond, name = "wbgt") {
  values <- wbgt[!is.na(wbgt)]
  high <- sum(values > 45)
  if (high == 0 || high <= length(values) / 10) return(FALSE)
  guess <- if (stats::median(values) > 200) "K" else "F"
  fix <- sprintf("set `unit = \"%s\"`", guess)
  nas <- if (beyond == 0) "" else {
    sprintf(" The %s outside %s to %s \u00b0C, which no WBGT reaches, %s NA.",
            count_of(beyond, "value"), format(wbgt_reach_c[1]), format(wbgt_reach_c[2]),
            ngettext(beyond, "is", "are"))
  }
  warn(sprintf(paste0("`%s` has %s above 45 (up to %s), too hot for a WBGT ",
                      "in \u00b0C: %s.%s"),
               name, count_of(high, "value"), format(max(values)),
               unit_advice(guess, unit_label(guess, "temperature"), fix), nas),
       call, "tarnu_warning_units", input = name, unit = guess, fix = fix)
  TRUE
}

#' Thresholds of the heat-stress categories
#'
#' The categories of [heat_stress_category()] with their lower bounds in
#' °F and in °C, one of them as the guidance gives it and the other
#' converted as the categories convert it.
#'
#' @param scheme One or more of `"nws"`, `"military"`, `"navy"` and
#'   `"jsa"`; all by default.
#' @return A data frame with the columns `scheme`, `category`, `lower_f`
#'   and `lower_c` (`-Inf` for the lowest category), one row per category.
#' @export
#' @examples
#' heat_stress_thresholds("nws")
heat_stress_thresholds <- function(scheme = names(heat_stress_schemes)) {
  call <- sys.call()
  rows <- lapply(scheme, function(name) {
    s <- match_scheme(name, call)
    data.frame(scheme = name, category = s$labels,
               lower_f = c(-Inf, scheme_lower_bounds(s, "F")),
               lower_c = c(-Inf, scheme_lower_bounds(s, "C")))
  })
  do.call(rbind, rows)
}
