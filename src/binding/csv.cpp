// CSV text of the HTTP API and of the app's download: bodies read into
// columns, result columns written as text, and ISO 8601 times both ways.
// Numbers are read to the nearest double and written with 17 significant
// digits, whatever the locale, so that a double written and read back is
// the same double.
//
// No C++ object that owns memory lives across a call into R (an R error
// would jump over its destructor): scratch memory comes from R_alloc(),
// which R frees when the routine returns, normally or not, but for the
// writer's text, which is held by an external pointer whose finalizer
// frees it.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "binding.h"

namespace {

// ---------------------------------------------------------------- reading

// A field of a CSV body: its bytes (inside the quotes of a quoted field;
// without the spaces and tabs around an unquoted one); `escaped` when it
// holds doubled quotes ("") that stand for one.
struct field {
  const char* start;
  std::size_t size;
  bool escaped;
};

// What makes a body unreadable, named as the R code knows them
// (csv_problems in R/api-io.R).
enum class problem { none, nul, utf8, unclosed_quote, after_quote, field_count };
const char* const problem_names[] = {"",       "nul",         "utf8", "unclosed_quote",
                                     "after_quote", "field_count"};

// The shape of a body, or the first problem found in it.
struct shape {
  problem found = problem::none;
  std::size_t line = 0;     // the line of the problem (counted from 1)
  std::size_t fields = 0;   // the fields on that line (field_count)
  std::size_t columns = 0;  // the fields of the header
  std::size_t rows = 0;     // the records after the header
  std::size_t longest = 0;  // the most bytes in an escaped field
};

// NUL bytes, then bytes that are not UTF-8 (overlong forms, surrogates
// and code points beyond U+10FFFF included).
problem check_text(const unsigned char* p, std::size_t n) {
  if (std::memchr(p, 0, n) != nullptr) return problem::nul;
  std::size_t i = 0;
  const auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    return i + k < n && p[i + k] >= lo && p[i + k] <= hi;
  };
  while (i < n) {
    const unsigned c = p[i];
    std::size_t len;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      const unsigned lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
      if (!in(1, lo, hi)) return problem::utf8;
      len = 3;
    } else if (c >= 0xf0 && c <= 0xf4) {
      const unsigned lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
      if (!in(1, lo, hi)) return problem::utf8;
      len = 4;
    } else {
      return problem::utf8;
    }
    for (std::size_t k = 1; k < len; ++k)
      if (!in(k, 0x80, 0xbf)) return problem::utf8;
    i += len;
  }
  return problem::none;
}

bool blank(char c) { return c == ' ' || c == '\t'; }
bool line_end(char c) { return c == '\n' || c == '\r'; }

// Past the line end at p: "\r\n", "\n" or a lone "\r".
const char* past_line_end(const char* p, const char* end) {
  return (*p == '\r' && p + 1 < end && p[1] == '\n') ? p + 2 : p + 1;
}

// Walks the records of a body (RFC 4180: fields separated by commas,
// quoted with '"' where they hold commas, quotes or line ends, records
// ended by CRLF, LF or CR), skipping blank lines. Each field goes to
// take(record, column, field), record 0 being the header. Stops at the
// first problem, or after the header when `header_only`. A record with
// another count of fields than the header is a problem, and no field
// beyond the header's count reaches take().
template <class Take>
shape walk(const char* p, const char* end, bool header_only, Take take) {
  shape s;
  std::size_t line = 1, record = 0;
  while (p < end) {
    const char* q = p;
    while (q < end && blank(*q)) ++q;
    if (q == end) break;
    if (line_end(*q)) {  // a blank line
      p = past_line_end(q, end);
      ++line;
      continue;
    }
    const std::size_t first_line = line;
    std::size_t count = 0;
    for (;;) {
      while (p < end && blank(*p)) ++p;
      field f;
      if (p < end && *p == '"') {
        const std::size_t quote_line = line;
        const char* start = ++p;
        bool escaped = false;
        for (;;) {
          if (p == end) {
            s.found = problem::unclosed_quote;
            s.line = quote_line;
            return s;
          }
          if (*p == '"') {
            if (p + 1 < end && p[1] == '"') {
              escaped = true;
              p += 2;
              continue;
            }
            break;
          }
          if (*p == '\n' || (*p == '\r' && !(p + 1 < end && p[1] == '\n'))) ++line;
          ++p;
        }
        f = {start, static_cast<std::size_t>(p - start), escaped};
        ++p;
        while (p < end && blank(*p)) ++p;
        if (p < end && *p != ',' && !line_end(*p)) {
          s.found = problem::after_quote;
          s.line = line;
          return s;
        }
        if (escaped && f.size > s.longest) s.longest = f.size;
      } else {
        const char* start = p;
        while (p < end && *p != ',' && !line_end(*p)) ++p;
        const char* last = p;
        while (last > start && blank(last[-1])) --last;
        f = {start, static_cast<std::size_t>(last - start), false};
      }
      if (record == 0 || count < s.columns) take(record, count, f);
      ++count;
      if (p < end && *p == ',') {
        ++p;
        continue;
      }
      break;
    }
    if (p < end) {
      p = past_line_end(p, end);
      ++line;
    }
    if (record == 0) {
      s.columns = count;
      if (header_only) return s;
    } else if (count != s.columns) {
      s.found = problem::field_count;
      s.line = first_line;
      s.fields = count;
      return s;
    }
    ++record;
  }
  s.rows = record == 0 ? 0 : record - 1;
  return s;
}

