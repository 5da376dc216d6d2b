// tarnu_calculate: the batch calculation over a table of 17 input columns.
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include "binding.h"
#include "tarnu_model.h"

namespace {

constexpr int n_inputs = 17;
constexpr int n_outputs = 7;
constexpr int n_values = 5;  // the double result columns

// Input columns, by position.
enum input_column {
  col_year, col_month, col_day, col_hour, col_minute, col_gmt_offset,
  col_averaging, col_urban, col_latitude, col_longitude, col_solar,
  col_pressure, col_air_temperature, col_humidity, col_wind_speed,
  col_wind_height, col_temperature_difference
};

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

const char* const output_column_names[n_outputs] = {
    "status", "status_message", "estimated_wind_speed_m_s",
    "globe_temperature_c", "natural_wet_bulb_c", "psychrometric_wet_bulb_c",
    "wbgt_c"};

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

const char* const msg_ok = "ok";
const char* const msg_not_converged = "solver did not converge";
const char* const msg_invalid_result = "native calculation returned an invalid result";

// The validated integer fields of one row.
struct row_integers {
  int year, month, day, hour, minute, gmt_offset, averaging, urban;
};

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

// Validates one row in the order of its tests; returns the message of the
// first failing test, or nullptr when the row is valid.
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

}  // namespace

SEXP tarnu_calculate(SEXP columns) {
  if (TYPEOF(columns) != VECSXP || XLENGTH(columns) != n_inputs)
    Rf_error("native calculation requires exactly 17 input columns");
  const R_xlen_t n = XLENGTH(VECTOR_ELT(columns, 0));
  const double* col[n_inputs];
  for (int k = 0; k < n_inputs; ++k) {
    SEXP column = VECTOR_ELT(columns, k);
    if (TYPEOF(column) != REALSXP)
      Rf_error("native input column %s must be numeric", input_column_names[k]);
    if (XLENGTH(column) != n) Rf_error("native input columns must have equal lengths");
    col[k] = REAL(column);
  }

  SEXP result = PROTECT(Rf_allocVector(VECSXP, n_outputs));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n_outputs));
  SEXP status = PROTECT(Rf_allocVector(INTSXP, n));
  SEXP message = PROTECT(Rf_allocVector(STRSXP, n));
  double* value[n_values];
  SET_VECTOR_ELT(result, 0, status);
  SET_VECTOR_ELT(result, 1, message);
  for (int k = 0; k < n_values; ++k) {
    SEXP column = PROTECT(Rf_allocVector(REALSXP, n));
    SET_VECTOR_ELT(result, 2 + k, column);
    value[k] = REAL(column);
  }
  for (int k = 0; k < n_outputs; ++k)
    SET_STRING_ELT(names, k, Rf_mkChar(output_column_names[k]));
  Rf_setAttrib(result, R_NamesSymbol, names);

  int* status_code = INTEGER(status);
  for (R_xlen_t r = 0; r < n; ++r) {
    if (r % 1024 == 0) R_CheckUserInterrupt();
    for (int k = 0; k < n_values; ++k) value[k][r] = R_NaReal;

    int code = 1;
    const char* text = nullptr;
    for (int k = 0; k < n_inputs; ++k) {
      if (R_IsNA(col[k][r])) {
        text = missing_input_messages[k];
        break;
      }
    }
    row_integers f{};
    if (text == nullptr && (text = validate_row(col, r, &f)) != nullptr) code = 2;
    if (text == nullptr) {
      float slot[n_values] = {static_cast<float>(col[col_wind_speed][r]),
                              tarnu::failure_value, tarnu::failure_value,
                              tarnu::failure_value, tarnu::failure_value};
      const int rc = tarnu::compute_wbgt(
          f.year, f.month, f.day, f.hour, f.minute, f.gmt_offset, f.averaging,
          col[col_latitude][r], col[col_longitude][r], col[col_solar][r],
          col[col_pressure][r], col[col_air_temperature][r],
          col[col_humidity][r], col[col_wind_speed][r],
          col[col_wind_height][r], col[col_temperature_difference][r],
          f.urban, &slot[0], &slot[1], &slot[2], &slot[3], &slot[4]);
      bool finite = true;
      for (int k = 0; k < n_values; ++k)
        finite = finite && R_finite(static_cast<double>(slot[k]));
      if (rc == -1) {
        code = -1;
        text = msg_not_converged;
      } else if (rc != 0 || !finite) {
        code = 3;
        text = msg_invalid_result;
      } else {
        code = 0;
        text = msg_ok;
        // A solver that failed while the row as a whole succeeded (only the
        // psychrometric wet bulb can) leaves the failure value: store NA.
        for (int k = 0; k < n_values; ++k)
          value[k][r] = slot[k] == tarnu::failure_value
                            ? R_NaReal
                            : static_cast<double>(slot[k]);
      }
    }
    status_code[r] = code;
    SET_STRING_ELT(message, r, Rf_mkChar(text));
  }
  UNPROTECT(9);
  return result;
}
