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
  for (int k = 0; k < n_input_columns; ++k)
    EXPECT_EQ(std::string(missing_input_messages[k]),
              std::string("missing input: ") + input_column_names[k]);
  EXPECT_STREQ(status_message(status::computed), "ok");
  EXPECT_STREQ(status_message(status::not_converged), "solver did not converge");
  EXPECT_EQ(status_message(status::missing_input), nullptr);
}

// Each bounded field is accepted on its bounds and rejected just beyond
// them, with a message that states those bounds.
TEST(RowInterface, ValidationBoundsAreTheConstantsAndTheMessagesSayThem) {
  struct Case { int col; double lo, hi; };
  const Case cases[] = {
      {column::year, min_solar_year, max_solar_year},
      {column::month, 0, max_month},
      {column::hour, 0, max_hour},
      {column::minute, 0, max_minute},
      {column::gmt_offset_hours, min_gmt_offset_hours, max_gmt_offset_hours},
      {column::averaging_minutes, 0, max_averaging_minutes},
      {column::latitude_deg_north, -max_abs_latitude, max_abs_latitude},
      {column::longitude_deg_east, -max_abs_longitude, max_abs_longitude},
      {column::relative_humidity_percent, 0, max_relative_humidity_percent},
  };
  for (const Case& c : cases) {
    const bool whole = c.col < column::latitude_deg_north;
    const double step = whole ? 1.0 : 1e-9;
    for (double ok : {c.lo, c.hi}) {
      fields f;
      f.v[c.col] = ok;
      EXPECT_EQ(f.validate(), nullptr) << input_column_names[c.col] << " " << ok;
    }
    for (double bad : {c.lo - step, c.hi + step}) {
      fields f;
      f.v[c.col] = bad;
      const char* m = f.validate();
      ASSERT_NE(m, nullptr) << input_column_names[c.col] << " " << bad;
      const std::string message = m;
      EXPECT_NE(message.find(input_column_names[c.col]), std::string::npos) << message;
      EXPECT_NE(message.find(number(c.lo) + " to " + number(c.hi)), std::string::npos)
          << message;
    }
  }
  // Air temperature: above absolute zero, the kelvin offset.
  fields f;
  f.v[column::air_temperature_c] = -kelvin_offset;
  EXPECT_STREQ(f.validate(), "invalid input: air_temperature_c must be above absolute zero");
  f.v[column::air_temperature_c] = std::nextafter(-kelvin_offset, 0.0);
  EXPECT_EQ(f.validate(), nullptr);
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