// The text of a field, its doubled quotes made single in `scratch` (room
// for the longest escaped field) where it has any.
SEXP field_string(const field& f, char* scratch) {
  if (f.size > static_cast<std::size_t>(INT_MAX)) Rf_error("a CSV field is too long");
  if (!f.escaped) return Rf_mkCharLenCE(f.start, static_cast<int>(f.size), CE_UTF8);
  std::size_t n = 0;
  for (std::size_t i = 0; i < f.size; ++i) {
    scratch[n++] = f.start[i];
    if (f.start[i] == '"') ++i;  // the second quote of a pair
  }
  return Rf_mkCharLenCE(scratch, static_cast<int>(n), CE_UTF8);
}

// A missing cell: empty, or "NA".
bool missing(const field& f) {
  return f.size == 0 || (f.size == 2 && !f.escaped && f.start[0] == 'N' && f.start[1] == 'A');
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Does the field read as a decimal number as data files write it ("12",
// "-0.5", ".5", "5.", "+1e-3"): an optional sign, digits with at most one
// point (at least one digit), an optional exponent of digits?
bool number_syntax(const char* p, const char* end) {
  if (p < end && (*p == '+' || *p == '-')) ++p;
  std::size_t digits = 0;
  while (p < end && digit(*p)) ++p, ++digits;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && digit(*p)) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !digit(*p)) return false;
    while (p < end && digit(*p)) ++p;
  }
  return p == end;
}

// Beyond the doubles, the value a number's text rounds to: an infinity
// when its first significant digit stands left of the point (the text is
// above the largest double), else zero (below the smallest); with its sign.
double out_of_range(const char* p, const char* end) {
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  long long order = 0;  // the power of ten of the first significant digit, plus one
  bool seen = false, point = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      point = true;
    } else if (!seen && *p == '0') {
      if (point) --order;
    } else {
      seen = true;
      if (!point) ++order;
    }
  }
  long long exponent = 0;
  if (p < end) {
    ++p;
    const bool minus = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p < end && exponent < 100000; ++p) exponent = exponent * 10 + (*p - '0');
    if (minus) exponent = -exponent;
  }
  const double magnitude = order + exponent > 0 ? HUGE_VAL : 0.0;
  return negative ? -magnitude : magnitude;
}

// The nearest double to a field of number_syntax(); false when the field
// is no number.
bool read_number(const field& f, double* value) {
  const char* p = f.start;
  const char* end = p + f.size;
  if (f.escaped || !number_syntax(p, end)) return false;
  const char* digits = *p == '+' ? p + 1 : p;  // from_chars takes no '+'
  const std::from_chars_result r = std::from_chars(digits, end, *value);
  if (r.ec == std::errc::result_out_of_range) *value = out_of_range(p, end);
  return true;
}

// TRUE or FALSE in any case: 1, 0; else -1.
int read_logical(const field& f) {
  const auto is = [&](const char* word) {
    const std::size_t n = std::strlen(word);
    if (f.size != n || f.escaped) return false;
    for (std::size_t i = 0; i < n; ++i)
      if ((f.start[i] & ~0x20) != word[i]) return false;
    return true;
  };
  return is("TRUE") ? 1 : is("FALSE") ? 0 : -1;
}

// The type of a column, seen cell by cell: numbers when every cell that is
// not missing is a number, logicals when every one is TRUE or FALSE (in any
// case), else text. A column of missing cells only is text.
struct column_kind {
  std::size_t given = 0;  // cells not missing
  bool numbers = true, logicals = true;

