# plot() of heat_stress_guidance(): the WBGT, the effective WBGT and the
# limit over time, with the hours in which the work exceeds its limit
# shaded by the share of the hour that must be rest.

#' Plot heat-stress guidance over time
#'
#' Draws the WBGT and the effective WBGT (with the clothing adjustment) of a
#' [heat_stress_guidance()] result over time, the limit of continuous work
#' as a dashed line, and shades the hours in which the chosen work exceeds
#' its limit: the darker, the more of the hour must be rest (no shade for
#' continuous work, the darkest for no work). Each row is taken as the
#' hour ending at its time. Curves break at gaps in time and at rows
#' without a WBGT, as in [plot.tarnu_wbgt()]; with several sites every site
#' has a curve and the hours of any site are shaded.
#'
#' @param x A result of [heat_stress_guidance()].
#' @param time Times of the rows; by default the `time` column of `x` (the
#'   row numbers when there is none).
#' @param main Title; by default the work, acclimatisation and clothing.
#' @param xlab,ylab Axis labels.
#' @param ylim Range of the temperature axis (°C).
#' @param ... Graphical parameters set with [graphics::par()] while drawing.
#' @return `x`, invisibly.
#' @export
#' @examples
#' w <- wbgt(as.POSIXct("2024-07-15 01:00", tz = "America/New_York") + 3600 * 0:23,
#'           latitude = 36.1, longitude = -79.95,
#'           solar = pmax(0, 900 * sin(pi * (0:23 - 6) / 14)),
#'           air_temperature = 27 + 7 * sin(pi * (0:23 - 9) / 14),
#'           relative_humidity = 60, wind_speed = 2, wind_height = 10,
#'           averaging_minutes = 60)
#' plot(heat_stress_guidance(w, "heavy", clothing = "double-layer woven"))
plot.tarnu_guidance <- function(x, time = NULL, main = NULL, xlab = NULL,
                                ylab = "WBGT (\u00b0C)", ylim = NULL, ...) {
  if (!is_guidance(x)) return(graphics::plot(as.data.frame(unclass(x)), ...))
  p <- guidance_plot_data(x, time, sys.call())
  if (is.null(main)) main <- attr(x, "advice")$who
  if (is.null(xlab)) xlab <- p$time_label
  if (is.null(ylim)) ylim <- p$ylim
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  graphics::par(mar = c(6.5, 4.5, 2.5, 1))
  graphics::par(...)
  graphics::plot.new()
  graphics::plot.window(p$xlim, ylim)
  usr <- graphics::par("usr")
  shade <- p$shade
  if (nrow(shade) > 0) {
    graphics::rect(shade$from, usr[3], shade$to, usr[4], border = NA,
                   col = shade_colour(shade$rest))
  }
  ticks <- if (p$is_time) graphics::axis.POSIXct(1, .POSIXct(p$xlim, p$tz)) else
    graphics::axis(1)
  graphics::abline(v = ticks, h = graphics::axTicks(2), col = "grey85", lwd = 0.8)
  graphics::axis(2, las = 1)
  for (curve in guidance_curves$name) {
    style <- guidance_curves[guidance_curves$name == curve, ]
    for (part in split(p$lines, p$lines$site)) {
      graphics::lines(part$time, part[[curve]], col = style$colour, lwd = style$width,
                      lty = style$type)
    }
  }
  graphics::box()
  graphics::title(main = main)
  graphics::title(xlab = xlab, line = 2.5)
  graphics::title(ylab = ylab, line = 3)
  # the legend in one row at the foot of the figure, below the axis title
  labels <- c(guidance_curves$label, "work limited (darker: more rest)")
  graphics::legend(mean(usr[1:2]), graphics::grconvertY(0, "ndc"), xjust = 0.5, yjust = 0,
                   xpd = NA, horiz = TRUE, bty = "n", legend = labels,
                   text.width = graphics::strwidth(labels, cex = 0.85),
                   col = c(guidance_curves$colour, NA),
                   lwd = c(guidance_curves$width, NA), lty = c(guidance_curves$type, NA),
                   fill = c(NA, NA, NA, shade_colour(0.5)),
                   border = c(NA, NA, NA, "grey50"), cex = 0.85)
  invisible(x)
}

# The shade of hours with a share `rest` of rest.
shade_colour <- function(rest) {
  grDevices::rgb(232, 50, 45, alpha = round(255 * (0.1 + 0.5 * rest)), maxColorValue = 255)
}

# The curves of the guidance plot and how they are drawn.
guidance_curves <- data.frame(
  name = c("wbgt_c", "effective_wbgt_c", "limit_c"),
  label = c("WBGT", "effective WBGT", "limit of continuous work"),
  colour = c("black", "#C0392B", "grey30"),
  width = c(1.5, 2.2, 1.5),
  type = c(1, 1, 2),
  stringsAsFactors = FALSE
)

# What plot.tarnu_guidance() draws: the curves laid out along the rows of
# every site in time order (NA where a line breaks, see trace_rows()), the
# shaded hours (from, to, and `rest`, the share of the hour that is rest),
# the ranges of the axes and the time axis' label.
guidance_plot_data <- function(x, time, call) {
  if (is.null(time)) time <- x$time
  by_row <- is.null(time)
  if (by_row) time <- seq_len(nrow(x))
  if (length(time) != nrow(x)) {
    abort("`time` must have one value per row of `x`.", call, argument = "time")
  }
  is_time <- inherits(time, "POSIXt")
  tz <- if (is_time) attr(as.POSIXct(time), "tzone") else NULL
  time <- as.numeric(if (is_time) as.POSIXct(time) else time)
  keep <- is.finite(time)
  sites <- plot_sites(x)
  trace <- trace_rows(sites$index[keep], time[keep])
  lines <- data.frame(site = trace$site, time = trace$time)
  for (curve in guidance_curves$name) {
    y <- rep(NA_real_, length(trace$time))
    y[trace$at] <- x[[curve]][keep][trace$order]
    lines[[curve]] <- y
  }
  step <- if (is.na(trace$step)) (if (is_time) 3600 else 1) else trace$step
  limited <- keep & !is.na(x$schedule) & x$schedule != "continuous"
  shade <- data.frame(from = time[limited] - step, to = time[limited],
                      rest = 1 - schedule_minutes(x$schedule[limited]) / 60)
  values <- unlist(lines[guidance_curves$name])
  values <- values[is.finite(values)]
  list(lines = lines, shade = shade, is_time = is_time, tz = tz,
       xlim = span_range(c(time[keep], time[limited] - step), trace$step, is_time),
       ylim = widen_range(values, "c"),
       time_label = if (by_row) "Row" else if (!is_time) "" else time_label(time[keep], tz))
}
