// The row interface of the batch calculation, defined once: its input
// columns with their units and valid bounds, its result columns, the causes
// of a row's status with their codes and messages, and the records that
// carry one row's inputs and results. The binding, the validation, the
// fuzzers, the benchmarks and the tests derive their loops, names and counts
// from these tables, and R reads them at load time (tarnu_row_table, see
// R/columns.R and R/status.R), so that no name, bound or message is written
// twice.
//
// Adding an input column: one line in TARNU_INPUT_COLUMNS and one in
// TARNU_VALIDATION_TESTS; its use in the driver glue (prepare_observation
// on a row record, wbgt.cpp); on the R side the
// quantity it is made from (column_quantities, R/quantities.R), the front
// ends that offer it and their documentation. Adding a result: one line in
// TARNU_RESULT_VALUES (with its unit and names for files), its computation
// in the driver glue and the batch path, and its documentation (?wbgt,
// ?wbgt_raster). R derives everything else from the table.
#ifndef TARNU_ROWS_H
#define TARNU_ROWS_H

#include <limits>
#include <type_traits>

#include "tarnu_model.h"

namespace tarnu {

// Bounds of the validation that are not bounds of the model itself.
constexpr int max_month = 12;
constexpr int max_hour = 23;
constexpr int max_minute = 59;
constexpr int min_gmt_offset_hours = -12;
constexpr int max_gmt_offset_hours = 14;
constexpr int max_averaging_minutes = 1440;
constexpr double max_relative_humidity_percent = 100.0;
// No bound on that side.
constexpr double unbounded = std::numeric_limits<double>::infinity();

}  // namespace tarnu

// X(name, type, unit, lower, upper, lower_open): the input columns, in the
// order R passes them to tarnu_calculate. type is the form in which a valid
// value reaches the driver: int for the fields that must be whole numbers,
// double for the others. A valid value is finite (and whole for int) and
// lies from lower to upper; when lower_open is true the lower bound itself
// fails. The day's range depends on the year and the month: its own test
// only wants a whole number, and the calendar test follows (see
// TARNU_VALIDATION_TESTS). Units as UDUNITS spells them; "1" for a flag,
// "" for the calendar fields.
#define TARNU_INPUT_COLUMNS(X)                                                       \
  X(year, int, "", min_solar_year, max_solar_year, false)                            \
  X(month, int, "", 0, max_month, false)                                             \
  X(day, int, "", -unbounded, unbounded, false)                                      \
  X(hour, int, "h", 0, max_hour, false)                                              \
  X(minute, int, "min", 0, max_minute, false)                                        \
  X(gmt_offset_hours, int, "h", min_gmt_offset_hours, max_gmt_offset_hours, false)   \
  X(averaging_minutes, int, "min", 0, max_averaging_minutes, false)                  \
  X(urban, int, "1", 0, 1, false)                                                    \
  X(latitude_deg_north, double, "degree_north", -max_abs_latitude, max_abs_latitude, \
    false)                                                                           \
  X(longitude_deg_east, double, "degree_east", -max_abs_longitude, max_abs_longitude, \
    false)                                                                           \
  X(solar_w_m2, double, "W m-2", 0, unbounded, false)                                \
  X(pressure_hpa, double, "hPa", 0, unbounded, true)                                 \
  X(air_temperature_c, double, "degC", -kelvin_offset, unbounded, true)              \
  X(relative_humidity_percent, double, "%", 0, max_relative_humidity_percent, false) \
  X(wind_speed_m_s, double, "m s-1", 0, unbounded, false)                            \
  X(wind_height_m, double, "m", 0, unbounded, true)                                  \
  X(vertical_temperature_difference_c, double, "degC", -unbounded, unbounded, false)

