# Makes the pictures of the README from the package's example data:
#   man/figures/README-week.png   a summer week at Greensboro, NC
#   man/figures/README-sites.png  two SURFRAD stations on separate days
# Run from the top of the repository with the package installed:
#   R_LIBS=/path/to/lib Rscript tools/readme-figures.R [DIR]
# With DIR, further pictures for review go there as well: a week with
# missing rows and a gap, and the ggplot2 versions of all three.
library(tarnu)
args <- commandArgs(trailingOnly = TRUE)
review <- if (length(args) > 0) args[[1]]

figure <- function(file, draw, width = 1600, height = 900) {
  grDevices::png(file, width = width, height = height, res = 150)
  on.exit(grDevices::dev.off())
  draw()
  invisible(file)
}

# As in the README: the Greensboro typical year, then its last July week.
g <- greensboro
w <- wbgt(g$time, latitude = 36.1, longitude = -79.95,
          solar = pmax(g$ghi_w_m2, 0), air_temperature = g$air_temperature_c,
          dew_point = g$dew_point_c, wind_speed = g$wind_speed_m_s,
          pressure = g$pressure_hpa, wind_height = 10, averaging_minutes = 60)
week <- w[w$time > as.POSIXct("1981-07-24", tz = "Etc/GMT+5") &
          w$time <= as.POSIXct("1981-07-31", tz = "Etc/GMT+5"), ]
figure("man/figures/README-week.png", function() {
  plot(week, main = "Greensboro, NC: 24 to 30 July of the typical year")
})

s <- surfrad
stations <- wbgt(s$time, s$latitude_deg_north, s$longitude_deg_east,
                 solar = pmax(s$ghi_w_m2, 0),
                 air_temperature = s$air_temperature_c,
                 relative_humidity = s$relative_humidity_percent,
                 wind_speed = s$wind_speed_m_s, pressure = s$pressure_hpa,
                 wind_height = 10, averaging_minutes = 1, id = s$station_id)
figure("man/figures/README-sites.png", function() {
  plot(stations, scheme = NULL,
       main = "SURFRAD, January 2017: Penn State (PSU) and Table Mountain (TBL), one-minute data")
}, height = 800)

if (!is.null(review)) {
  dir.create(review, showWarnings = FALSE, recursive = TRUE)
  # the same week computed with missing air temperatures (rows 20, 22 and
  # 80 to 83 fail) and without the rows of an afternoon (a gap in time)
  i <- which(g$time %in% week$time)
  air <- g$air_temperature_c[i]
  air[c(20, 22, 80:81, 83)] <- NA
  gaps <- suppressWarnings(wbgt(
    g$time[i], 36.1, -79.95, solar = pmax(g$ghi_w_m2[i], 0),
    air_temperature = air, dew_point = g$dew_point_c[i],
    wind_speed = g$wind_speed_m_s[i], pressure = g$pressure_hpa[i],
    wind_height = 10, averaging_minutes = 60))[-(40:52), ]
  figure(file.path(review, "gaps.png"), function() {
    plot(gaps, main = "Failed rows and a gap of 13 hours")
  })
  if (requireNamespace("ggplot2", quietly = TRUE)) {
    pictures <- list(week = week, sites = stations, gaps = gaps)
    for (name in names(pictures)) {
      ggplot2::ggsave(file.path(review, paste0("autoplot-", name, ".png")),
                      ggplot2::autoplot(pictures[[name]]),
                      width = 1600 / 150, height = 900 / 150, dpi = 150)
    }
  }
}
