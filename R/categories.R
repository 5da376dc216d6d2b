# The heat-stress schemes: category labels from the lowest up, the lower
# bound of every category but the first in degrees Fahrenheit, and the
# colours the plot shades them with.
heat_stress_schemes <- list(
  nws = list(
    labels = c("low", "moderate", "high", "very high", "extreme"),
    lower_f = c(80, 85, 88, 90),
    colours = c("#FFFFFF", "#FFE45C", "#FFA033", "#E8322D", "#7A1E8C")
  ),
  military = list(
    labels = c("none", "category 1", "category 2", "category 3",
               "category 4", "category 5"),
    lower_f = c(78, 82, 85, 88, 90),
    colours = c("#FFFFFF", "#BDBDBD", "#4CAF50", "#FFE45C", "#E8322D",
                "#202020")
  ),
  navy = list(
    labels = c("white", "green", "yellow", "red", "black"),
    lower_f = c(80, 85, 88, 90),
    colours = c("#FFFFFF", "#4CAF50", "#FFE45C", "#E8322D", "#202020")
  )
)

fahrenheit_to_celsius <- function(f) (f - 32) * 5 / 9

match_scheme <- function(scheme, call) {
  heat_stress_schemes[[check_choice(scheme, names(heat_stress_schemes),
                                    "scheme", call)]]
}

#' Heat-stress categories of WBGT values
#'
#' Classifies wet-bulb globe temperatures into the categories of an
#' operational heat-stress guidance. The guidance gives its thresholds in
#' °F; they are converted to °C exactly as `(F - 32) * 5 / 9` in double
#' precision. A value exactly at a threshold belongs to the higher category.
#'
#' The schemes, with their lower bounds in °F:
#' \describe{
#'   \item{`"nws"`}{US National Weather Service WBGT guidance (the risk
#'     levels of its WBGT forecasts): low (below 80, no action needed),
#'     moderate (80), high (85), very high (88), extreme (90).}
#'   \item{`"military"`}{US Army and Air Force heat categories (TB MED 507 /
#'     AFPAM 48-151): none (below 78), category 1 (78), category 2 (82),
#'     category 3 (85), category 4 (88), category 5 (90).}
#'   \item{`"navy"`}{US Navy and Marine Corps flag conditions (MCO 6200.1E /
#'     OPNAVINST 5100.23): white (below 80), green (80), yellow (85), red
#'     (88), black (90).}
#' }
#' Each guidance attaches work/rest and water-intake advice to its
#' categories; see the documents themselves for it.
#'
#' @param wbgt_c WBGT values, °C: a numeric vector, or a [wbgt()] result
#'   (whose `wbgt_c` column is used).
#' @param scheme `"nws"`, `"military"` or `"navy"`.
#' @return An ordered factor of the length of `wbgt_c`, with the scheme's
#'   categories as levels from the lowest up; `NA` where `wbgt_c` is `NA`.
#' @seealso [heat_stress_thresholds()] for the thresholds as a table.
#' @export
#' @examples
#' heat_stress_category(c(20, 26.7, 29, 31.1, 32.2, NA))
#' heat_stress_category(c(20, 26.7, 29, 31.1, 32.2), scheme = "military")
#' heat_stress_category(c(20, 26.7, 29, 31.1, 32.2), scheme = "navy")
#'
#' # exactly 80 °F is in the higher category
#' heat_stress_category((80 - 32) * 5 / 9)
heat_stress_category <- function(wbgt_c, scheme = c("nws", "military", "navy")) {
  call <- sys.call()
  if (missing(scheme)) scheme <- "nws"
  s <- match_scheme(scheme, call)
  if (inherits(wbgt_c, "tarnu_wbgt")) wbgt_c <- wbgt_c[["wbgt_c"]]
  wbgt_c <- check_numeric(wbgt_c, "wbgt_c", call)
  index <- findInterval(wbgt_c, fahrenheit_to_celsius(s$lower_f)) + 1L
  index[is.na(wbgt_c)] <- NA_integer_
  structure(index, levels = s$labels, class = c("ordered", "factor"))
}

#' Thresholds of the heat-stress categories
#'
#' The categories of [heat_stress_category()] with their lower bounds, in
#' °F as the guidance gives them and in °C as the package uses them.
#'
#' @param scheme One or more of `"nws"`, `"military"` and `"navy"`; all by
#'   default.
#' @return A data frame with the columns `scheme`, `category`, `lower_f`
#'   and `lower_c` (`-Inf` for the lowest category), one row per category.
#' @export
#' @examples
#' heat_stress_thresholds("nws")
heat_stress_thresholds <- function(scheme = c("nws", "military", "navy")) {
  call <- sys.call()
  rows <- lapply(scheme, function(name) {
    s <- match_scheme(name, call)
    lower_f <- c(-Inf, s$lower_f)
    data.frame(scheme = name, category = s$labels, lower_f = lower_f,
               lower_c = fahrenheit_to_celsius(lower_f))
  })
  do.call(rbind, rows)
}