// X(cause, column, message): the tests of the validation, in the order they
// run, each with the cause and the message of a row that fails it. Every
// column has the test of its bounds, named invalid_ and the column; the
// day has the calendar test after it.
#define TARNU_VALIDATION_TESTS(X)                                                  \
  X(invalid_year, year, "invalid input: year must be an integer from 1950 to 2049") \
  X(invalid_month, month, "invalid input: month must be an integer from 0 to 12")   \
  X(invalid_day, day, "invalid input: day must be an integer")                      \
  X(day_outside_calendar, day,                                                      \
    "invalid input: day is outside the selected year and month")                    \
  X(invalid_hour, hour, "invalid input: hour must be an integer from 0 to 23")      \
  X(invalid_minute, minute, "invalid input: minute must be an integer from 0 to 59") \
  X(invalid_gmt_offset_hours, gmt_offset_hours,                                     \
    "invalid input: gmt_offset_hours must be an integer from -12 to 14")            \
  X(invalid_averaging_minutes, averaging_minutes,                                   \
    "invalid input: averaging_minutes must be an integer from 0 to 1440")           \
  X(invalid_urban, urban, "invalid input: urban must be zero or one")               \
  X(invalid_latitude_deg_north, latitude_deg_north,                                 \
    "invalid input: latitude_deg_north must be from -90 to 90")                     \
  X(invalid_longitude_deg_east, longitude_deg_east,                                 \
    "invalid input: longitude_deg_east must be from -180 to 180")                   \
  X(invalid_solar_w_m2, solar_w_m2,                                                 \
    "invalid input: solar_w_m2 must be finite and nonnegative")                     \
  X(invalid_pressure_hpa, pressure_hpa,                                             \
    "invalid input: pressure_hpa must be finite and positive")                      \
  X(invalid_air_temperature_c, air_temperature_c,                                   \
    "invalid input: air_temperature_c must be above absolute zero")                 \
  X(invalid_relative_humidity_percent, relative_humidity_percent,                   \
    "invalid input: relative_humidity_percent must be from 0 to 100")               \
  X(invalid_wind_speed_m_s, wind_speed_m_s,                                         \
    "invalid input: wind_speed_m_s must be finite and nonnegative")                 \
  X(invalid_wind_height_m, wind_height_m,                                           \
    "invalid input: wind_height_m must be finite and positive")                     \
  X(invalid_vertical_temperature_difference_c, vertical_temperature_difference_c,   \
    "invalid input: vertical_temperature_difference_c must be finite")

// X(name, unit, long_name, standard_name): the computed result columns, in
// result order, with the CF standard name where CF has one (files written
// by R carry both names). The model delivers them in single precision; R
// receives them widened to double, after the status columns.
#define TARNU_RESULT_VALUES(X)                                                  \
  X(estimated_wind_speed_m_s, "m s-1", "wind speed at 2 m", "wind_speed")        \
  X(globe_temperature_c, "degC", "black-globe temperature", "")                 \
  X(natural_wet_bulb_c, "degC", "natural wet-bulb temperature", "")             \
  X(psychrometric_wet_bulb_c, "degC", "psychrometric wet-bulb temperature", "") \
  X(wbgt_c, "degC", "wet-bulb globe temperature", "")

// X(name, code): the status codes of a row, named as files write them.
#define TARNU_STATUS_CODES(X) \
  X(computed, 0)              \
  X(missing_input, 1)         \
  X(invalid_input, 2)         \
  X(not_converged, -1)        \
  X(invalid_result, 3)