  void see(const field& f) {
    if (missing(f)) return;
    if (numbers && (f.escaped || !number_syntax(f.start, f.start + f.size))) {
      numbers = false;
      if (given > 0) logicals = false;  // the cells before were numbers
    }
    if (!numbers && logicals) logicals = read_logical(f) >= 0;
    ++given;
  }
  SEXPTYPE type() const {
    return given == 0 ? STRSXP : numbers ? REALSXP : logicals ? LGLSXP : STRSXP;
  }
};

// A new column of n cells of the kind's type.
SEXP new_column(const column_kind& kind, std::size_t n) {
  const SEXPTYPE type = kind.type();
  const R_xlen_t length = static_cast<R_xlen_t>(n);
  return type == REALSXP ? alloc_column(type, length) : Rf_allocVector(type, length);
}

// Stores a field as cell i of a column of new_column(), NA when missing.
void store(SEXP column, std::size_t i, const field& f, char* scratch) {
  const bool absent = missing(f);
  switch (TYPEOF(column)) {
    case REALSXP:
      if (absent || !read_number(f, REAL(column) + i)) REAL(column)[i] = NA_REAL;
      break;
    case LGLSXP:
      LOGICAL(column)[i] = absent ? NA_LOGICAL : read_logical(f);
      break;
    default:
      SET_STRING_ELT(column, static_cast<R_xlen_t>(i),
                     absent ? NA_STRING : field_string(f, scratch));
  }
}

// The bytes of a body: a raw vector, or one string.
const char* body_bytes(SEXP body, std::size_t* n) {
  if (TYPEOF(body) == RAWSXP) {
    *n = static_cast<std::size_t>(XLENGTH(body));
    return reinterpret_cast<const char*>(RAW(body));
  }
  if (TYPEOF(body) == STRSXP && XLENGTH(body) == 1 && STRING_ELT(body, 0) != NA_STRING) {
    *n = static_cast<std::size_t>(XLENGTH(STRING_ELT(body, 0)));
    return CHAR(STRING_ELT(body, 0));
  }
  Rf_error("a CSV body must be a raw vector or one string");
}

// list(problem, line, fields, expected, columns): see tarnu_csv_read.
SEXP read_result(const shape& s, SEXP columns) {
  const char* names[] = {"problem", "line", "fields", "expected", "columns", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_mkString(problem_names[static_cast<int>(s.found)]));
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(static_cast<int>(s.line)));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(static_cast<double>(s.fields)));
  SET_VECTOR_ELT(out, 3, Rf_ScalarReal(static_cast<double>(s.columns)));
  SET_VECTOR_ELT(out, 4, columns);
  UNPROTECT(1);
  return out;
}

// ---------------------------------------------------------------- times

// The days from 1970-01-01 to a day of the proleptic Gregorian calendar,
// and back (H. Hinnant's algorithms).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

