# Writes the files the browser test uploads and the values it expects, all
# computed here with wbgt() on the same inputs as the page gets:
#   station.csv   the first 48 hours of the included Greensboro year in °F,
#                 mph and inHg, with a missing air temperature (row 5) and
#                 one of 200 °F (row 7)
#   broken.csv    a file with a header line and no rows
#   expected.json the reading's inputs and WBGT (°F, all 17 digits), the
#                 station file's first WBGT values and its count of failed rows
# Usage: Rscript tests/browser/fixtures.R OUTDIR
library(tarnu)
out <- commandArgs(TRUE)[1]
dir.create(out, showWarnings = FALSE, recursive = TRUE)

write_checked <- function(lines, path) {
  tmp <- paste0(path, ".tmp")
  writeLines(lines, tmp)
  stopifnot(identical(paste(readLines(tmp), collapse = "\n"), paste(lines, collapse = "\n")),
            file.rename(tmp, path))
}

g <- greensboro[1:48, ]
station <- data.frame(
  time = format(g$time, "%Y-%m-%d %H:%M"), solar_w_m2 = pmax(g$ghi_w_m2, 0),
  air_temperature_f = round(g$air_temperature_c * 9 / 5 + 32, 1),
  dew_point_f = round(g$dew_point_c * 9 / 5 + 32, 1),
  wind_speed_mph = round(g$wind_speed_m_s / 0.44704, 1),
  pressure_inhg = round(g$pressure_hpa / 33.86388640341, 2)
)
station$air_temperature_f[5] <- NA
station$air_temperature_f[7] <- 200
tmp <- file.path(out, "station.csv.tmp")
utils::write.csv(station, tmp, row.names = FALSE, na = "")
stopifnot(nrow(utils::read.csv(tmp)) == 48, file.rename(tmp, file.path(out, "station.csv")))
write_checked("time,air_temperature_c", file.path(out, "broken.csv"))

back <- utils::read.csv(file.path(out, "station.csv"))
w_file <- suppressWarnings(wbgt(
  as.POSIXct(back$time, tz = "Etc/GMT+5", format = "%Y-%m-%d %H:%M"),
  latitude = 36.1, longitude = -79.95, solar = back$solar_w_m2,
  air_temperature = back$air_temperature_f, dew_point = back$dew_point_f,
  wind_speed = back$wind_speed_mph, pressure = back$pressure_inhg, wind_height = 10,
  averaging_minutes = 60, temperature_unit = "F", wind_unit = "mph",
  pressure_unit = "inHg", output_unit = "F"))

reading <- list(date = "2024-07-15", time = "14:00", tz = "America/New_York",
                latitude = 36.1, longitude = -79.95, elevation = 273, solar = 800,
                averaging = 10, air_temperature = 92, humidity = 50, wind_speed = 5,
                wind_height = 10)
w_one <- wbgt(as.POSIXct("2024-07-15 14:00", tz = "America/New_York"),
              latitude = 36.1, longitude = -79.95, solar = 800, air_temperature = 92,
              relative_humidity = 50, wind_speed = 5,
              pressure = 1013.25 * (1 - 0.0065 * 273 / 288.15)^5.25588,
              wind_height = 10, averaging_minutes = 10, temperature_unit = "F",
              wind_unit = "mph", output_unit = "F")
num <- function(x) ifelse(is.na(x), "null", formatC(x, digits = 17, format = "g"))
json <- sprintf(paste0('{"reading": {%s}, "reading_wbgt": %s,\n',
                       '"station_first_wbgt": [%s], "station_failed": %d}'),
                paste(sprintf('"%s": %s', names(reading), vapply(reading, function(v)
                  if (is.character(v)) sprintf('"%s"', v) else num(v), "")), collapse = ", "),
                num(w_one$wbgt_f), paste(num(w_file$wbgt_f[1:8]), collapse = ", "),
                sum(w_file$status != 0L))
write_checked(json, file.path(out, "expected.json"))