namespace tarnu {

// Input columns by position: column::year is 0.
namespace column {
#define TARNU_ENUM_ENTRY(name, ...) name,
enum input : int { TARNU_INPUT_COLUMNS(TARNU_ENUM_ENTRY) };
#undef TARNU_ENUM_ENTRY
}  // namespace column

// Result values by position: value::estimated_wind_speed_m_s is 0.
namespace value {
#define TARNU_VALUE_ENTRY(name, ...) name,
enum result : int { TARNU_RESULT_VALUES(TARNU_VALUE_ENTRY) };
#undef TARNU_VALUE_ENTRY
}  // namespace value

// Status codes by name: status::computed is 0.
namespace status {
#define TARNU_STATUS_ENTRY(name, code) name = code,
enum code : int { TARNU_STATUS_CODES(TARNU_STATUS_ENTRY) };
#undef TARNU_STATUS_ENTRY
}  // namespace status

// The causes of a row's status, counted from 1 in the order of cause_table
// (so that R indexes its own table of causes with them): a computed row; a
// missing value in each column (missing_year, ...); each test of the
// validation; a driver that failed; results that are not finite.
namespace cause {
#define TARNU_MISSING_CAUSE(name, ...) missing_##name,
#define TARNU_INVALID_CAUSE(test, col, message) test,
enum code : int {
  computed = 1,
  TARNU_INPUT_COLUMNS(TARNU_MISSING_CAUSE)
  TARNU_VALIDATION_TESTS(TARNU_INVALID_CAUSE)
  not_converged,
  invalid_result
};
#undef TARNU_MISSING_CAUSE
#undef TARNU_INVALID_CAUSE
}  // namespace cause

#define TARNU_COUNT_ENTRY(...) +1
constexpr int n_input_columns = 0 TARNU_INPUT_COLUMNS(TARNU_COUNT_ENTRY);
constexpr int n_result_values = 0 TARNU_RESULT_VALUES(TARNU_COUNT_ENTRY);
constexpr int n_status_codes = 0 TARNU_STATUS_CODES(TARNU_COUNT_ENTRY);
#undef TARNU_COUNT_ENTRY
constexpr int n_causes = cause::invalid_result;
// status, status_message and the result values.
constexpr int n_output_columns = 2 + n_result_values;

// Names of the input columns, by position, as messages use them.
#define TARNU_NAME_ENTRY(name, ...) #name,
inline constexpr const char* input_column_names[n_input_columns] = {
    TARNU_INPUT_COLUMNS(TARNU_NAME_ENTRY)};
#undef TARNU_NAME_ENTRY
// Names of the output columns of tarnu_calculate, in result order.
#define TARNU_VALUE_NAME(name, ...) #name,
inline constexpr const char* output_column_names[n_output_columns] = {
    "status", "status_message", TARNU_RESULT_VALUES(TARNU_VALUE_NAME)};
#undef TARNU_VALUE_NAME

// An input column's description: its unit and the values it accepts.
struct column_entry {
  const char* name;
  bool whole;  // a whole number, passed to the driver as an int
  const char* unit;
  double lower, upper;
  bool lower_open;
};
#define TARNU_COLUMN_ENTRY(name, type, unit, lower, upper, lower_open) \
  {#name, std::is_same<type, int>::value, unit, static_cast<double>(lower), \
   static_cast<double>(upper), lower_open},
inline constexpr column_entry column_table[n_input_columns] = {
    TARNU_INPUT_COLUMNS(TARNU_COLUMN_ENTRY)};
#undef TARNU_COLUMN_ENTRY

// The status codes with their names.
struct status_entry {
  const char* name;
  int code;
};
#define TARNU_STATUS_ENTRY(name, code) {#name, code},
inline constexpr status_entry status_table[n_status_codes] = {
    TARNU_STATUS_CODES(TARNU_STATUS_ENTRY)};
#undef TARNU_STATUS_ENTRY

// A result column's names and unit, in result order.
struct value_entry {
  const char* name;
  const char* unit;
  const char* long_name;
  const char* standard_name;
};
#define TARNU_VALUE_ENTRY(name, unit, long_name, standard_name) \
  {#name, unit, long_name, standard_name},
inline constexpr value_entry value_table[n_result_values] = {
    TARNU_RESULT_VALUES(TARNU_VALUE_ENTRY)};
#undef TARNU_VALUE_ENTRY

// A cause: its name, the status it gives, the input column it concerns (-1
// for none) and the message tarnu_calculate stores with it.
struct cause_entry {
  const char* name;
  int status;
  int column;
  const char* message;
};
#define TARNU_MISSING_ENTRY(name, ...) \
  {"missing_" #name, status::missing_input, column::name, "missing input: " #name},
#define TARNU_INVALID_ENTRY(test, col, message) \
  {#test, status::invalid_input, column::col, message},
// cause_table[c - 1] describes the cause c.
inline constexpr cause_entry cause_table[n_causes] = {
    {"computed", status::computed, -1, "ok"},
    TARNU_INPUT_COLUMNS(TARNU_MISSING_ENTRY)
    TARNU_VALIDATION_TESTS(TARNU_INVALID_ENTRY)
    {"not_converged", status::not_converged, -1, "solver did not converge"},
    {"invalid_result", status::invalid_result, -1,
     "native calculation returned an invalid result"}};
#undef TARNU_MISSING_ENTRY
#undef TARNU_INVALID_ENTRY

// The entry of a cause code.
constexpr const cause_entry& cause_of(int code) { return cause_table[code - 1]; }

// The cause of R's NA in a column, by position.
constexpr int missing_cause(int column) { return cause::missing_year + column; }

// One row's inputs in the form the driver takes them.
struct row_input {
#define TARNU_FIELD_ENTRY(name, type, ...) type name;
  TARNU_INPUT_COLUMNS(TARNU_FIELD_ENTRY)
#undef TARNU_FIELD_ENTRY
};

// One row's results: the driver's return code (0 or -1) and its five
// outputs, indexed by value::result.
struct row_result {
  int code;
  float value[n_result_values];
};

// Validates one row given as the doubles of its input columns (field[k] is
// column k), test by test in the order of TARNU_VALIDATION_TESTS; returns
// the cause of the first failing test, or 0 when the row is valid, in which
// case *row holds it in the driver's form (whole numbers truncated to int).
// Any double is accepted: a value that is not a number fails the test of
// its column. The caller tests for R's NA before. Defined in
// binding/validate.cpp.
int check_row(const double* field, row_input* row) noexcept;

// check_row with the message of the failing test, or nullptr for a valid
// row.
inline const char* validate_row(const double* field, row_input* row) noexcept {
  const int c = check_row(field, row);
  return c == 0 ? nullptr : cause_of(c).message;
}

// compute_wbgt on one row record: the same computation, with the code and
// the outputs written to *result; and prepare_observation on one (wbgt.cpp,
// where the record's fields are spelled as the driver takes them, once).
void compute_wbgt(const row_input& row, row_result* result) noexcept;
int prepare_observation(const row_input& row, solver_inputs* inputs,
                        sun_cache* cache) noexcept;

// Rows that compute_wbgt_batch handles with its fixed working storage (on
// the stack, some 80 KB); it takes larger counts in slices of this many
// rows. At the end of a slice the lanes run dry, and a lane without a row
// computes on for nothing until the last run ends: 5 % of all passes with
// slices of 256 rows, 1.2 % with 1024 (bench_wbgt: 2-3 % faster).
constexpr int batch_rows = 1024;
// Solver runs that compute_wbgt_batch advances side by side: 16 measured
// fastest (bench_wbgt: 4, 8 and 32 lanes were slower).
constexpr int batch_lanes = 16;

// The instruction set of the batch path: the best the processor has (AVX2
// on x86 when present), or the baseline of the build. Both give the same
// results; the choice is there so that tests run both.
enum class batch_kernel { best, baseline };

// The sun of one row as the driver saw it at the middle of the row's
// averaging interval (solar_position, see sun_cache): the sine and cosine
// of the declination, the Earth-Sun distance (AU), the sine and cosine of
// the site's latitude as the driver narrowed it, and the hour angle
// (radians, -pi to pi, negative before the sun's transit) with its sine and
// cosine. A row the driver rejected has an hour angle that is not a number.
struct row_sun {
  double sin_declination, cos_declination, distance_au;
  double sin_latitude, cos_latitude;
  double hour_angle, sin_hour_angle, cos_hour_angle;
};

// The batch path (batch.cpp): results[i] receives what compute_wbgt gives
// for rows[i], bit for bit, for i below n. The solvers of different rows run
// side by side in `lanes` lanes (4, 8 or 16; other values give
// batch_lanes), so that their independent work overlaps. With `suns`,
// suns[i] receives the sun of rows[i]. Allocates nothing.
void compute_wbgt_batch(const row_input* rows, row_result* results, int n,
                        int lanes = batch_lanes,
                        batch_kernel kernel = batch_kernel::best,
                        row_sun* suns = nullptr) noexcept;

}  // namespace tarnu

#endif  // TARNU_ROWS_H