unsigned days_in_month(std::int64_t y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// The kinds of a time's text, as tarnu_parse_times gives them.
enum time_kind { time_missing = 0, time_with_offset = 1, time_local = 2, time_unreadable = 3 };

// The number of `n` digits at p (which must be digits).
int digits_value(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

bool digits_at(const char* p, const char* end, int n) {
  if (end - p < n) return false;
  for (int i = 0; i < n; ++i)
    if (!digit(p[i])) return false;
  return true;
}

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads an ISO 8601 date-time "YYYY-MM-DD[T ]hh:mm[:ss[.f...]][space]
// [Z|+hh:mm|+hhmm]". Returns its kind; for a time with an offset, `seconds`
// is its instant (seconds since 1970 UTC); for a local one, the seconds
// of its wall clock read as UTC; `second` is its seconds field. Both are
// NA where the day is not in the calendar or the clock, the seconds or
// the offset are out of range.
time_kind read_time(const char* p, const char* end, double* seconds, double* second) {
  *seconds = *second = NA_REAL;
  if (!(digits_at(p, end, 4) && end - p >= 16 && p[4] == '-' && digits_at(p + 5, end, 2) &&
        p[7] == '-' && digits_at(p + 8, end, 2) && (p[10] == 'T' || p[10] == ' ') &&
        digits_at(p + 11, end, 2) && p[13] == ':' && digits_at(p + 14, end, 2)))
    return time_unreadable;
  const char* q = p + 16;
  const char* sec_start = nullptr;
  const char* sec_end = nullptr;
  if (q < end && *q == ':') {
    if (!digits_at(q + 1, end, 2)) return time_unreadable;
    sec_start = q + 1;
    q += 3;
    if (q < end && *q == '.') {
      if (!(q + 1 < end && digit(q[1]))) return time_unreadable;
      q += 2;
      while (q < end && digit(*q)) ++q;
    }
    sec_end = q;
  }
  while (q < end && space(*q)) ++q;
  bool offset = false;
  int offset_sign = 1, offset_hours = 0, offset_minutes = 0;
  if (q < end && *q == 'Z') {
    offset = true;
    ++q;
  } else if (q < end && (*q == '+' || *q == '-')) {
    offset = true;
    offset_sign = *q == '-' ? -1 : 1;
    if (!digits_at(q + 1, end, 2)) return time_unreadable;
    offset_hours = digits_value(q + 1, 2);
    q += 3;
    if (q < end && *q == ':') ++q;
    if (!digits_at(q, end, 2)) return time_unreadable;
    offset_minutes = digits_value(q, 2);
    q += 2;
  }
  if (q != end) return time_unreadable;
  const time_kind kind = offset ? time_with_offset : time_local;

  const int year = digits_value(p, 4);
  const int month = digits_value(p + 5, 2), day = digits_value(p + 8, 2);
  const int hour = digits_value(p + 11, 2), minute = digits_value(p + 14, 2);
  double sec = 0;
  if (sec_start != nullptr) std::from_chars(sec_start, sec_end, sec);
  if (month < 1 || month > 12 || day < 1 ||
      day > static_cast<int>(days_in_month(year, static_cast<unsigned>(month))) || hour > 23 ||
      minute > 59 || !(sec < 60) || offset_hours > 18 || offset_minutes > 59)
    return kind;
  const double clock = hour * 3600.0 + minute * 60.0;
  double value = static_cast<double>(days_from_civil(year, static_cast<unsigned>(month),
                                                     static_cast<unsigned>(day))) *
                     86400.0 + clock;
  value = value + sec;
  if (offset) value = value - offset_sign * (offset_hours * 3600.0 + offset_minutes * 60.0);
  *seconds = value;
  *second = sec;
  return kind;
}

// Writes `n` digits of v (0 <= v < 10^n) at p.
char* put_digits(char* p, std::int64_t v, int n) {
  for (int i = n - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  return p + n;
}

// Writes a whole number at p in decimal, with its sign; returns the end.
// (std::to_chars for integers would leave a table of the standard library
// visible among the shared library's symbols.)
char* put_integer(char* p, std::int64_t v) {
  char digits[20];
  int n = 0;
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u > 0);
  if (v < 0) *p++ = '-';
  while (n > 0) *p++ = digits[--n];
  return p;
}

// The most bytes put_utc_time() writes: a year of 11 characters and
// "-MM-DDThh:mm:ssZ".
constexpr std::size_t time_bound = 32;

// Writes an instant (seconds since 1970, UTC) at p as ISO 8601 text in
// UTC, "2024-07-15T20:00:00Z", the seconds cut to whole ones (as R's
// format() shows them); years outside 0 to 9999 as plain numbers. Writes
// nothing for a value that is not finite or beyond the years of a 32-bit
// integer. Returns the end.
char* put_utc_time(char* p, double t) {
  utc_time u;
  if (!utc_of(t, &u)) return p;
  const std::int64_t rest = u.second_of_day;
  p = u.year >= 0 && u.year <= 9999 ? put_digits(p, u.year, 4) : put_integer(p, u.year);
  *p++ = '-';
  p = put_digits(p, u.month, 2);
  *p++ = '-';
  p = put_digits(p, u.day, 2);
  *p++ = 'T';
  p = put_digits(p, rest / 3600, 2);
  *p++ = ':';
  p = put_digits(p, rest / 60 % 60, 2);
  *p++ = ':';
  p = put_digits(p, rest % 60, 2);
  *p++ = 'Z';
  return p;
}

// ---------------------------------------------------------------- writing

// The most bytes a cell of a column of this type takes, its text aside:
// "-2.2250738585072014e-308" (24) for a double, "-2147483647" (11) for an
// integer, "FALSE" (5) for a logical; a time's bound for instants.
std::size_t cell_bound(SEXPTYPE type, bool time) {
  return time ? time_bound : type == REALSXP ? 24 : type == INTSXP ? 11 : 5;
}

bool needs_quotes(const char* s) {
  return std::strpbrk(s, "\",\r\n") != nullptr;
}

// Writes text at p, quoted (its quotes doubled) where it holds a comma, a
// quote or a line end; returns the end.
char* put_text(char* p, const char* s) {
  if (!needs_quotes(s)) {
    const std::size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    return p + n;
  }
  *p++ = '"';
  for (; *s; ++s) {
    if (*s == '"') *p++ = '"';
    *p++ = *s;
  }
  *p++ = '"';
  return p;
}

// Powers of ten, 10^0 to 10^19.
constexpr std::uint64_t powers_of_ten[] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
    100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull,
    10000000000000ull, 100000000000000ull, 1000000000000000ull, 10000000000000000ull,
    100000000000000000ull, 1000000000000000000ull, 10000000000000000000ull};

__extension__ typedef unsigned __int128 uint128;

// m * 2^q * 10^k (m < 2^53, 0 <= k <= 22, -127 <= q) cut to a whole
// number, computed exactly in 128 bits; `up` tells whether rounding it to
// the nearest (ties to even) adds one.
std::uint64_t scaled_whole(std::uint64_t m, int q, int k, bool* up) {
  const uint128 ten_k = k <= 19 ? static_cast<uint128>(powers_of_ten[k])
                                : static_cast<uint128>(powers_of_ten[19]) * powers_of_ten[k - 19];
  const uint128 n = static_cast<uint128>(m) * ten_k;
  *up = false;
  if (q >= 0) return static_cast<std::uint64_t>(n << q);
  const int s = -q;
  const uint128 whole = n >> s;
  const uint128 rest = n - (whole << s);
  const uint128 half = static_cast<uint128>(1) << (s - 1);
  *up = rest > half || (rest == half && (whole & 1) != 0);
  return static_cast<std::uint64_t>(whole);
}

// Writes a double at p as std::to_chars(general, 17) and "%.17g" write it
// (17 significant digits rounded to nearest, ties to even; trailing zeros
// dropped; an exponent below 10^-4), for the finite doubles from 2^-19 to
// 10^17, whose digits 128 bits hold exactly: nearly twice as fast.
// Returns the end, or nullptr for other doubles, left to std::to_chars.
char* put_17_digits(char* p, double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const double a = std::fabs(x);
  if (biased == 0 || !(a >= 1e-6 && a < 1e17)) return nullptr;
  const std::uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
  const int q = biased - 1075;
  // the decimal exponent, or one less: then the digits are too few and
  // the next try has it
  int d = static_cast<int>(std::floor((biased - 1023) * 0.30102999566398120));
  std::uint64_t digits = 0;
  bool up = false;
  for (int tries = 0;; ++tries) {
    const int k = 16 - d;
    if (tries == 3 || k < 0 || k > 22) return nullptr;
    digits = scaled_whole(m, q, k, &up);
    if (digits >= powers_of_ten[17]) {
      ++d;
    } else if (digits < powers_of_ten[16]) {
      --d;
    } else {
      break;
    }
  }
  digits += up ? 1 : 0;
  if (digits == powers_of_ten[17]) {  // rounded up to the next power of ten
    digits = powers_of_ten[16];
    ++d;
  }
  char text[17];
  for (int i = 16; i >= 0; --i, digits /= 10) text[i] = static_cast<char>('0' + digits % 10);
  int kept = 17;
  while (kept > 1 && text[kept - 1] == '0') --kept;
  if (x < 0) *p++ = '-';
  if (d >= 0) {  // d <= 16: the whole part, then the fraction if any
    std::memcpy(p, text, static_cast<std::size_t>(d + 1));
    p += d + 1;
    if (kept > d + 1) {
      *p++ = '.';
      std::memcpy(p, text + d + 1, static_cast<std::size_t>(kept - d - 1));
      p += kept - d - 1;
    }
  } else if (d >= -4) {  // 0.000ddd
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -d - 1; ++i) *p++ = '0';
    std::memcpy(p, text, static_cast<std::size_t>(kept));
    p += kept;
  } else {  // d.ddde-05 or e-06
    *p++ = text[0];
    if (kept > 1) {
      *p++ = '.';
      std::memcpy(p, text + 1, static_cast<std::size_t>(kept - 1));
      p += kept - 1;
    }
    std::memcpy(p, "e-0", 3);
    p += 3;
    *p++ = static_cast<char>('0' - d);
  }
  return p;
}

