#' Plot WBGT results over time
#'
#' Draws the WBGT over time on the shaded bands of the heat-stress
#' categories, together with the black-globe temperature, the natural
#' wet-bulb temperature and the air temperature. The right axis gives °F.
#' Base graphics only. Lines break at rows without a result.
#'
#' @param x A result of [wbgt()] or [wbgt_table()].
#' @param scheme Heat-stress scheme whose categories are shaded, see
#'   [heat_stress_category()]; `NULL` for no bands.
#' @param time Times of the rows; by default those kept with `x` (the row
#'   numbers when there are none).
#' @param legend Position of the legend (as for [graphics::legend()]), or
#'   `NULL` for none.
#' @param main,xlab,ylab Title and axis labels.
#' @param ylim Range of the temperature axis, °C; by default that of the
#'   curves with room for the legends.
#' @param ... Further graphical parameters passed to [graphics::plot()],
#'   such as `xlim`.
#' @return `x`, invisibly.
#' @export
#' @examples
#' w <- wbgt(as.POSIXct("1989-06-25 01:00", tz = "Etc/GMT+5") + 3600 * 0:23,
#'           latitude = 36.1, longitude = -79.95,
#'           solar = c(rep(0, 5), 50, 200, 400, 600, 750, 850, 900, 900,
#'                     850, 750, 600, 400, 200, 50, rep(0, 5)),
#'           air_temperature = 24 + 8 * sin(pi * (0:23 - 8) / 16),
#'           relative_humidity = 60, wind_speed = 2, averaging_minutes = 60)
#' plot(w)
plot.tarnu_wbgt <- function(x, scheme = "nws", time = NULL, legend = "topleft",
                            main = "Wet-bulb globe temperature",
                            xlab = "", ylab = "Temperature (\u00b0C)",
                            ylim = NULL, ...) {
  if (!is_intact(x)) return(graphics::plot(as.data.frame(x), ...))
  if (is.null(time)) time <- x$time
  if (is.null(time)) time <- seq_len(nrow(x))
  if (length(time) != nrow(x)) {
    stop("`time` must have one value per row of `x`.", call. = FALSE)
  }
  air <- x$air_temperature_c
  if (is.null(air)) air <- rep(NA_real_, nrow(x))
  series <- list(wbgt = x$wbgt_c, globe = x$globe_temperature_c,
                 natural = x$natural_wet_bulb_c, air = air)
  values <- unlist(series, use.names = FALSE)
  values <- values[is.finite(values)]
  if (length(values) == 0) values <- c(0, 40)
  if (is.null(ylim)) {
    ylim <- range(values)
    # head room for the legends above the curves
    if (!is.null(legend)) ylim[2] <- ylim[2] + 0.3 * max(diff(ylim), 1)
  }
  order <- order(time)
  if (!is.null(scheme)) s <- match_scheme(scheme, NULL)

  old <- graphics::par(mar = c(4, 4.5, 3, 4.5))
  on.exit(graphics::par(old))
  graphics::plot(time[order], series$wbgt[order], type = "n", ylim = ylim,
                 main = main, xlab = xlab, ylab = ylab, ...)
  usr <- graphics::par("usr")
  band_colours <- if (!is.null(scheme)) {
    grDevices::adjustcolor(s$colours, alpha.f = 0.25)
  }
  if (!is.null(scheme)) {
    bounds <- c(-Inf, fahrenheit_to_celsius(s$lower_f), Inf)
    for (k in seq_along(s$labels)) {
      lower <- max(bounds[k], usr[3])
      upper <- min(bounds[k + 1], usr[4])
      if (lower < upper) {
        graphics::rect(usr[1], lower, usr[2], upper, border = NA,
                       col = band_colours[k])
      }
    }
  }
  graphics::grid(nx = NA, ny = NULL, col = "grey80")
  lines <- data.frame(
    label = c("WBGT", "globe", "natural wet bulb", "air"),
    colour = c("black", "#C0392B", "#1F5FA8", "#2E8B57"),
    width = c(2.2, 1.2, 1.2, 1.4),
    type = c(1, 2, 1, 3),
    stringsAsFactors = FALSE
  )
  for (k in c(2, 4, 3, 1)) {
    graphics::lines(time[order], series[[k]][order], col = lines$colour[k],
                    lwd = lines$width[k], lty = lines$type[k])
  }
  f_ticks <- pretty(usr[3:4] * 9 / 5 + 32)
  graphics::axis(4, at = fahrenheit_to_celsius(f_ticks), labels = f_ticks)
  graphics::mtext("\u00b0F", side = 4, line = 2.5)
  graphics::box()
  if (!is.null(legend)) {
    graphics::legend(legend, legend = lines$label, col = lines$colour,
                     lwd = lines$width, lty = lines$type, bg = "white",
                     cex = 0.8, inset = 0.01)
    if (!is.null(scheme)) {
      other <- if (is.character(legend) && grepl("right", legend)) "topleft" else "topright"
      graphics::legend(other, legend = rev(s$labels), fill = rev(band_colours),
                       border = "grey50", bg = "white", cex = 0.8,
                       inset = 0.01, title = scheme_titles[[scheme]])
    }
  }
  invisible(x)
}

scheme_titles <- list(nws = "NWS WBGT risk", military = "Heat category",
                      navy = "Flag condition")
