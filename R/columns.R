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

# The five numeric results among them, and the four temperatures (°C).
output_columns <- setdiff(result_columns, c("status", "status_message"))
temperature_outputs <- setdiff(output_columns, "estimated_wind_speed_m_s")

# The columns of a computed chunk (see run_rows()): the row's status, its
# cause (an index into the causes the R layer keeps) and the five numeric
# results. The first two are integers, the others doubles.
store_columns <- c("status", "cause", output_columns)
store_integers <- c("status", "cause")

# Temperature columns of a result carry their unit as the suffix of their
# name: "_c" (degrees Celsius), "_f" (degrees Fahrenheit) or "_k" (kelvin).
temperature_suffixes <- c(c = "\u00b0C", f = "\u00b0F", k = "K")

# The temperature columns among the results, without their suffix.
temperature_stems <- c("air_temperature", "globe_temperature",
                       "natural_wet_bulb", "psychrometric_wet_bulb", "wbgt")

# The suffix ("c", "f" or "k") of the temperature columns of a result, read
# from the name of its WBGT column; NULL when it has none.
result_unit <- function(x) {
  found <- intersect(paste0("wbgt_", names(temperature_suffixes)), names(x))
  if (length(found) == 0) return(NULL)
  sub("^wbgt_", "", found[1])
}

# The name of a result column: a stem of temperature_stems with the unit
# suffix of the result, or any other name unchanged.
result_column <- function(x, stem, unit = result_unit(x)) {
  if (stem %in% temperature_stems) paste0(stem, "_", unit) else stem
}