// Writes cell i of a column at p (nothing for a missing value or a
// double that is not finite), doubles of a column of instants as times
// (`time`); returns the end.
char* put_cell(char* p, SEXP column, bool time, R_xlen_t i) {
  switch (TYPEOF(column)) {
    case REALSXP: {
      const double x = REAL(column)[i];
      if (time) return put_utc_time(p, x);
      if (!std::isfinite(x)) return p;
      if (char* end = put_17_digits(p, x)) return end;
      return std::to_chars(p, p + 24, x, std::chars_format::general, 17).ptr;
    }
    case INTSXP: {
      const int x = INTEGER(column)[i];
      if (x == NA_INTEGER) return p;
      return put_integer(p, x);
    }
    case LGLSXP: {
      const int x = LOGICAL(column)[i];
      if (x == NA_LOGICAL) return p;
      const char* word = x ? "TRUE" : "FALSE";
      const std::size_t n = x ? 4 : 5;
      std::memcpy(p, word, n);
      return p + n;
    }
    default: {
      SEXP s = STRING_ELT(column, i);
      return s == NA_STRING ? p : put_text(p, Rf_translateCharUTF8(s));
    }
  }
}

// The bytes text takes written by put_text().
std::size_t text_bound(const char* s) {
  std::size_t n = std::strlen(s);
  if (!needs_quotes(s)) return n;
  for (const char* q = s; *q; ++q) n += *q == '"';
  return n + 2;
}

