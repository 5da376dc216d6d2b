// Turns fuzzer bytes into the fields of input rows (the columns of
// tarnu_rows.h).
//
// Each field starts with a selector byte that picks a plausible value of
// the field, a value on or just beyond one of its bounds, a hostile value
// (R's NA, NaN, infinities, extremes, denormals, -0, integers beyond 32
// bits), a plausible value moved by a signed step, or 8 raw bytes read as a
// double (any bit pattern). Missing bytes read as zero, so the empty input
// is a plausible row and short inputs stay meaningful.
#ifndef TARNU_FUZZ_DECODE_H
#define TARNU_FUZZ_DECODE_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tarnu_rows.h"

namespace tarnu_fuzz {

constexpr int n_fields = tarnu::n_input_columns;

// R's NA: a quiet NaN whose low word is 1954.
inline double r_na() {
  const std::uint64_t bits = 0x7FF00000000007A2ULL;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

class byte_reader {
 public:
  byte_reader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  std::uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  double raw_double() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

// Plausible values of each field, in input column order.
const double plausible[n_fields][4] = {
    {2024, 1950, 2049, 2000}, {7, 0, 2, 12},       {15, 1, 29, 366},
    {12, 0, 23, 6},           {0, 30, 59, 1},      {0, -12, 14, -5},
    {60, 0, 1440, 15},        {0, 1, 0, 1},        {40, -90, 90, 0},
    {-75, -180, 180, 0},      {800, 0, 1361, 100}, {1013, 500, 1100, 1e-3},
    {30, -40, 50, -273.14},   {50, 0, 100, 1.35},  {3, 0, 0.13, 40},
    {10, 2, 0.5, 100},        {0, -3, 3, 1}};

// Values on or just beyond the bounds of each field.
const double edges[n_fields][4] = {
    {1949, 2050, 1950.5, -1950},
    {-1, 13, 0.5, 12.000000000000002},
    {0, 32, 367, 2.5},
    {-1, 24, 23.5, 1e-4},
    {-1, 60, 59.9, 1e-300},
    {-13, 15, 0.5, -12.5},
    {-1, 1441, 0.5, 1440.0001},
    {2, -1, 0.5, 1.0000000000000002},
    {-90.00000000000001, 90.00000000000001, 180, -1000},
    {-180.00000000000003, 180.00000000000003, 360, -540},
    {-1e-300, -0.0, 1e6, 1e38},
    {0, -0.0, 1e-300, 1e40},
    {-273.15, -273.14999999999998, 1e6, 3.4e38},
    {-1e-9, 100.00000000000001, 1e-45, 99.99999},
    {-1e-300, 1e38, 1e39, 1e-45},
    {0, -0.0, 1e-300, 1e39},
    {1e308, -1e308, 1e39, -1e39}};

// Steps for moving a plausible value, per field.
const double steps[n_fields] = {1, 1, 1, 1, 1, 1, 1, 1, 1.5, 3, 25, 20,
                                2.5, 2, 0.5, 0.5, 0.25};

inline double hostile(int i) {
  const double values[16] = {
      r_na(), std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL, 1e308,
      -1e308, DBL_MAX, std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(), DBL_MIN, -0.0,
      2147483648.0, -2147483649.0, 9007199254740993.0, 9.3e18};
  return values[i & 15];
}

// Decodes the fields of one row from the reader's next bytes.
inline void decode_fields(byte_reader& in, double field[n_fields]) {
  for (int k = 0; k < n_fields; ++k) {
    const int s = in.byte();
    if (s < 96) {
      field[k] = plausible[k][s & 3];
    } else if (s < 160) {
      field[k] = edges[k][s & 3];
    } else if (s < 208) {
      field[k] = hostile(s);
    } else if (s < 232) {
      const int step = static_cast<std::int8_t>(in.byte());
      field[k] = plausible[k][s & 3] + step * steps[k];
    } else {
      field[k] = in.raw_double();
    }
  }
}

// Decodes the fields of one row.
inline void decode_fields(const std::uint8_t* data, std::size_t size,
                          double field[n_fields]) {
  byte_reader in(data, size);
  decode_fields(in, field);
}

// A double as a 32-bit integer, saturating; NaN gives 0.
inline int saturating_int(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

inline void to_field(double v, int* out) { *out = saturating_int(v); }
inline void to_field(double v, double* out) { *out = v; }

// The fields as the driver's row record, unvalidated: whole-number columns
// saturated to int, the others unchanged.
inline tarnu::row_input unvalidated_row(const double field[n_fields]) {
  tarnu::row_input row;
#define TARNU_FUZZ_FIELD(name, type, ...) to_field(field[tarnu::column::name], &row.name);
  TARNU_INPUT_COLUMNS(TARNU_FUZZ_FIELD)
#undef TARNU_FUZZ_FIELD
  return row;
}

// A float whose bits no computation produces (a signalling NaN): slots still
// holding it after a call were never written.
inline float unwritten() {
  const std::uint32_t bits = 0x7FA5A5A5u;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline bool is_unwritten(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits == 0x7FA5A5A5u;
}

}  // namespace tarnu_fuzz

#endif  // TARNU_FUZZ_DECODE_H
