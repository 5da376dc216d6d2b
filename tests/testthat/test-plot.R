# A summer day at Greensboro, hourly: `air` can carry NA to make failed rows.
plot_day <- function(air = 24 + 8 * sin(pi * (0:23 - 8) / 16), latitude = 36.1,
                     longitude = -79.95, days = 1, id = NULL) {
  times <- as.POSIXct("1989-06-25 01:00", tz = "Etc/GMT+5") + 3600 * 0:23
  solar <- pmax(0, 900 * sin(pi * (0:23 - 5) / 14))
  suppressWarnings(wbgt(rep(times, days), latitude, longitude,
                        rep(solar, days), air_temperature = rep(air, days), relative_humidity = 60,
                        wind_speed = 2, wind_height = 2, averaging_minutes = 60, id = id))
}

# The unbroken runs of one curve of the plot: their lengths, and the times of
# the values drawn as single points.
curve_runs <- function(p, curve, site = 1L) {
  d <- p$lines[p$lines$curve == curve & p$lines$site == site, ]
  runs <- rle(!is.na(d$value))
  list(lengths = runs$lengths[runs$values], single = d$time[d$single])
}

# The result in another unit, as a result with units of its own would be.
in_unit <- function(x, unit) {
  convert <- switch(unit, f = function(v) v * 9 / 5 + 32,
                    k = function(v) v + 273.15)
  for (col in grep("_c$", names(x), value = TRUE)) {
    x[[col]] <- convert(x[[col]])
    names(x)[names(x) == col] <- sub("_c$", paste0("_", unit), col)
  }
  x
}

test_that("curves break at gaps in time and at failed rows; lone values are points", {
  air <- 24 + 8 * sin(pi * (0:23 - 8) / 16)
  air[c(5, 7)] <- NA
  w <- plot_day(air)[-(15:17), ]
  p <- tarnu:::plot_data(w, "nws", NULL, TRUE, NULL)
  expect_identical(p$sites, "")
  for (curve in 1:4) {
    runs <- curve_runs(p, curve)
    expect_identical(runs$lengths, c(4L, 1L, 7L, 7L))
    expect_identical(runs$single, as.numeric(w$time[6]))
  }
  # the rows in any order draw the same curves
  shuffled <- w[c(21:11, 1:10), ]
  expect_identical(tarnu:::plot_data(shuffled, "nws", NULL, TRUE, NULL)$lines,
                   p$lines)
  # a single row, and rows without a regular step
  one <- tarnu:::plot_data(w[8, ], "nws", NULL, TRUE, NULL)
  expect_identical(curve_runs(one, 1)$single, as.numeric(w$time[8]))
  expect_equal(diff(one$xlim), 2 * 3600)
  two <- tarnu:::plot_data(w[c(1, 8), ], "nws", NULL, TRUE, NULL)
  expect_identical(curve_runs(two, 1)$lengths, 2L)
})

test_that("sites are told apart by their coordinates, or by ids that repeat", {
  by_site <- plot_day(latitude = rep(c(36.1, 33.75), each = 24),
                      longitude = rep(c(-79.95, -84.39), each = 24), days = 2)
  p <- tarnu:::plot_data(by_site, "nws", NULL, TRUE, NULL)
  expect_identical(p$sites, c("36.1\u00b0N 79.95\u00b0W", "33.75\u00b0N 84.39\u00b0W"))
  for (site in 1:2) expect_identical(curve_runs(p, 1, site)$lengths, 24L)

  stations <- rep(c("GSO", "ATL"), each = 24)
  by_id <- plot_day(days = 2, id = stations)
  p <- tarnu:::plot_data(by_id, "nws", NULL, TRUE, NULL)
  expect_identical(p$sites, c("GSO", "ATL"))
  for (site in 1:2) expect_identical(curve_runs(p, 1, site)$lengths, 24L)
  # an id that names two sites keeps their coordinates
  mixed <- by_site
  mixed$id <- "GSO"
  mixed <- mixed[c(25:48, 1:24), c("id", setdiff(names(mixed), "id"))]
  expect_identical(tarnu:::plot_data(mixed, "nws", NULL, TRUE, NULL)$sites,
                   c("GSO (33.75\u00b0N 84.39\u00b0W)", "GSO (36.1\u00b0N 79.95\u00b0W)"))
  # ids that are row keys do not split one site; one site of several is one
  expect_identical(tarnu:::plot_data(plot_day(id = 1:24), "nws", NULL, TRUE, NULL)$sites, "")
  expect_length(tarnu:::plot_data(by_site[by_site$latitude == 36.1, ], "nws",
                                  NULL, TRUE, NULL)$sites, 1)
})

