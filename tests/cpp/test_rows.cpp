// The row interface: its table, and the validation's bounds and messages,
// which must say what the model's constants say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "tarnu_model.h"
#include "tarnu_rows.h"

using namespace tarnu;

namespace {

// A valid row as the doubles of its columns.
struct fields {
  double v[n_input_columns] = {2024, 6, 21, 14, 0, 0, 0, 0, 40, 0,
                               800, 1013.25, 30, 50, 2, 2, 0};
  const char* validate() const {
    row_input r;
    return validate_row(v, &r);
  }
  int check() const {
    row_input r;
    return check_row(v, &r);
  }
};

std::string number(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

}  // namespace

TEST(RowInterface, TableShape) {
  EXPECT_EQ(n_input_columns, 17);
  EXPECT_EQ(n_output_columns, 7);
  EXPECT_STREQ(input_column_names[column::urban], "urban");
  EXPECT_STREQ(output_column_names[2 + value::wbgt_c], "wbgt_c");
  // causes count from 1 in table order: computed, a missing value per
  // column, the tests, the driver's failures
  EXPECT_EQ(n_causes, 1 + n_input_columns + (n_input_columns + 1) + 2);
  EXPECT_STREQ(cause_of(cause::computed).message, "ok");
  EXPECT_EQ(cause_of(cause::computed).status, status::computed);
  EXPECT_STREQ(cause_of(cause::not_converged).message, "solver did not converge");
  EXPECT_EQ(cause_of(cause::invalid_result).status, status::invalid_result);
  EXPECT_EQ(cause_of(cause::day_outside_calendar).column, column::day);
  for (int k = 0; k < n_input_columns; ++k) {
    const cause_entry& missing = cause_of(missing_cause(k));
    EXPECT_EQ(missing.status, status::missing_input);
    EXPECT_EQ(missing.column, k);
    EXPECT_EQ(std::string(missing.message),
              std::string("missing input: ") + input_column_names[k]);
  }
}

// The bounds of the table are the model's constants where the model has
// them.
TEST(RowInterface, BoundsAreTheModelsConstants) {
  EXPECT_EQ(column_table[column::year].lower, min_solar_year);
  EXPECT_EQ(column_table[column::year].upper, max_solar_year);
  EXPECT_EQ(column_table[column::latitude_deg_north].upper, max_abs_latitude);
  EXPECT_EQ(column_table[column::longitude_deg_east].lower, -max_abs_longitude);
  EXPECT_EQ(column_table[column::air_temperature_c].lower, -kelvin_offset);
  EXPECT_TRUE(column_table[column::air_temperature_c].lower_open);
}

// Each column is accepted on its closed bounds and rejected on an open one
// and just beyond either, with the cause of its own test, whose message
// names the column and, where both bounds are finite, states them.
TEST(RowInterface, EveryColumnIsValidatedByItsBounds) {
  for (int k = 0; k < n_input_columns; ++k) {
    const column_entry& c = column_table[k];
    const int own = k <= column::day ? cause::invalid_year + k : cause::invalid_year + k + 1;
    EXPECT_EQ(cause_of(own).column, k);
    const std::string message = cause_of(own).message;
    EXPECT_NE(message.find(c.name), std::string::npos) << message;
    // (urban's says "zero or one")
    if (tarnu::finite(c.lower) && tarnu::finite(c.upper) && k != column::urban) {
      EXPECT_NE(message.find(number(c.lower) + " to " + number(c.upper)), std::string::npos)
          << message;
    }
    const double step = c.whole ? 1.0 : 1e-9;
    const double lower_value = c.lower_open ? std::nextafter(c.lower, c.upper) : c.lower;
    for (double ok : {lower_value, c.upper}) {
      if (!tarnu::finite(ok) || k == column::day) continue;
      fields f;
      f.v[k] = ok;
      EXPECT_EQ(f.check(), 0) << c.name << " " << ok;
    }
    for (double bad : {c.lower - step, c.upper + step, c.lower_open ? c.lower : -HUGE_VAL,
                       std::numeric_limits<double>::quiet_NaN()}) {
      if (!tarnu::finite(bad) && !not_a_number(bad)) continue;
      fields f;
      f.v[k] = bad;
      EXPECT_EQ(f.check(), own) << c.name << " " << bad;
    }
  }
  // whole numbers only where the table says so
  fields f;
  f.v[column::minute] = 0.5;
  EXPECT_EQ(f.check(), cause::invalid_minute);
  f = fields();
  f.v[column::day] = 31;  // June
  EXPECT_EQ(f.check(), cause::day_outside_calendar);
  EXPECT_STREQ(f.validate(), "invalid input: day is outside the selected year and month");
}

// A valid row reaches the driver as its fields, whole numbers as ints.
TEST(RowInterface, ValidRowRecord) {
  fields f;
  row_input r;
  ASSERT_EQ(validate_row(f.v, &r), nullptr);
  EXPECT_EQ(r.year, 2024);
  EXPECT_EQ(r.day, 21);
  EXPECT_EQ(r.pressure_hpa, 1013.25);
  EXPECT_EQ(r.vertical_temperature_difference_c, 0.0);
  f.v[column::solar_w_m2] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_STREQ(validate_row(f.v, &r), "invalid input: solar_w_m2 must be finite and nonnegative");
}
