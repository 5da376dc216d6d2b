// Row validation of tarnu_calculate: the tests one row must pass before it
// reaches the model. Plain C++ without R, so that the fuzzers and the unit
// tests exercise it directly; its bounds are the model's constants.
#include "tarnu_rows.h"

namespace tarnu {

namespace {

constexpr int days_in_month[12] = {31, 28, 31, 30, 31, 30,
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
  if (!finite(v) || v < -2147483648.0 || v > 2147483647.0) return false;
  const int k = static_cast<int>(v);
  if (static_cast<double>(k) != v) return false;
  *out = k;
  return true;
}

bool whole_in(double v, int lo, int hi, int* out) {
  return whole_number(v, out) && *out >= lo && *out <= hi;
}

bool finite_in(double v, double lo, double hi) {
  return finite(v) && v >= lo && v <= hi;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool day_in_calendar(int year, int month, int day) {
  if (day < 1) return false;
  if (month == 0) return day <= days_per_common_year + leap_year(year);
  const int last = days_in_month[month - 1] + (month == 2 && leap_year(year));
  return day <= last;
}

}  // namespace

const char* validate_row(const double* field, row_input* row) noexcept {
  using namespace column;
  if (!whole_in(field[year], min_solar_year, max_solar_year, &row->year)) return msg_year;
  if (!whole_in(field[month], 0, max_month, &row->month)) return msg_month;
  if (!whole_number(field[day], &row->day)) return msg_day_integer;
  if (!day_in_calendar(row->year, row->month, row->day)) return msg_day_range;
  if (!whole_in(field[hour], 0, max_hour, &row->hour)) return msg_hour;
  if (!whole_in(field[minute], 0, max_minute, &row->minute)) return msg_minute;
  if (!whole_in(field[gmt_offset_hours], min_gmt_offset_hours, max_gmt_offset_hours,
                &row->gmt_offset_hours))
    return msg_offset;
  if (!whole_in(field[averaging_minutes], 0, max_averaging_minutes,
                &row->averaging_minutes))
    return msg_averaging;
  if (!whole_in(field[urban], 0, 1, &row->urban)) return msg_urban;
  if (!finite_in(field[latitude_deg_north], -max_abs_latitude, max_abs_latitude))
    return msg_latitude;
  if (!finite_in(field[longitude_deg_east], -max_abs_longitude, max_abs_longitude))
    return msg_longitude;
  const double solar = field[solar_w_m2];
  if (!finite(solar) || solar < 0.0) return msg_solar;
  const double pressure = field[pressure_hpa];
  if (!finite(pressure) || !(pressure > 0.0)) return msg_pressure;
  const double air = field[air_temperature_c];
  if (!finite(air) || !(air > -kelvin_offset)) return msg_air_temperature;
  if (!finite_in(field[relative_humidity_percent], 0.0, max_relative_humidity_percent))
    return msg_humidity;
  const double wind = field[wind_speed_m_s];
  if (!finite(wind) || wind < 0.0) return msg_wind_speed;
  const double height = field[wind_height_m];
  if (!finite(height) || !(height > 0.0)) return msg_wind_height;
  if (!finite(field[vertical_temperature_difference_c]))
    return msg_temperature_difference;
  row->latitude_deg_north = field[latitude_deg_north];
  row->longitude_deg_east = field[longitude_deg_east];
  row->solar_w_m2 = solar;
  row->pressure_hpa = pressure;
  row->air_temperature_c = air;
  row->relative_humidity_percent = field[relative_humidity_percent];
  row->wind_speed_m_s = wind;
  row->wind_height_m = height;
  row->vertical_temperature_difference_c = field[vertical_temperature_difference_c];
  return nullptr;
}

}  // namespace tarnu