test_that("the upper panel is scaled to WBGT and natural wet bulb; bands follow the unit", {
  w <- plot_day()
  for (unit in c("c", "f", "k")) {
    x <- if (unit == "c") w else in_unit(w, unit)
    p <- tarnu:::plot_data(x, "military", NULL, TRUE, NULL)
    upper <- c(x[[paste0("wbgt_", unit)]], x[[paste0("natural_wet_bulb_", unit)]])
    expect_identical(p$ylim$wbgt, range(upper))
    expect_gt(max(x[[paste0("globe_temperature_", unit)]]), p$ylim$wbgt[2] + 5)
    lower_f <- c(-Inf, 78, 82, 85, 88, 90)
    expect_equal(p$bands$lower, switch(unit, c = (lower_f - 32) * 5 / 9,
                                       f = lower_f,
                                       k = (lower_f - 32) * 5 / 9 + 273.15))
    expect_equal(p$second$back(p$second$of(c(-40, 0, 300))), c(-40, 0, 300))
  }
  expect_identical(tarnu:::plot_data(in_unit(w, "k"), "nws", NULL, TRUE, NULL)$second$symbol,
                   "\u00b0C")
  expect_null(tarnu:::plot_data(w, NULL, NULL, TRUE, NULL)$bands)
  expect_identical(unique(tarnu:::plot_data(w, "nws", NULL, FALSE, NULL)$curves$panel),
                   "wbgt")
})

test_that("plot() draws any row subset and restores the device's settings", {
  w <- plot_day(air = c(NA, 24 + 8 * sin(pi * (1:23 - 8) / 16)))
  subsets <- list(all = w, one = w[12, ], none = w[0, ], failed = w[1, ],
                  reversed = w[24:1, ], no_time = w[, names(w) != "time"])
  if (requireNamespace("dplyr", quietly = TRUE)) {
    subsets$filter <- dplyr::filter(w, wbgt_c > 25)
    subsets$arrange <- dplyr::arrange(w, dplyr::desc(wbgt_c))
    subsets$slice <- dplyr::slice(w, c(2, 4, 6))
  }
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  before <- graphics::par(c("mar", "mfrow", "cex"))
  for (name in names(subsets)) {
    for (scheme in list("nws", "military", "navy", NULL)) {
      expect_identical(plot(subsets[[name]], scheme = scheme), subsets[[name]],
                       label = name)
    }
  }
  expect_silent(plot(w, globe = FALSE, legend = FALSE, ylim = c(0, 40),
                     cex.axis = 0.8, main = ""))
  expect_identical(graphics::par(c("mar", "mfrow", "cex")), before)
  # a result that lost its result columns is plotted as a data frame
  expect_error(plot(w[, 1:3]), NA)
  expect_error(plot(w, time = 1:3), class = "tarnu_error_argument")
})