// The finalizer of an external pointer to memory from malloc(): frees it
// (once).
void free_scratch(SEXP holder) {
  std::free(R_ExternalPtrAddr(holder));
  R_ClearExternalPtr(holder);
}

}  // namespace

bool utc_of(double t, utc_time* u, utc_day* last) {
  if (!(std::fabs(t) < 6e16)) return false;  // NaN too
  const std::int64_t whole = static_cast<std::int64_t>(std::floor(t));
  std::int64_t days = whole / 86400, rest = whole % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  if (last != nullptr && last->known && last->days == days) {
    u->year = last->year;
    u->month = last->month;
    u->day = last->day;
  } else {
    civil_from_days(days, &u->year, &u->month, &u->day);
    if (last != nullptr) *last = utc_day{true, days, u->year, u->month, u->day};
  }
  u->second_of_day = rest;
  return true;
}

// tarnu_csv_read: a CSV body (a raw vector or one string, its size checked
// before) read into columns: list(problem, line, fields, expected,
// columns). `problem` is "" for a readable body, else the name of what is
// wrong ("nul", "utf8", "unclosed_quote", "after_quote", "field_count"), on
// `line`, which has `fields` fields where the header has `expected`.
// `columns` is a named list of the columns (see column_kind), the names
// being the header's fields; NULL for an unreadable body or one without a
// header. A UTF-8 byte-order mark before the header is skipped. The body
// is walked three times: its header, the kinds of its columns, their
// cells; nothing is kept of it but the columns.
SEXP tarnu_csv_read(SEXP body) {
  std::size_t n = 0;
  const char* text = body_bytes(body, &n);
  if (n >= 3 && std::memcmp(text, "\xef\xbb\xbf", 3) == 0) {
    text += 3;
    n -= 3;
  }
  const char* end = text + n;
  shape s;
  s.found = check_text(reinterpret_cast<const unsigned char*>(text), n);
  if (s.found == problem::none) s = walk(text, end, true, [](std::size_t, std::size_t, const field&) {});
  if (s.found != problem::none || s.columns == 0) return read_result(s, R_NilValue);

  const std::size_t columns = s.columns;
  column_kind* kinds = reinterpret_cast<column_kind*>(R_alloc(columns, sizeof(column_kind)));
  for (std::size_t k = 0; k < columns; ++k) kinds[k] = column_kind();
  s = walk(text, end, false, [&](std::size_t record, std::size_t column, const field& f) {
    if (record > 0) kinds[column].see(f);
  });
  if (s.found != problem::none) return read_result(s, R_NilValue);

  char* scratch = R_alloc(s.longest + 1, 1);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(columns)));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(columns)));
  for (std::size_t k = 0; k < columns; ++k)
    SET_VECTOR_ELT(out, static_cast<R_xlen_t>(k), new_column(kinds[k], s.rows));
  walk(text, end, false, [&](std::size_t record, std::size_t column, const field& f) {
    if (record == 0) {
      SET_STRING_ELT(names, static_cast<R_xlen_t>(column), field_string(f, scratch));
    } else {
      store(VECTOR_ELT(out, static_cast<R_xlen_t>(column)), record - 1, f, scratch);
    }
  });
  Rf_setAttrib(out, R_NamesSymbol, names);
  SEXP result = read_result(s, out);
  UNPROTECT(2);
  return result;
}

