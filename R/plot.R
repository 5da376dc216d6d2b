#' Plot WBGT results over time
#'
#' Draws the WBGT and the natural wet-bulb temperature over time on the
#' shaded bands of the heat-stress categories, and below them, on a panel of
#' their own, the black-globe and the air temperature. The right axes give
#' the temperatures in a second unit (°F beside °C, °C beside °F and K).
#' Base graphics; see [autoplot.tarnu_wbgt()] for the same picture with
#' ggplot2.
#'
#' Each site is a curve of its own colour. Sites are told apart by the
#' `latitude` and `longitude` columns (present when the site varies), and by
#' `id` when ids repeat (station codes); ids that are all distinct (row
#' numbers, say) are keys of the rows, not sites. Rows of one site that
#' share a time (the hour repeated when clocks go back) are drawn in turn.
#' The legend names up to eight sites; more are counted there, each still
#' in a colour of its own.
#' Curves break at rows without a result and at gaps in time, that is steps
#' longer than one and a half times the typical step (the median step
#' between the rows of a site); a value with no neighbour on either side is
#' drawn as a point. The upper panel is scaled to the WBGT and the natural
#' wet bulb only, so that the globe temperature, often far higher in
#' sunshine, does not flatten the curves that the categories refer to. The
#' legend sits below the panels, outside the data.
#'
#' Any row subset of a result can be plotted, with `[` or dplyr verbs; a
#' result that lost columns the plot needs is plotted as a data frame.
#'
#' @param x A result of [wbgt()] or [wbgt_table()].
#' @param scheme Heat-stress scheme whose categories are shaded, see
#'   [heat_stress_category()]; `NULL` for no bands.
#' @param time Times of the rows; by default the `time` column of `x` (the
#'   row numbers when there is none).
#' @param globe Draw the panel of the globe and air temperature?
#' @param legend Draw the legend below the panels? `FALSE` (or `NULL`) for
#'   none.
#' @param main Title.
#' @param xlab Label of the time axis; by default "Time" with the time
#'   zone.
#' @param ylab Labels of the temperature axes of the two panels (recycled).
#' @param xlim Range of the time axis.
#' @param ylim Range of the temperature axis of the upper panel, in the
#'   unit of the result; by default that of the WBGT and the natural wet
#'   bulb.
#' @param ... Graphical parameters set with [graphics::par()] while
#'   drawing, such as `cex.main` or `cex.axis`.
#' @return `x`, invisibly.
#' @seealso [autoplot.tarnu_wbgt()]
#' @export
#' @examples
#' w <- wbgt(as.POSIXct("1989-06-25 01:00", tz = "Etc/GMT+5") + 3600 * 0:23,
#'           latitude = 36.1, longitude = -79.95,
#'           solar = c(rep(0, 5), 50, 200, 400, 600, 750, 850, 900, 900,
#'                     850, 750, 600, 400, 200, 50, rep(0, 5)),
#'           air_temperature = 24 + 8 * sin(pi * (0:23 - 8) / 16),
#'           relative_humidity = 60, wind_speed = 2, wind_height = 2,
#'           averaging_minutes = 60)
#' plot(w)
#'
#' # the afternoon only, military heat categories, no globe panel
#' plot(w[12:18, ], scheme = "military", globe = FALSE)
plot.tarnu_wbgt <- function(x, scheme = "nws", time = NULL, globe = TRUE,
                            legend = TRUE,
                            main = "Wet-bulb globe temperature", xlab = NULL,
                            ylab = NULL, xlim = NULL, ylim = NULL, ...) {
  if (!is_intact(x)) return(graphics::plot(as.data.frame(x), ...))
  p <- plot_data(x, scheme, time, globe, sys.call())
  panels <- unique(p$curves$panel)
  if (is.null(ylab)) ylab <- p$panel_labels[panels]
  ylab <- rep_len(ylab, length(panels))
  if (is.null(xlab)) xlab <- p$time_label
  xlim <- if (is.null(xlim)) p$xlim else as.numeric(xlim)
  if (!is.null(ylim)) p$ylim[["wbgt"]] <- ylim
  cex <- list(...)$cex
  if (is.null(cex)) cex <- graphics::par("cex")
  entries <- if (!is.null(legend) && !isFALSE(legend)) legend_entries(p, cex)

  heights <- c(wbgt = 2.2, globe = 1.4)[panels]
  if (!is.null(entries)) heights <- c(heights, entries$height)
  old <- graphics::par(no.readonly = TRUE)
  on.exit({
    graphics::layout(1)
    graphics::par(old)
  })
  graphics::layout(matrix(seq_along(heights)), heights = heights)
  # layout() shrinks the text of three or more panels; keep the size
  graphics::par(cex = cex)
  graphics::par(...)
  for (k in seq_along(panels)) {
    last <- k == length(panels)
    graphics::par(mar = c(if (last) 4 else 0.6, 4.5,
                          if (k == 1 && nzchar(main)) 2.5 else 0.6, 5))
    draw_panel(p, panels[k], xlim, ylab[k], time_labels = last)
    if (k == 1) graphics::title(main = main)
    if (last) graphics::title(xlab = xlab, line = 2.5)
  }
  if (!is.null(entries)) draw_legend(entries)
  invisible(x)
}

