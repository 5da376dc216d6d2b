# Helpers for calling the batch routine on small tables.
# The package's column lists, as the native table gives them.
input_columns <- tarnu:::input_columns
result_columns <- tarnu:::result_columns

# One valid observation: a summer afternoon at 30 degC and 50 %.
valid_row <- function(...) {
  row <- list(year = 2024, month = 6, day = 21, hour = 14, minute = 0,
              gmt_offset_hours = 0, averaging_minutes = 0, urban = 0,
              latitude_deg_north = 40, longitude_deg_east = 0,
              solar_w_m2 = 800, pressure_hpa = 1013.25,
              air_temperature_c = 30, relative_humidity_percent = 50,
              wind_speed_m_s = 2, wind_height_m = 2,
              vertical_temperature_difference_c = 0)
  utils::modifyList(row, list(...))
}

# Binds rows (lists as made by valid_row) into the 17 double columns.
rows_table <- function(rows) {
  lapply(stats::setNames(input_columns, input_columns),
         function(col) vapply(rows, function(r) as.double(r[[col]]), 0))
}

calculate <- function(columns) .Call(tarnu:::tarnu_calculate, columns)
compute_rows <- function(columns, n) .Call(tarnu:::tarnu_compute_rows, columns, n, NULL)

# The causes of a row's status as the native table gives them: name,
# status, column and the message of tarnu_calculate; a row's cause is its
# index.
native_causes <- list2DF(.Call(tarnu:::tarnu_row_table)$causes)