// tarnu_text_column: text cells (a character vector) read as a CSV column
// is (see column_kind), "" and "NA" missing.
SEXP tarnu_text_column(SEXP x) {
  if (TYPEOF(x) != STRSXP) Rf_error("text cells must be a character vector");
  const std::size_t n = static_cast<std::size_t>(XLENGTH(x));
  const auto cell = [&](std::size_t i) {
    SEXP s = STRING_ELT(x, static_cast<R_xlen_t>(i));
    if (s == NA_STRING) return field{"", 0, false};
    const char* c = Rf_translateCharUTF8(s);
    return field{c, std::strlen(c), false};
  };
  column_kind kind;
  for (std::size_t i = 0; i < n; ++i) kind.see(cell(i));
  SEXP out = PROTECT(new_column(kind, n));
  for (std::size_t i = 0; i < n; ++i) store(out, i, cell(i), nullptr);
  UNPROTECT(1);
  return out;
}

// tarnu_csv_write: the columns (a list of doubles, integers, logicals or
// text, all of one length) as CSV bytes in a raw vector: a header of
// `names`, then a record per row, each line ended by `eol`. Doubles have
// 17 significant digits (which read back as the same double), those of
// the columns where `times` is TRUE are instants written as UTC times (see
// put_utc_time()); missing values and doubles that are not finite are
// empty cells; text is quoted where it holds a comma, a quote or a line
// end.
SEXP tarnu_csv_write(SEXP columns, SEXP names, SEXP times, SEXP eol) {
  if (TYPEOF(columns) != VECSXP || TYPEOF(names) != STRSXP ||
      XLENGTH(names) != XLENGTH(columns) || TYPEOF(times) != LGLSXP ||
      XLENGTH(times) != XLENGTH(columns) || TYPEOF(eol) != STRSXP || XLENGTH(eol) != 1)
    Rf_error("writing CSV requires a list of columns, their names, time flags and a line end");
  const R_xlen_t k = XLENGTH(columns);
  const R_xlen_t n = k > 0 ? XLENGTH(VECTOR_ELT(columns, 0)) : 0;
  const char* line_end_text = Rf_translateCharUTF8(STRING_ELT(eol, 0));
  const std::size_t eol_size = std::strlen(line_end_text);

  // the most bytes the text can take: a double's bound per cell, text
  // counted exactly
  double bound = static_cast<double>(eol_size) * static_cast<double>(n + 1) +
                 static_cast<double>(k) * static_cast<double>(n + 1);
  for (R_xlen_t j = 0; j < k; ++j) {
    SEXP column = VECTOR_ELT(columns, j);
    const SEXPTYPE type = TYPEOF(column);
    if ((type != REALSXP && type != INTSXP && type != LGLSXP && type != STRSXP) ||
        XLENGTH(column) != n)
      Rf_error("every CSV column must be doubles, integers, logicals or text, all of one length");
    if (STRING_ELT(names, j) == NA_STRING) Rf_error("CSV column names must not be NA");
    bound += static_cast<double>(text_bound(Rf_translateCharUTF8(STRING_ELT(names, j))));
    if (type != STRSXP) {
      bound += static_cast<double>(cell_bound(type, LOGICAL(times)[j] == TRUE)) *
               static_cast<double>(n);
      continue;
    }
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP s = STRING_ELT(column, i);
      if (s != NA_STRING) bound += static_cast<double>(text_bound(Rf_translateCharUTF8(s)));
    }
  }
  if (bound > static_cast<double>(R_XLEN_T_MAX)) Rf_error("the CSV text would be too long");

  // the text is written in memory of the C heap, not R's: a scratch
  // buffer of the bound's size in R's heap would count towards its next
  // collection. The external pointer frees it if R jumps out.
  SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
  R_RegisterCFinalizer(holder, free_scratch);
  char* const buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(bound) + 1));
  if (buffer == nullptr) Rf_error("no memory for the CSV text");
  R_SetExternalPtrAddr(holder, buffer);
  char* p = buffer;
  for (R_xlen_t j = 0; j < k; ++j) {
    if (j > 0) *p++ = ',';
    p = put_text(p, Rf_translateCharUTF8(STRING_ELT(names, j)));
  }
  std::memcpy(p, line_end_text, eol_size);
  p += eol_size;
  for (R_xlen_t i = 0; i < n; ++i) {
    for (R_xlen_t j = 0; j < k; ++j) {
      if (j > 0) *p++ = ',';
      p = put_cell(p, VECTOR_ELT(columns, j), LOGICAL(times)[j] == TRUE, i);
    }
    std::memcpy(p, line_end_text, eol_size);
    p += eol_size;
  }
  const R_xlen_t size = static_cast<R_xlen_t>(p - buffer);
  SEXP out = PROTECT(Rf_allocVector(RAWSXP, size));
  if (size > 0) std::memcpy(RAW(out), buffer, static_cast<std::size_t>(size));
  free_scratch(holder);
  UNPROTECT(2);
  return out;
}

