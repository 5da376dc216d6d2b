# How far the irradiance estimated from cloud cover (clear_sky_irradiance(),
# the `cloud_cover` argument of wbgt()) lies from TMY3's hourly irradiance
# on the included Greensboro year, and what that does to the WBGT. Run from
# the package root with the package installed in the library of R_LIBS:
#   R_LIBS=/tmp/lib Rscript bench/cloud-estimate.R
#
# Daylight hours: those with an estimate or a TMY3 irradiance above 0. The
# WBGT is computed twice with every other input the same, once with TMY3's
# irradiance and once with the cloud cover; bias is estimate minus TMY3,
# the category that of the WBGT with TMY3's irradiance (scheme "nws").
# Prints a table by season and by category, in the form of the help page.
suppressPackageStartupMessages(library(tarnu))
g <- greensboro
site <- list(latitude = 36.1, longitude = -79.95)
common <- list(time = g$time, latitude = site$latitude, longitude = site$longitude,
               air_temperature = g$air_temperature_c, dew_point = g$dew_point_c,
               wind_speed = g$wind_speed_m_s, pressure = g$pressure_hpa,
               wind_height = 10, averaging_minutes = 60)
measured <- do.call(wbgt, c(common, list(solar = pmax(g$ghi_w_m2, 0))))
estimated <- do.call(wbgt, c(common, list(cloud_cover = g$total_cloud_cover_tenths / 10,
                                          cloud_cover_unit = "fraction")))
stopifnot(all(measured$status == 0), all(estimated$status == 0))

solar <- estimated$estimated_solar_w_m2
day <- solar > 0 | g$ghi_w_m2 > 0
month <- as.integer(format(g$time, "%m"))
season <- c("winter (DJF)", "spring (MAM)", "summer (JJA)",
            "autumn (SON)")[(month %/% 3) %% 4 + 1]
category <- as.character(heat_stress_category(measured, "nws"))

# One line of the table: hours, irradiance bias and RMSE (W/m²), WBGT bias
# and RMSE (K) of the daylight rows `rows`.
errors <- function(label, rows) {
  d_solar <- solar[rows] - g$ghi_w_m2[rows]
  d_wbgt <- estimated$wbgt_c[rows] - measured$wbgt_c[rows]
  data.frame(rows = label, hours = sum(rows),
             solar_bias = mean(d_solar), solar_rmse = sqrt(mean(d_solar^2)),
             wbgt_bias = mean(d_wbgt), wbgt_rmse = sqrt(mean(d_wbgt^2)))
}

seasons <- c("winter (DJF)", "spring (MAM)", "summer (JJA)", "autumn (SON)")
categories <- heat_stress_thresholds("nws")$category
table <- rbind(
  errors("all daylight hours", day),
  do.call(rbind, lapply(seasons, function(s) errors(s, day & season == s))),
  do.call(rbind, lapply(categories, function(k) {
    errors(sprintf("NWS \"%s\"", k), day & category == k)
  }))
)
# by the cloud cover reported (tenths)
cover <- g$total_cloud_cover_tenths
groups <- list("cloud 0-2 tenths" = 0:2, "cloud 3-5 tenths" = 3:5,
               "cloud 6-9 tenths" = 6:9, "cloud 10 tenths" = 10)
table <- rbind(table, do.call(rbind, Map(function(label, tenths) {
  errors(label, day & cover %in% tenths)
}, names(groups), groups)))
# the same over all hours, night included (where both irradiances are 0)
table <- rbind(table, errors("all hours, night included", rep(TRUE, nrow(g))))

cat(sprintf("| %s | %d | %+.1f | %.1f | %+.2f | %.2f |\n", table$rows, table$hours,
            table$solar_bias, table$solar_rmse, table$wbgt_bias, table$wbgt_rmse),
    sep = "")
d_wbgt <- abs(estimated$wbgt_c - measured$wbgt_c)[day]
cat(sprintf("\n|WBGT difference| on daylight hours: median %.2f K, 90 %% %.2f K, 99 %% %.2f K, largest %.2f K\n",
            stats::median(d_wbgt), stats::quantile(d_wbgt, 0.9),
            stats::quantile(d_wbgt, 0.99), max(d_wbgt)))
cat(sprintf("Irradiance on daylight hours: TMY3 mean %.1f W/m2, estimate mean %.1f W/m2\n",
            mean(g$ghi_w_m2[day]), mean(solar[day])))
cat(sprintf("Daily sums (all days): mean |estimate - TMY3| %.2f kWh/m2 of %.2f\n",
            mean(abs(tapply(solar - g$ghi_w_m2, as.Date(g$time - 1, tz = "Etc/GMT+5"),
                            sum))) / 1000,
            mean(tapply(g$ghi_w_m2, as.Date(g$time - 1, tz = "Etc/GMT+5"), sum)) / 1000))