# Everything both plot methods draw, in the unit of the result: the curves
# (one per site and quantity, NA where a line must break), the category
# bands, the sites, the ranges of the axes and the labels.
plot_data <- function(x, scheme, time, globe, call) {
  unit <- result_unit(x)
  if (is.null(time)) time <- x$time
  by_row <- is.null(time)
  if (by_row) time <- seq_len(nrow(x))
  if (length(time) != nrow(x)) {
    abort("`time` must have one value per row of `x`.", call)
  }
  is_time <- inherits(time, "POSIXt")
  tz <- if (is_time) attr(as.POSIXct(time), "tzone") else NULL
  time <- as.numeric(if (is_time) as.POSIXct(time) else time)
  sites <- plot_sites(x)
  curves <- plot_curves[plot_curves$panel == "wbgt" | isTRUE(globe), ]
  values <- lapply(curves$stem, function(stem) {
    v <- x[[result_column(x, stem)]]
    if (is.null(v)) rep(NA_real_, nrow(x)) else as.numeric(v)
  })

  keep <- is.finite(time)
  trace <- trace_rows(sites$index[keep], time[keep])
  lines <- do.call(rbind, lapply(seq_along(values), function(k) {
    y <- rep(NA_real_, length(trace$time))
    y[trace$at] <- values[[k]][keep][trace$order]
    y[!is.finite(y)] <- NA_real_
    data.frame(site = trace$site, curve = rep(k, length(y)), time = trace$time,
               value = y)
  }))
  # a value whose neighbours along its curve are both missing: a point
  ok <- !is.na(lines$value)
  m <- length(ok)
  same <- c(lines$curve[-1] == lines$curve[-m], FALSE)
  lines$single <- ok & !(c(FALSE, ok[-m] & same[-m])) & !(c(ok[-1], FALSE) & same)

  panel_range <- function(panel) {
    v <- lines$value[curves$panel[lines$curve] == panel]
    widen_range(v[is.finite(v)], unit)
  }
  list(
    unit = unit, symbol = temperature_suffixes[[unit]],
    second = second_scale(unit),
    is_time = is_time && any(keep), tz = tz, any_time = any(keep),
    time_label = if (by_row) "Row" else if (!is_time) "" else
      time_label(time[keep], tz),
    sites = sites$labels, curves = curves, lines = lines,
    xlim = span_range(time[keep], trace$step, is_time),
    ylim = c(wbgt = list(panel_range("wbgt")),
             if (isTRUE(globe)) list(globe = panel_range("globe"))),
    panel_labels = c(
      wbgt = sprintf("WBGT, natural wet bulb (%s)", temperature_suffixes[[unit]]),
      globe = sprintf("Globe, air (%s)", temperature_suffixes[[unit]])),
    bands = if (!is.null(scheme)) category_bands(scheme, unit, call)
  )
}

# The curves, the panel each is drawn in ("wbgt" above, "globe" below), and
# how: colours when there is one site (several sites take one colour each),
# widths and line types always.
plot_curves <- data.frame(
  stem = c("wbgt", "natural_wet_bulb", "globe_temperature", "air_temperature"),
  label = c("WBGT", "natural wet bulb", "globe", "air"),
  panel = c("wbgt", "wbgt", "globe", "globe"),
  colour = c("black", "#1F5FA8", "#C0392B", "#2E8B57"),
  width = c(2.2, 1.3, 1.3, 1.5),
  type = c(1, 2, 1, 3),
  stringsAsFactors = FALSE
)

