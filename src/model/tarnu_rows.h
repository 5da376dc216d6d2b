// The row interface of the batch calculation, defined once: its input
// columns, its result columns and its status codes with their messages, and
// the records that carry one row's inputs and results. The binding, the
// validation, the fuzzers, the benchmarks and the tests derive their loops,
// names and counts from these tables.
//
// Adding a column: one line in the table below, its use in the driver
// (wbgt.cpp and, for a result, the batch path), and the R side's own list
// of names (R/utils.R) and its documentation.
#ifndef TARNU_ROWS_H
#define TARNU_ROWS_H

#include "tarnu_model.h"

// X(name, type): the input columns, in the order R passes them. type is the
// form in which a valid value reaches the driver: int for the fields that
// must be whole numbers, double for the others.
#define TARNU_INPUT_COLUMNS(X)                                              \
  X(year, int)                                                              \
  X(month, int)                                                             \
  X(day, int)                                                               \
  X(hour, int)                                                              \
  X(minute, int)                                                            \
  X(gmt_offset_hours, int)                                                  \
  X(averaging_minutes, int)                                                 \
  X(urban, int)                                                             \
  X(latitude_deg_north, double)                                             \
  X(longitude_deg_east, double)                                             \
  X(solar_w_m2, double)                                                     \
  X(pressure_hpa, double)                                                   \
  X(air_temperature_c, double)                                              \
  X(relative_humidity_percent, double)                                      \
  X(wind_speed_m_s, double)                                                 \
  X(wind_height_m, double)                                                  \
  X(vertical_temperature_difference_c, double)

// X(name): the computed result columns, in result order. The model delivers
// them in single precision; R receives them widened to double, after the two
// status columns.
#define TARNU_RESULT_VALUES(X) \
  X(estimated_wind_speed_m_s)  \
  X(globe_temperature_c)       \
  X(natural_wet_bulb_c)        \
  X(psychrometric_wet_bulb_c)  \
  X(wbgt_c)

// X(name, code, message): the status codes of a row. Missing and invalid
// rows have no fixed message: they take the message of their column
// (missing_input_messages) or of their failed test (validate_row).
#define TARNU_STATUS_CODES(X)                                      \
  X(computed, 0, "ok")                                             \
  X(missing_input, 1, nullptr)                                     \
  X(invalid_input, 2, nullptr)                                     \
  X(not_converged, -1, "solver did not converge")                  \
  X(invalid_result, 3, "native calculation returned an invalid result")

namespace tarnu {

// Input columns by position: column::year is 0.
namespace column {
#define TARNU_ENUM_ENTRY(name, ...) name,
enum input : int { TARNU_INPUT_COLUMNS(TARNU_ENUM_ENTRY) };
}  // namespace column

// Result values by position: value::estimated_wind_speed_m_s is 0.
namespace value {
#define TARNU_VALUE_ENTRY(name) name,
enum result : int { TARNU_RESULT_VALUES(TARNU_VALUE_ENTRY) };
#undef TARNU_VALUE_ENTRY
}  // namespace value

// Status codes by name: status::computed is 0.
namespace status {
#define TARNU_STATUS_ENTRY(name, code, message) name = code,
enum code : int { TARNU_STATUS_CODES(TARNU_STATUS_ENTRY) };
#undef TARNU_STATUS_ENTRY
}  // namespace status
#undef TARNU_ENUM_ENTRY

#define TARNU_COUNT_ENTRY(...) +1
constexpr int n_input_columns = 0 TARNU_INPUT_COLUMNS(TARNU_COUNT_ENTRY);
constexpr int n_result_values = 0 TARNU_RESULT_VALUES(TARNU_COUNT_ENTRY);
constexpr int n_status_codes = 0 TARNU_STATUS_CODES(TARNU_COUNT_ENTRY);
#undef TARNU_COUNT_ENTRY
// status, status_message and the result values.
constexpr int n_output_columns = 2 + n_result_values;

// Names of the input columns, by position, as messages use them.
#define TARNU_NAME_ENTRY(name, ...) #name,
inline constexpr const char* input_column_names[n_input_columns] = {
    TARNU_INPUT_COLUMNS(TARNU_NAME_ENTRY)};
// Names of the output columns, in result order.
#undef TARNU_NAME_ENTRY
#define TARNU_VALUE_NAME(name) #name,
inline constexpr const char* output_column_names[n_output_columns] = {
    "status", "status_message", TARNU_RESULT_VALUES(TARNU_VALUE_NAME)};
#undef TARNU_VALUE_NAME

// The message of a row with R's NA in a column, by position.
#define TARNU_MISSING_ENTRY(name, ...) "missing input: " #name,
inline constexpr const char* missing_input_messages[n_input_columns] = {
    TARNU_INPUT_COLUMNS(TARNU_MISSING_ENTRY)};
#undef TARNU_MISSING_ENTRY

// The code and the message of each status, in table order.
struct status_entry {
  int code;
  const char* message;
};
#define TARNU_STATUS_ENTRY(name, code, message) {code, message},
inline constexpr status_entry status_table[n_status_codes] = {
    TARNU_STATUS_CODES(TARNU_STATUS_ENTRY)};
#undef TARNU_STATUS_ENTRY

// The fixed message of a status code; nullptr for missing and invalid rows.
constexpr const char* status_message(int code) {
  for (const status_entry& s : status_table)
    if (s.code == code) return s.message;
  return nullptr;
}

// One row's inputs in the form the driver takes them.
struct row_input {
#define TARNU_FIELD_ENTRY(name, type) type name;
  TARNU_INPUT_COLUMNS(TARNU_FIELD_ENTRY)
#undef TARNU_FIELD_ENTRY
};

// One row's results: the driver's return code (0 or -1) and its five
// outputs, indexed by value::result.
struct row_result {
  int code;
  float value[n_result_values];
};

// Bounds of the validation that are not bounds of the model itself.
constexpr int max_month = 12;
constexpr int max_hour = 23;
constexpr int max_minute = 59;
constexpr int min_gmt_offset_hours = -12;
constexpr int max_gmt_offset_hours = 14;
constexpr int max_averaging_minutes = 1440;
constexpr double max_relative_humidity_percent = 100.0;

// Validates one row given as the doubles of its input columns (field[k] is
// column k), test by test in a fixed order; returns the message of the first
// failing test, or nullptr when the row is valid, in which case *row holds
// it in the driver's form (whole numbers truncated to int). Any double is
// accepted: a value that is not a number fails the test of its column. The
// caller tests for R's NA before. Defined in binding/validate.cpp.
const char* validate_row(const double* field, row_input* row) noexcept;

// compute_wbgt on one row record: the same computation, with the code and
// the outputs written to *result.
void compute_wbgt(const row_input& row, row_result* result) noexcept;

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

// The batch path (batch.cpp): results[i] receives what compute_wbgt gives
// for rows[i], bit for bit, for i below n. The solvers of different rows run
// side by side in `lanes` lanes (4, 8 or 16; other values give
// batch_lanes), so that their independent work overlaps. Allocates nothing.
void compute_wbgt_batch(const row_input* rows, row_result* results, int n,
                        int lanes = batch_lanes,
                        batch_kernel kernel = batch_kernel::best) noexcept;

}  // namespace tarnu

#endif  // TARNU_ROWS_H
