# The native routine's column layout: the 17 input columns it takes and the
# seven result columns it returns, in order.

# The 17 input columns of the batch routine, in the order it takes them.
input_columns <- c(
  "year", "month", "day", "hour", "minute", "gmt_offset_hours",
  "averaging_minutes", "urban", "latitude_deg_north", "longitude_deg_east",
  "solar_w_m2", "pressure_hpa", "air_temperature_c",
  "relative_humidity_percent", "wind_speed_m_s", "wind_height_m",
  "vertical_temperature_difference_c"
)

# The seven result columns, as the batch routine names them.
result_columns <- c(
  "status", "status_message", "estimated_wind_speed_m_s",
  "globe_temperature_c", "natural_wet_bulb_c", "psychrometric_wet_bulb_c",
  "wbgt_c"
)

# The five numeric results among them.
output_columns <- setdiff(result_columns, c("status", "status_message"))
