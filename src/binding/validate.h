// Row validation of tarnu_calculate: the input columns, their fixed tables
// of names and messages, and the tests that one row must pass before it
// reaches the model. Kept apart from the .Call entry so that it can be
// exercised on its own (fuzz/); it still relies on R's R_finite.
#ifndef TARNU_VALIDATE_H
#define TARNU_VALIDATE_H

#include <Rinternals.h>

namespace tarnu::binding {

constexpr int n_inputs = 17;

// Input columns, by position.
enum input_column {
  col_year, col_month, col_day, col_hour, col_minute, col_gmt_offset,
  col_averaging, col_urban, col_latitude, col_longitude, col_solar,
  col_pressure, col_air_temperature, col_humidity, col_wind_speed,
  col_wind_height, col_temperature_difference
};

// Names of the input columns, by position, as used in messages.
extern const char* const input_column_names[n_inputs];
// "missing input: " followed by each column's name, by position.
extern const char* const missing_input_messages[n_inputs];

// The validated integer fields of one row.
struct row_integers {
  int year, month, day, hour, minute, gmt_offset, averaging, urban;
};

// Validates row r of the columns col[0..16] in the order of its tests;
// returns the message of the first failing test, or nullptr when the row is
// valid, in which case *f holds its integer fields. Allocates nothing.
const char* validate_row(const double* const* col, R_xlen_t r,
                         row_integers* f);

}  // namespace tarnu::binding

#endif  // TARNU_VALIDATE_H