# The site of every row (an index into `labels`). The site columns are
# present only when the site varies; `id` separates sites as well when its
# values repeat (station codes). Ids that are all distinct are row keys: as
# sites, each would be a single row, and a year of hourly rows a legend of
# 8760 entries.
plot_sites <- function(x) {
  n <- nrow(x)
  has_site <- !is.null(x$latitude) && !is.null(x$longitude)
  coords <- if (has_site) site_names(x$latitude, x$longitude) else rep("", n)
  key <- coords
  if (!is.null(x$id) && anyDuplicated(x$id) > 0) {
    key <- paste(key, x$id, sep = "\r")
    ids <- as.character(x$id)
    first <- !duplicated(key)
    # an id that names more than one site keeps its coordinates
    ambiguous <- ids %in% ids[first][duplicated(ids[first])]
    labels <- ifelse(ambiguous & has_site, paste0(ids, " (", coords, ")"), ids)
  } else {
    labels <- coords
  }
  unique_keys <- unique(key)
  index <- match(key, unique_keys)
  list(index = index, labels = labels[match(unique_keys, key)])
}

site_names <- function(latitude, longitude) {
  hemisphere <- function(v, pos, neg) {
    ifelse(is.na(v), "NA", paste0(as.character(round(abs(v), 4)),
                                  "\u00b0", ifelse(v < 0, neg, pos)))
  }
  paste(hemisphere(latitude, "N", "S"), hemisphere(longitude, "E", "W"))
}

# The rows of every site in time order, laid out along one vector with an
# empty slot before each new site and at each gap in time: `order` orders
# the rows, `at` gives the slot of each ordered row, `time` and `site` the
# time and site of every slot (NA time in the empty ones), `step` the
# typical step.
trace_rows <- function(site, time) {
  o <- order(site, time)
  site <- site[o]
  time <- time[o]
  n <- length(time)
  if (n == 0) {
    return(list(order = o, at = integer(), time = numeric(),
                site = integer(), step = NA_real_))
  }
  new_site <- c(TRUE, site[-1] != site[-n])
  step_to <- c(NA, diff(time))
  steps <- step_to[!new_site & step_to > 0]
  step <- if (length(steps) > 0) stats::median(steps) else NA_real_
  gap <- !new_site & !is.na(step) & step_to > 1.5 * step
  empty <- (new_site | gap) & seq_len(n) > 1
  at <- seq_len(n) + cumsum(empty)
  slots <- n + sum(empty)
  slot_time <- rep(NA_real_, slots)
  slot_time[at] <- time
  slot_site <- rep(NA_integer_, slots)
  slot_site[at] <- site
  slot_site[at[empty] - 1L] <- site[empty]
  list(order = o, at = at, time = slot_time, site = slot_site, step = step)
}

# A range for an axis: that of v, at least `minimum` wide.
widen_range <- function(v, unit, minimum = c(c = 2, f = 3.6, k = 2)[[unit]]) {
  if (length(v) == 0) {
    v <- switch(unit, c = c(0, 40), f = c(32, 104), k = c(273.15, 313.15))
  }
  r <- range(v)
  if (diff(r) < minimum) r <- mean(r) + c(-0.5, 0.5) * minimum
  r
}

# The range of the time axis; a single time is shown with one step (or an
# hour, or one row) on each side.
span_range <- function(time, step, is_time) {
  if (length(time) == 0) return(c(0, 1))
  r <- range(time)
  if (r[1] == r[2]) {
    half <- if (!is.na(step)) step else if (is_time) 3600 else 1
    r <- r + c(-1, 1) * half
  }
  r
}

time_label <- function(time, tz) {
  if (length(time) == 0) return("Time")
  zones <- unique(format(.POSIXct(range(time), tz), "%Z"))
  zones <- ifelse(grepl("^[-+]", zones), paste0("UTC", zones), zones)
  sprintf("Time (%s)", paste(zones, collapse = ", "))
}