test_that("autoplot() draws the same curves with ggplot2", {
  skip_if_not_installed("ggplot2")
  air <- 24 + 8 * sin(pi * (0:23 - 8) / 16)
  air[c(5, 7)] <- NA
  w <- plot_day(air)[-(15:17), ]
  g <- ggplot2::autoplot(w)
  expect_s3_class(g, "ggplot")
  built <- ggplot2::ggplot_build(g)
  layers <- vapply(g$layers, function(l) class(l$geom)[1], "")
  expect_identical(layers, c("GeomRect", "GeomLine", "GeomPoint"))
  lines <- built$data[[2]]
  # three runs of more than one value for each of the four curves
  expect_identical(length(unique(lines$group)), 12L)
  expect_identical(nrow(built$data[[3]]), 4L)
  # the bands do not widen the WBGT panel beyond its values
  upper <- range(c(w$wbgt_c, w$natural_wet_bulb_c), na.rm = TRUE)
  expect_equal(built$layout$panel_params[[1]]$y.range,
               upper + c(-1, 1) * 0.05 * diff(upper))

  sites <- plot_day(latitude = rep(c(36.1, 33.75), each = 24),
                    longitude = rep(c(-79.95, -84.39), each = 24), days = 2)
  built <- ggplot2::ggplot_build(ggplot2::autoplot(sites, scheme = NULL,
                                                   globe = FALSE))
  expect_identical(length(unique(built$data[[1]]$colour)), 2L)
  expect_identical(length(unique(built$data[[1]]$group)), 4L)
  subsets <- list(w[0, ], w[1, ], w[, names(w) != "time"])
  if (requireNamespace("dplyr", quietly = TRUE)) {
    subsets <- c(subsets, list(dplyr::filter(sites, wbgt_c > 25)))
  }
  for (x in subsets) {
    expect_s3_class(ggplot2::ggplot_build(ggplot2::autoplot(x)), "ggplot_built")
  }
  expect_error(ggplot2::autoplot(w[, 1:3]), class = "tarnu_error_argument")
})

# A year of hourly rows at one site, with ids that number the rows and one
# time given twice, as clock times read in the hour repeated when clocks go
# back are.
plot_year <- function() {
  times <- as.POSIXct("2023-01-01 00:00", tz = "UTC") + 3600 * c(0:7459, 7459:8759)
  hour <- as.numeric(format(times, "%H"))
  day <- as.numeric(format(times, "%j"))
  wbgt(times, 36.1, -79.95, solar = 0,
       air_temperature = 15 + 10 * sin(2 * pi * (day - 110) / 365) +
         6 * sin(pi * (hour - 14) / 12),
       relative_humidity = 60, wind_speed = 2, wind_height = 2,
       averaging_minutes = 60, id = seq_along(times))
}

test_that("ids that number the rows are one site, even where a time repeats", {
  w <- plot_year()
  p <- tarnu:::plot_data(w, "nws", NULL, TRUE, NULL)
  expect_identical(p$sites, "")
  # the repeated time is drawn in turn, and breaks no curve
  for (curve in 1:4) expect_identical(curve_runs(p, curve)$lengths, nrow(w))
  file <- tempfile(fileext = ".png")
  grDevices::png(file, 1000, 700)
  on.exit({ grDevices::dev.off(); unlink(file) })
  expect_identical(plot(w), w)
  expect_identical(plot(w[7450:7550, ]), w[7450:7550, ])
})

test_that("the legend names a handful of sites and counts more", {
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  legend <- function(sites) {
    w <- plot_day(days = sites, id = rep(sprintf("S%02d", seq_len(sites)), each = 24))
    p <- tarnu:::plot_data(w, NULL, NULL, TRUE, NULL)
    expect_length(p$sites, sites)
    tarnu:::legend_entries(p, 1)$items
  }
  curves <- c("WBGT", "natural wet bulb", "globe", "air")
  cases <- list(list(1, curves), list(8, c(sprintf("S%02d", 1:8), curves)),
                list(9, c("9 sites, a colour each:", curves)),
                list(48, c("48 sites, a colour each:", curves)))
  for (case in cases) {
    expect_identical(legend(case[[1]])$label, case[[2]], label = case[[1]])
  }
  sites <- plot_day(days = 48, id = rep(seq_len(48), each = 24))
  expect_identical(plot(sites), sites)
})
