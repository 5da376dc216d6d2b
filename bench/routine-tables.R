# Tables of the batch routine's 17 columns shared by the benchmarks that
# call the routine directly (bench-speedup.R, bench-instructions.R).

# The greensboro year as wbgt() hands it to the routine: UTC fields, the
# relative humidity given, the irradiance at least 0.
greensboro_columns <- function(g) {
  utc <- as.POSIXlt(g$time, tz = "UTC")
  data.frame(year = utc$year + 1900, month = utc$mon + 1, day = utc$mday,
    hour = utc$hour, minute = utc$min, gmt_offset_hours = 0, averaging_minutes = 60,
    urban = 0, latitude_deg_north = 36.1, longitude_deg_east = -79.95,
    solar_w_m2 = pmax(g$ghi_w_m2, 0), pressure_hpa = g$pressure_hpa,
    air_temperature_c = g$air_temperature_c,
    relative_humidity_percent = g$relative_humidity_percent,
    wind_speed_m_s = g$wind_speed_m_s, wind_height_m = 10,
    vertical_temperature_difference_c = 0)
}