# The second temperature scale of the right axis: `of` turns values of the
# result's unit into the second unit, `back` the reverse.
second_scale <- function(unit) {
  from <- suffix_unit(unit)
  to <- if (from == "C") "F" else "C"
  list(symbol = temperature_suffixes[[unit_suffix(to)]],
       of = function(v) celsius_to(to_model_unit(v, from, "temperature"), to),
       back = function(v) celsius_to(to_model_unit(v, to, "temperature"), from))
}

# The categories of a scheme as bands of the result's unit: lower and upper
# bounds (-Inf and Inf at the ends), label and colour. The lowest category
# (no heat stress) is left unshaded.
category_bands <- function(scheme, unit, call) {
  s <- match_scheme(scheme, call)
  bounds <- c(-Inf, scheme_lower_bounds(s, suffix_unit(unit)), Inf)
  k <- seq_along(s$labels)
  data.frame(lower = bounds[k], upper = bounds[k + 1], label = s$labels,
             colour = c(NA, grDevices::adjustcolor(s$colours[-1], alpha.f = 0.25)),
             title = s$title, stringsAsFactors = FALSE)
}

# The bands that overlap the range of the WBGT panel, cut to it (with the
# outer edges at -Inf and Inf), so that they never widen its scale.
visible_bands <- function(bands, range) {
  if (is.null(bands)) return(NULL)
  bands <- bands[!is.na(bands$colour) & bands$upper > range[1] &
                   bands$lower < range[2], ]
  if (nrow(bands) == 0) return(NULL)
  bands$lower[bands$lower <= range[1]] <- -Inf
  bands$upper[bands$upper >= range[2]] <- Inf
  bands
}

# The colours of n sites.
site_colours <- function(n) {
  okabe_ito <- c("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00",
                 "#56B4E9", "#000000", "#F0E442")
  if (n <= length(okabe_ito)) okabe_ito[seq_len(n)] else
    grDevices::hcl.colors(n, "Dark 3")
}

# The style of every curve of the plot: one colour per quantity for one
# site, one per site for several.
curve_styles <- function(p) {
  several <- length(p$sites) > 1
  colours <- if (several) site_colours(length(p$sites))
  function(site, curve) {
    list(col = if (several) colours[site] else p$curves$colour[curve],
         lwd = p$curves$width[curve], lty = p$curves$type[curve])
  }
}

draw_panel <- function(p, panel, xlim, ylab, time_labels) {
  ylim <- p$ylim[[panel]]
  graphics::plot.new()
  graphics::plot.window(xlim, ylim)
  usr <- graphics::par("usr")
  if (panel == "wbgt" && !is.null(p$bands)) {
    b <- p$bands
    lower <- pmax(b$lower, usr[3])
    upper <- pmin(b$upper, usr[4])
    show <- lower < upper & !is.na(b$colour)
    if (any(show)) graphics::rect(usr[1], lower[show], usr[2], upper[show], border = NA,
                   col = b$colour[show])
  }
  ticks <- if (!p$any_time) NULL else if (p$is_time) {
    graphics::axis.POSIXct(1, .POSIXct(xlim, p$tz), labels = time_labels)
  } else {
    graphics::axis(1, labels = time_labels)
  }
  graphics::abline(v = ticks, h = graphics::axTicks(2), col = "grey85",
                   lwd = 0.8)
  graphics::axis(2, las = 1)
  graphics::title(ylab = ylab, line = 3)
  second <- pretty(p$second$of(usr[3:4]))
  graphics::axis(4, at = p$second$back(second), labels = second, las = 1)
  graphics::mtext(p$second$symbol, side = 4, line = 3.5, cex = graphics::par("cex"))

  style <- curve_styles(p)
  lines <- p$lines[p$curves$panel[p$lines$curve] == panel, ]
  for (part in split(lines, list(lines$site, lines$curve), drop = TRUE)) {
    s <- style(part$site[1], part$curve[1])
    graphics::lines(part$time, part$value, col = s$col, lwd = s$lwd,
                    lty = s$lty)
    single <- part$single
    graphics::points(part$time[single], part$value[single], col = s$col,
                     pch = 19, cex = 0.4 + 0.25 * s$lwd)
  }
  if (all(is.na(lines$value))) {
    graphics::text(mean(usr[1:2]), mean(usr[3:4]), col = "grey40",
                   if (p$any_time) "no computed values" else "no rows to plot")
  }
  graphics::box()
}