// tarnu_parse_times: ISO 8601 date-times (a character vector) read:
// list(seconds, second, kind), see read_time(). `kind` is 0 for a missing
// or empty cell, 1 for a time with an offset, 2 for one without, 3 for
// text of another form.
SEXP tarnu_parse_times(SEXP x) {
  if (TYPEOF(x) != STRSXP) Rf_error("times must be a character vector");
  const R_xlen_t n = XLENGTH(x);
  const char* names[] = {"seconds", "second", "kind", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP seconds = SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, n));
  SEXP second = SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, n));
  SEXP kind = SET_VECTOR_ELT(out, 2, Rf_allocVector(INTSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP s = STRING_ELT(x, i);
    const char* c = s == NA_STRING ? "" : Rf_translateCharUTF8(s);
    const std::size_t size = std::strlen(c);
    if (size == 0) {
      REAL(seconds)[i] = REAL(second)[i] = NA_REAL;
      INTEGER(kind)[i] = time_missing;
      continue;
    }
    INTEGER(kind)[i] = read_time(c, c + size, REAL(seconds) + i, REAL(second) + i);
  }
  UNPROTECT(1);
  return out;
}

// tarnu_format_utc_times: instants (seconds since 1970, UTC) as ISO 8601
// text in UTC (see put_utc_time()); NA where put_utc_time() writes nothing.
SEXP tarnu_format_utc_times(SEXP x) {
  if (TYPEOF(x) != REALSXP) Rf_error("times must be doubles");
  const R_xlen_t n = XLENGTH(x);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  char text[time_bound];
  for (R_xlen_t i = 0; i < n; ++i) {
    const char* end = put_utc_time(text, REAL(x)[i]);
    SET_STRING_ELT(out, i, end == text ? NA_STRING
                                       : Rf_mkCharLenCE(text, static_cast<int>(end - text), CE_UTF8));
  }
  UNPROTECT(1);
  return out;
}

// tarnu_utc_fields: the UTC calendar fields of instants (seconds since
// 1970): a list of integer year, month (1-12), day, hour and minute, the
// fields as.POSIXlt() gives for the whole second at or before each instant;
// NA for an instant that is NA, not finite or beyond the years of a 32-bit
// integer.
SEXP tarnu_utc_fields(SEXP x) {
  if (TYPEOF(x) != REALSXP) Rf_error("times must be doubles");
  const R_xlen_t n = XLENGTH(x);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
  int* field[5];
  for (int k = 0; k < 5; ++k) {
    SET_VECTOR_ELT(out, k, Rf_allocVector(INTSXP, n));
    field[k] = INTEGER(VECTOR_ELT(out, k));
  }
  const double* t = REAL(x);
  utc_day last;
  for (R_xlen_t i = 0; i < n; ++i) {
    utc_time u;
    if (!utc_of(t[i], &u, &last)) {
      for (int k = 0; k < 5; ++k) field[k][i] = NA_INTEGER;
      continue;
    }
    field[0][i] = static_cast<int>(u.year);
    field[1][i] = static_cast<int>(u.month);
    field[2][i] = static_cast<int>(u.day);
    field[3][i] = static_cast<int>(u.second_of_day / 3600);
    field[4][i] = static_cast<int>(u.second_of_day % 3600 / 60);
  }
  UNPROTECT(1);
  return out;
}

// tarnu_whole_minutes: instants (seconds since 1970, doubles) rounded to
// the whole minute as R's floor(x / 60 + 0.5) * 60 does, in one pass: the
// same operations in the same order, NA and NaN carried through.
SEXP tarnu_whole_minutes(SEXP x) {
  if (TYPEOF(x) != REALSXP) Rf_error("times must be doubles");
  const R_xlen_t n = XLENGTH(x);
  SEXP out = Rf_allocVector(REALSXP, n);
  const double* t = REAL(x);
  double* rounded = REAL(out);
  for (R_xlen_t i = 0; i < n; ++i) {
    const double v = t[i];
    // R's floor() hands a NaN back as it came
    const double minutes = v != v ? v / 60 + 0.5 : std::floor(v / 60 + 0.5);
    rounded[i] = minutes * 60;
  }
  return out;
}
