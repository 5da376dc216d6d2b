// Row validation of tarnu_calculate and its fixed tables.
#include "validate.h"

#include <R_ext/Arith.h>

namespace tarnu::binding {

const char* const input_column_names[n_inputs] = {
    "year", "month", "day", "hour", "minute", "gmt_offset_hours",
    "averaging_minutes", "urban", "latitude_deg_north", "longitude_deg_east",
    "solar_w_m2", "pressure_hpa", "air_temperature_c",
    "relative_humidity_percent", "wind_speed_m_s", "wind_height_m",
    "vertical_temperature_difference_c"};

const char* const missing_input_messages[n_inputs] = {
    "missing input: year", "missing input: month", "missing input: day",
    "missing input: hour", "missing input: minute",
    "missing input: gmt_offset_hours", "missing input: averaging_minutes",
    "missing input: urban", "missing input: latitude_deg_north",
    "missing input: longitude_deg_east", "missing input: solar_w_m2",
    "missing input: pressure_hpa", "missing input: air_temperature_c",
    "missing input: relative_humidity_percent",
    "missing input: wind_speed_m_s", "missing input: wind_height_m",
    "missing input: vertical_temperature_difference_c"};

namespace {

const int days_in_month[12] = {31, 28, 31, 30, 31, 30,
                               31, 31, 30, 31, 30, 31};

const char* const msg_year = "invalid input: year must be an integer from 1950 to 2049";
const char* const msg_month = "invalid input: month must be an integer from 0 to 12";
const char* const msg_day_integer = "invalid input: day must be an integer";
const char* const msg_day_range = "invalid input: day is outside the selected year and month";
const char* const msg_hour = "invalid input: hour must be an integer from 0 to 23";
const char* const msg_minute = "invalid input: minute must be an integer from 0 to 59";
const char* const msg_offset = "invalid input: gmt_offset_hours must be an integer from -12 to 14";
const char* const msg_averaging = "invalid input: averaging_minutes must be an integer from 0 to 1440";
const char* const msg_urban = "invalid input: urban must be zero or one";
const char* const msg_latitude = "invalid input: latitude_deg_north must be from -90 to 90";
const char* const msg_longitude = "invalid input: longitude_deg_east must be from -180 to 180";
const char* const msg_solar = "invalid input: solar_w_m2 must be finite and nonnegative";
const char* const msg_pressure = "invalid input: pressure_hpa must be finite and positive";
const char* const msg_air_temperature = "invalid input: air_temperature_c must be above absolute zero";
const char* const msg_humidity = "invalid input: relative_humidity_percent must be from 0 to 100";
const char* const msg_wind_speed = "invalid input: wind_speed_m_s must be finite and nonnegative";
const char* const msg_wind_height = "invalid input: wind_height_m must be finite and positive";
const char* const msg_temperature_difference = "invalid input: vertical_temperature_difference_c must be finite";

// A whole number: finite, inside the 32-bit range and equal to its
// truncation, which is stored in *out.
bool whole_number(double v, int* out) {
  if (!R_finite(v) || v < -2147483648.0 || v > 2147483647.0) return false;
  const int k = static_cast<int>(v);
  if (static_cast<double>(k) != v) return false;
  *out = k;
  return true;
}

bool whole_in(double v, int lo, int hi, int* out) {
  return whole_number(v, out) && *out >= lo && *out <= hi;
}

bool finite_in(double v, double lo, double hi) {
  return R_finite(v) && v >= lo && v <= hi;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool day_in_calendar(int year, int month, int day) {
  if (day < 1) return false;
  if (month == 0) return day <= (leap_year(year) ? 366 : 365);
  const int last = days_in_month[month - 1] + (month == 2 && leap_year(year));
  return day <= last;
}

}  // namespace

const char* validate_row(const double* const* col, R_xlen_t r,
                         row_integers* f) {
  if (!whole_in(col[col_year][r], 1950, 2049, &f->year)) return msg_year;
  if (!whole_in(col[col_month][r], 0, 12, &f->month)) return msg_month;
  if (!whole_number(col[col_day][r], &f->day)) return msg_day_integer;
  if (!day_in_calendar(f->year, f->month, f->day)) return msg_day_range;
  if (!whole_in(col[col_hour][r], 0, 23, &f->hour)) return msg_hour;
  if (!whole_in(col[col_minute][r], 0, 59, &f->minute)) return msg_minute;
  if (!whole_in(col[col_gmt_offset][r], -12, 14, &f->gmt_offset)) return msg_offset;
  if (!whole_in(col[col_averaging][r], 0, 1440, &f->averaging)) return msg_averaging;
  if (!whole_in(col[col_urban][r], 0, 1, &f->urban)) return msg_urban;
  if (!finite_in(col[col_latitude][r], -90.0, 90.0)) return msg_latitude;
  if (!finite_in(col[col_longitude][r], -180.0, 180.0)) return msg_longitude;
  const double solar = col[col_solar][r];
  if (!R_finite(solar) || solar < 0.0) return msg_solar;
  const double pressure = col[col_pressure][r];
  if (!R_finite(pressure) || !(pressure > 0.0)) return msg_pressure;
  const double air = col[col_air_temperature][r];
  if (!R_finite(air) || !(air > -273.15)) return msg_air_temperature;
  if (!finite_in(col[col_humidity][r], 0.0, 100.0)) return msg_humidity;
  const double wind = col[col_wind_speed][r];
  if (!R_finite(wind) || wind < 0.0) return msg_wind_speed;
  const double height = col[col_wind_height][r];
  if (!R_finite(height) || !(height > 0.0)) return msg_wind_height;
  if (!R_finite(col[col_temperature_difference][r])) return msg_temperature_difference;
  return nullptr;
}

}  // namespace tarnu::binding
