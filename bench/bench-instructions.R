# One call of a build's batch routine on `rows` rows of a table (the
# fixture, the greensboro year, or a grid of 2500 cells an hour with
# greensboro's weather), for counting its instructions under callgrind (see
# README.md); run from the package root:
#   R_HOME=/usr/lib/R valgrind --tool=callgrind --toggle-collect=tarnu_calculate \
#     /usr/lib/R/bin/exec/R --no-echo --vanilla -f bench/bench-instructions.R \
#     --args <library> <table> 20000
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]; table <- args[[2]]; rows <- as.numeric(args[[3]])
dll <- dyn.load(file.path(lib, "tarnu", "libs", "tarnu.so"), local = TRUE, now = TRUE)
calc <- getNativeSymbolInfo("tarnu_calculate", dll)
columns <- c("year", "month", "day", "hour", "minute", "gmt_offset_hours",
             "averaging_minutes", "urban", "latitude_deg_north", "longitude_deg_east",
             "solar_w_m2", "pressure_hpa", "air_temperature_c",
             "relative_humidity_percent", "wind_speed_m_s", "wind_height_m",
             "vertical_temperature_difference_c")
source("bench/routine-tables.R")
data <- new.env()
invisible(lazyLoad(file.path(lib, "tarnu", "data", "Rdata"), envir = data))
if (table == "fixture") {
  d <- utils::read.csv("tests/testthat/fixtures/wbgt_fixture.csv")[columns]
} else if (table == "greensboro") {
  d <- greensboro_columns(data$greensboro)
} else {  # the grid
  g <- data$greensboro
  cells <- expand.grid(lon = -90 + 0.25 * 0:49, lat = 30 + 0.25 * 0:49)
  hours <- as.POSIXlt(as.POSIXct("2024-07-01", tz = "UTC") + 3600 * 0:79)
  k <- rep(seq_along(hours), each = nrow(cells))
  w <- rep_len(seq_len(nrow(g)), length(k))
  d <- data.frame(year = hours$year[k] + 1900, month = hours$mon[k] + 1, day = hours$mday[k],
    hour = hours$hour[k], minute = 0, gmt_offset_hours = 0, averaging_minutes = 60, urban = 0,
    latitude_deg_north = cells$lat, longitude_deg_east = cells$lon,
    solar_w_m2 = pmax(g$ghi_w_m2[w], 0), pressure_hpa = g$pressure_hpa[w],
    air_temperature_c = g$air_temperature_c[w], relative_humidity_percent = g$relative_humidity_percent[w],
    wind_speed_m_s = g$wind_speed_m_s[w], wind_height_m = 10, vertical_temperature_difference_c = 0)
}
cols <- lapply(d[columns], function(x) rep_len(as.double(x), rows))
if (rows > 0) invisible(.Call(calc, cols))
