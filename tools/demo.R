# The demo: WBGT for the typical year of Greensboro, North Carolina (the
# package's example data), a short summary, and two files in the current
# directory: wbgt-demo.csv (every hour with its result) and wbgt-demo.png
# (the hottest week).
library(tarnu)

d <- greensboro
# GHI is the mean over the hour ending at the time stamp: averaging 60
# minutes. Wind is measured at 10 m. Time stamps are local standard time
# (UTC-5); wbgt() works on the instant, whatever the zone.
w <- wbgt(
  time = d$time, latitude = 36.1, longitude = -79.95,
  solar = pmax(d$ghi_w_m2, 0), air_temperature = d$air_temperature_c,
  relative_humidity = d$relative_humidity_percent,
  wind_speed = d$wind_speed_m_s, pressure = d$pressure_hpa,
  wind_height = 10, averaging_minutes = 60
)

cat("WBGT for Greensboro, NC (TMY3 typical year, station 723170)\n\n")
ok <- w$status == 0L
cat(sprintf("rows: %d, computed: %d, failed: %d\n", nrow(w), sum(ok), sum(!ok)))
if (any(!ok)) {
  cat("failures by message:\n")
  counts <- sort(table(w$status_message[!ok]), decreasing = TRUE)
  cat(sprintf("  %6d  %s\n", as.integer(counts), names(counts)), sep = "")
} else {
  cat("failures by message: none\n")
}
top <- which.max(w$wbgt_c)
cat(sprintf(paste0("maximum WBGT: %.1f \u00b0C (%.1f \u00b0F) in the hour ending ",
                   "%s local standard time (UTC-5)\n"),
            w$wbgt_c[top], w$wbgt_c[top] * 9 / 5 + 32,
            format(d$time[top], "%Y-%m-%d %H:%M")))
cat(sprintf(paste0("  then: air %.1f \u00b0C, relative humidity %d %%, ",
                   "GHI %d W/m\u00b2, wind %.1f m/s at 10 m\n"),
            d$air_temperature_c[top], d$relative_humidity_percent[top],
            d$ghi_w_m2[top], d$wind_speed_m_s[top]))

categories <- data.frame(
  nws = heat_stress_category(w$wbgt_c, "nws"),
  military = heat_stress_category(w$wbgt_c, "military"),
  navy = heat_stress_category(w$wbgt_c, "navy")
)
for (scheme in names(categories)) {
  cat(sprintf("\nhours per category (%s):\n", scheme))
  counts <- table(categories[[scheme]], useNA = "ifany")
  cat(sprintf("  %-11s %5d\n", names(counts), as.integer(counts)), sep = "")
}

out <- data.frame(
  time_lst = format(d$time, "%Y-%m-%dT%H:%M-05:00"),
  ghi_w_m2 = d$ghi_w_m2,
  air_temperature_c = d$air_temperature_c,
  relative_humidity_percent = d$relative_humidity_percent,
  pressure_hpa = d$pressure_hpa,
  wind_speed_m_s = d$wind_speed_m_s,
  as.data.frame(w),
  category_nws = categories$nws,
  category_military = categories$military,
  category_navy = categories$navy
)
utils::write.csv(out, "wbgt-demo.csv", row.names = FALSE)

# The plot: the week around the hottest hour. The typical year joins months
# of different years, so the week stays within that hour's month.
month <- format(d$time, "%Y-%m") == format(d$time[top], "%Y-%m")
start <- max(d$time[top] - 3.5 * 86400, min(d$time[month]))
end <- min(start + 7 * 86400, max(d$time[month]))
week <- month & d$time > start & d$time <= end
grDevices::png("wbgt-demo.png", width = 1600, height = 900, res = 150)
plot(w[week, ], scheme = "nws",
     main = sprintf("Greensboro, NC: WBGT in the hottest week of the typical year (%s to %s, UTC-5)",
                    format(start, "%d %b %Y"), format(end, "%d %b %Y")),
     cex.main = 0.95)
invisible(grDevices::dev.off())

cat("\nwrote wbgt-demo.csv and wbgt-demo.png\n")
