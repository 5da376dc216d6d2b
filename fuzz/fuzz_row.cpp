// libFuzzer harness of one row of the batch routine, as its row loop runs
// it: the missing-value test (R's NA, recognised by its bits here), the
// validation (binding/validate.cpp, plain C++) and, for a valid row, the
// driver.
//
// Checked: the validation agrees with an independent statement of its table
// (same first failing test, message verbatim); a valid row's integers are
// the truncated fields and in range; the driver returns 0 or -1 and writes
// all five outputs. Rows whose outputs would give status 3 (0 returned with
// a non-finite result) are counted and reported at exit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decode.h"
#include "tarnu_model.h"
#include "tarnu_rows.h"

using namespace tarnu_fuzz;

namespace {

const char* const expected_messages[18] = {
    "invalid input: year must be an integer from 1950 to 2049",
    "invalid input: month must be an integer from 0 to 12",
    "invalid input: day must be an integer",
    "invalid input: day is outside the selected year and month",
    "invalid input: hour must be an integer from 0 to 23",
    "invalid input: minute must be an integer from 0 to 59",
    "invalid input: gmt_offset_hours must be an integer from -12 to 14",
    "invalid input: averaging_minutes must be an integer from 0 to 1440",
    "invalid input: urban must be zero or one",
    "invalid input: latitude_deg_north must be from -90 to 90",
    "invalid input: longitude_deg_east must be from -180 to 180",
    "invalid input: solar_w_m2 must be finite and nonnegative",
    "invalid input: pressure_hpa must be finite and positive",
    "invalid input: air_temperature_c must be above absolute zero",
    "invalid input: relative_humidity_percent must be from 0 to 100",
    "invalid input: wind_speed_m_s must be finite and nonnegative",
    "invalid input: wind_height_m must be finite and positive",
    "invalid input: vertical_temperature_difference_c must be finite"};

long status3_rows = 0;
long valid_rows = 0;

void report() {
  std::fprintf(stderr, "fuzz_row: %ld valid rows reached the driver, %ld would get status 3\n",
               valid_rows, status3_rows);
}

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_row: %s\n", what);
  std::abort();
}

// Whole number in [lo, hi], written with the standard library alone.
bool whole(double v, double lo, double hi) {
  return std::isfinite(v) && std::trunc(v) == v && v >= lo && v <= hi;
}

// The index of the first failing test of the validation table, or -1.
int first_failure(const double* v) {
  if (!whole(v[0], 1950, 2049)) return 0;
  if (!whole(v[1], 0, 12)) return 1;
  if (!whole(v[2], -2147483648.0, 2147483647.0)) return 2;
  const long y = static_cast<long>(v[0]);
  const long m = static_cast<long>(v[1]);
  const long d = static_cast<long>(v[2]);
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  static const int month_days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const long last = m == 0 ? (leap ? 366 : 365) : month_days[m] + (m == 2 && leap);
  if (d < 1 || d > last) return 3;
  if (!whole(v[3], 0, 23)) return 4;
  if (!whole(v[4], 0, 59)) return 5;
  if (!whole(v[5], -12, 14)) return 6;
  if (!whole(v[6], 0, 1440)) return 7;
  if (!whole(v[7], 0, 1)) return 8;
  if (!(std::isfinite(v[8]) && v[8] >= -90 && v[8] <= 90)) return 9;
  if (!(std::isfinite(v[9]) && v[9] >= -180 && v[9] <= 180)) return 10;
  if (!(std::isfinite(v[10]) && v[10] >= 0)) return 11;
  if (!(std::isfinite(v[11]) && v[11] > 0)) return 12;
  if (!(std::isfinite(v[12]) && v[12] > -273.15)) return 13;
  if (!(std::isfinite(v[13]) && v[13] >= 0 && v[13] <= 100)) return 14;
  if (!(std::isfinite(v[14]) && v[14] >= 0)) return 15;
  if (!(std::isfinite(v[15]) && v[15] > 0)) return 16;
  if (!std::isfinite(v[16])) return 17;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(report);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  double v[n_fields];
  decode_fields(data, size, v);

  // R's NA makes the row missing, with the message of its column.
  for (int k = 0; k < n_fields; ++k) {
    std::uint64_t bits;
    std::memcpy(&bits, &v[k], sizeof bits);
    const bool na = std::isnan(v[k]) && (bits & 0xFFFFFFFFu) == 1954;
    if (na) {
      const char* m = tarnu::cause_of(tarnu::missing_cause(k)).message;
      if (std::strncmp(m, "missing input: ", 15) != 0 ||
          std::strcmp(m + 15, tarnu::input_column_names[k]) != 0)
        fail("missing-input message does not name its column");
      return 0;
    }
  }

  tarnu::row_input row;
  const char* message = tarnu::validate_row(v, &row);
  const int expected = first_failure(v);
  if (expected >= 0) {
    if (message == nullptr) fail("an invalid row passed validation");
    if (std::strcmp(message, expected_messages[expected]) != 0)
      fail("validation gave another message than its first failing test");
    return 0;
  }
  if (message != nullptr) fail("a valid row failed validation");
  const tarnu::row_input as_given = unvalidated_row(v);
  if (std::memcmp(&row, &as_given, sizeof row) != 0)
    fail("a valid row's record is not its fields (integers truncated)");

  ++valid_rows;
  tarnu::row_result res;
  for (float& o : res.value) o = unwritten();
  tarnu::compute_wbgt(row, &res);
  if (res.code != 0 && res.code != -1) fail("driver returned a code other than 0 and -1");
  for (float o : res.value)
    if (is_unwritten(o)) fail("driver left an output unwritten");
  if (res.code == 0) {
    bool finite = true;
    for (float o : res.value) finite = finite && std::isfinite(o);
    if (!finite) ++status3_rows;
  }
  return 0;
}
