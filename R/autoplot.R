#' Plot WBGT results with ggplot2
#'
#' The picture of [plot.tarnu_wbgt()] as a ggplot: the WBGT and the natural
#' wet-bulb temperature on the shaded heat-stress categories in the upper
#' panel, the globe and the air temperature in the lower one, a second
#' temperature scale on the right, one colour per site when there are
#' several, lines broken at gaps in time and at missing values, single values
#' as points, and the legend below the panels. The method is registered when
#' ggplot2 is installed; call it as `ggplot2::autoplot(x)`.
#'
#' @param object A result of [wbgt()] or [wbgt_table()].
#' @param ... Not used.
#' @inheritParams plot.tarnu_wbgt
#' @return A ggplot object.
#' @seealso [plot.tarnu_wbgt()] for the rules the curves follow.
#' @exportS3Method ggplot2::autoplot
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   w <- wbgt(as.POSIXct("1989-06-25 01:00", tz = "Etc/GMT+5") + 3600 * 0:23,
#'             latitude = 36.1, longitude = -79.95,
#'             solar = c(rep(0, 5), 50, 200, 400, 600, 750, 850, 900, 900,
#'                       850, 750, 600, 400, 200, 50, rep(0, 5)),
#'             air_temperature = 24 + 8 * sin(pi * (0:23 - 8) / 16),
#'             relative_humidity = 60, wind_speed = 2, wind_height = 2,
#'             averaging_minutes = 60)
#'   ggplot2::autoplot(w)
#' }
autoplot.tarnu_wbgt <- function(object, scheme = "nws", time = NULL,
                                globe = TRUE,
                                main = "Wet-bulb globe temperature",
                                xlab = NULL, ...) {
  call <- sys.call()
  if (!is_intact(object)) {
    abort("`object` lacks result columns that the plot needs.", call)
  }
  p <- plot_data(object, scheme, time, globe, call)
  panels <- unique(p$curves$panel)
  panel_names <- p$panel_labels[panels]
  several <- length(p$sites) > 1

  # one group per unbroken run of a curve
  d <- p$lines
  m <- nrow(d)
  starts <- !is.na(d$value) & !c(FALSE, !is.na(d$value[-m]) &
                                   d$curve[-1] == d$curve[-m])
  d$run <- cumsum(starts)
  d <- d[!is.na(d$value), ]
  d$time <- if (p$is_time) .POSIXct(d$time, p$tz) else d$time
  d$panel <- factor(panel_names[p$curves$panel[d$curve]], panel_names)
  d$curve_label <- factor(p$curves$label[d$curve], p$curves$label)
  d$site_label <- factor(p$sites[d$site], p$sites)

  colour <- if (several) "site_label" else "curve_label"
  colours <- if (several) site_colours(length(p$sites)) else
    stats::setNames(p$curves$colour, p$curves$label)
  widths <- stats::setNames(p$curves$width / 2.5, p$curves$label)
  types <- stats::setNames(c("solid", "dashed", "dotted")[match(p$curves$type, c(1, 2, 3))],
                           p$curves$label)

  g <- ggplot2::ggplot(d, ggplot2::aes(x = .data$time, y = .data$value))
  bands <- visible_bands(p$bands, p$ylim$wbgt)
  if (!is.null(bands)) {
    bands$panel <- factor(panel_names[1], panel_names)
    bands$label <- factor(bands$label, bands$label)
    edges <- c(-Inf, Inf)
    if (p$is_time) edges <- .POSIXct(edges, p$tz)
    bands$left <- edges[1]
    bands$right <- edges[2]
    g <- g + ggplot2::geom_rect(
      data = bands, inherit.aes = FALSE,
      ggplot2::aes(xmin = .data$left, xmax = .data$right, ymin = .data$lower,
                   ymax = .data$upper, fill = .data$label)) +
      ggplot2::scale_fill_manual(values = stats::setNames(bands$colour, bands$label),
                                 name = bands$title[1], drop = FALSE)
  }
  g <- g +
    ggplot2::geom_line(data = d[!d$single, ], ggplot2::aes(group = .data$run,
                                    colour = .data[[colour]],
                                    linetype = .data$curve_label,
                                    linewidth = .data$curve_label)) +
    ggplot2::geom_point(data = d[d$single, ], size = 1.2, show.legend = FALSE,
                        ggplot2::aes(colour = .data[[colour]])) +
    ggplot2::scale_colour_manual(values = colours, name = NULL) +
    ggplot2::scale_linetype_manual(values = types, name = NULL) +
    ggplot2::scale_linewidth_manual(values = widths, name = NULL) +
    ggplot2::scale_y_continuous(sec.axis = ggplot2::sec_axis(
      p$second$of, name = p$second$symbol)) +
    ggplot2::facet_grid(ggplot2::vars(.data$panel), scales = "free_y",
                        switch = "y") +
    ggplot2::guides(
      colour = ggplot2::guide_legend(order = 1),
      linetype = ggplot2::guide_legend(order = 1 + several),
      linewidth = ggplot2::guide_legend(order = 1 + several),
      fill = ggplot2::guide_legend(order = 3)) +
    ggplot2::labs(title = main, x = if (is.null(xlab)) p$time_label else xlab,
                  y = NULL) +
    ggplot2::theme_bw() +
    ggplot2::theme(legend.position = "bottom", legend.box = "vertical",
                   strip.placement = "outside",
                   axis.title.y.right = ggplot2::element_text(angle = 0, vjust = 0.5),
                   strip.background = ggplot2::element_blank(),
                   panel.grid.minor = ggplot2::element_blank())
  g
}

# ggplot2's pronoun for the columns of the plotted data
utils::globalVariables(".data")