# The most sites the legend names; more are counted.
legend_sites <- 8L

# The legend below the panels, laid out in inches: the curves (or the sites
# and the curves; more sites than legend_sites as their count), then the
# title and the boxes of the category bands seen, centred in as many rows
# as the width of the device needs. `height` is the height of the strip for
# layout().
legend_entries <- function(p, cex) {
  sites <- length(p$sites)
  several <- sites > 1
  named <- if (several && sites <= legend_sites) sites else 0L
  counted <- sites > legend_sites
  curves <- p$curves
  items <- data.frame(
    kind = c(rep("line", named), if (counted) "title", rep("line", nrow(curves))),
    label = c(p$sites[seq_len(named)],
              if (counted) paste0(count_of(sites, "site"), ", a colour each:"),
              curves$label),
    col = c(site_colours(sites)[seq_len(named)], if (counted) NA,
            if (several) rep("grey30", nrow(curves)) else curves$colour),
    lwd = c(rep(2, named), if (counted) 1, curves$width),
    lty = c(rep(1, named), if (counted) 1, curves$type),
    group = 1L, stringsAsFactors = FALSE
  )
  bands <- visible_bands(p$bands, p$ylim$wbgt)
  if (!is.null(bands)) {
    items <- rbind(items, data.frame(
      kind = c("title", rep("box", nrow(bands))),
      label = c(paste0(bands$title[1], ":"), bands$label),
      col = c(NA, bands$colour), lwd = 1, lty = 1, group = 2L,
      stringsAsFactors = FALSE))
  }
  char <- graphics::par("cin") * cex
  symbol <- c(line = 3, box = 1.2, title = 0)[items$kind] * char[1] * 0.6
  items$symbol <- symbol
  items$width <- graphics::strwidth(items$label, units = "inches", cex = cex) +
    symbol + ifelse(symbol > 0, 0.5, 0.3) * char[1] + 1.5 * char[1]
  # rows: a group of bands moves to a new row as a whole when it fits there
  room <- 0.95 * graphics::par("din")[1]
  row <- 1L
  used <- 0
  items$row <- 0L
  for (i in seq_len(nrow(items))) {
    group_width <- sum(items$width[items$group == items$group[i]])
    starts_group <- i == 1 || items$group[i - 1] != items$group[i]
    if (used > 0 && (used + items$width[i] > room ||
                     (starts_group && items$group[i] == 2L &&
                      used + group_width > room && group_width <= room))) {
      row <- row + 1L
      used <- 0
    }
    items$row[i] <- row
    items$x[i] <- used
    used <- used + items$width[i]
  }
  line_height <- 1.5 * char[2]
  list(items = items, cex = cex, line_height = line_height,
       height = graphics::lcm(2.54 * line_height * (row + 0.6)))
}

draw_legend <- function(entries) {
  graphics::par(mar = c(0, 0, 0, 0))
  graphics::plot.new()
  size <- graphics::par("pin")
  graphics::plot.window(c(0, size[1]), c(0, size[2]), xaxs = "i", yaxs = "i")
  items <- entries$items
  char <- graphics::par("cin") * entries$cex
  row_width <- tapply(items$x + items$width, items$row, max)
  left <- (size[1] - row_width[as.character(items$row)]) / 2 + items$x
  y <- size[2] - entries$line_height * (items$row - 0.2)
  for (i in seq_len(nrow(items))) {
    it <- items[i, ]
    if (it$kind == "line") {
      graphics::segments(left[i], y[i], left[i] + it$symbol, y[i],
                         col = it$col, lwd = it$lwd, lty = it$lty)
    } else if (it$kind == "box") {
      half <- 0.35 * char[2]
      graphics::rect(left[i], y[i] - half, left[i] + it$symbol, y[i] + half,
                     col = it$col, border = "grey50")
    }
    text_at <- left[i] + it$symbol + if (it$symbol > 0) 0.5 * char[1] else 0
    graphics::text(text_at, y[i], it$label, adj = c(0, 0.5), cex = entries$cex)
  }
}
