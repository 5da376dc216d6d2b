// Row validation of the batch routines: the tests one row must pass before
// it reaches the model. Plain C++ without R, so that the fuzzers and the
// unit tests exercise it directly; its bounds are those of the column table
// (tarnu_rows.h), which are the model's constants.
#include "tarnu_rows.h"

namespace tarnu {

namespace {

constexpr int days_in_month[12] = {31, 28, 31, 30, 31, 30,
                                   31, 31, 30, 31, 30, 31};

// A whole number: finite, inside the 32-bit range and equal to its
// truncation, which is stored in *out.
bool whole_number(double v, int* out) {
  if (!finite(v) || v < -2147483648.0 || v > 2147483647.0) return false;
  const int k = static_cast<int>(v);
  if (static_cast<double>(k) != v) return false;
  *out = k;
  return true;
}

// v within the bounds of the column c.
bool within(double v, const column_entry& c) {
  return (c.lower_open ? v > c.lower : v >= c.lower) && v <= c.upper;
}

// The test of a column's bounds, for a field passed as an int (a whole
// number) and for one passed as a double (finite).
bool accept(double v, const column_entry& c, int* out) {
  return whole_number(v, out) && within(static_cast<double>(*out), c);
}
bool accept(double v, const column_entry& c, double* out) {
  if (!(finite(v) && within(v, c))) return false;
  *out = v;
  return true;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool day_in_calendar(int year, int month, int day) {
  if (day < 1) return false;
  if (month == 0) return day <= days_per_common_year + leap_year(year);
  const int last = days_in_month[month - 1] + (month == 2 && leap_year(year));
  return day <= last;
}

}  // namespace

int check_row(const double* field, row_input* row) noexcept {
  // each column's test, in column order; the calendar test after the day's
#define TARNU_TEST_COLUMN(name, ...)                                                   \
  if (!accept(field[column::name], column_table[column::name], &row->name))            \
    return cause::invalid_##name;                                                      \
  if (column::name == column::day && !day_in_calendar(row->year, row->month, row->day)) \
    return cause::day_outside_calendar;
  TARNU_INPUT_COLUMNS(TARNU_TEST_COLUMN)
#undef TARNU_TEST_COLUMN
  return 0;
}

// The order of the tests above is the order of TARNU_VALIDATION_TESTS: the
// test of column k has the cause invalid_ and its name, one after the other
// in column order, with the calendar test after the day's.
#define TARNU_TEST_ORDER(test, col, message)                                 \
  static_assert(cause::test == cause::invalid_year + column::col +            \
                                   (column::col > column::day ||              \
                                    cause::test == cause::day_outside_calendar), \
                "the validation tests must follow the column order");
TARNU_VALIDATION_TESTS(TARNU_TEST_ORDER)
#undef TARNU_TEST_ORDER

}  // namespace tarnu
