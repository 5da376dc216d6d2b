// The batch calculation over a table of input columns: tarnu_calculate, the
// documented routine (17 columns by position, a status and a message per
// row), and tarnu_compute_rows, the package's own (named columns of n rows
// or of one, a cause per row, or the rows judged by the R layer's rules
// with their statuses). The columns, result columns and causes are those
// of tarnu_rows.h; this file keeps R's part: the shape checks, R's NA test
// and the R objects.
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include <cstring>
#include <type_traits>

#include "binding.h"
#include "tarnu_model.h"
#include "tarnu_rows.h"

namespace {

using namespace tarnu;

// Rows between two polls for a user interrupt.
constexpr R_xlen_t interrupt_interval = 1024;
// Rows are handed to the batch path in blocks that never straddle a poll.
static_assert(interrupt_interval % batch_rows == 0,
              "a block of rows must not straddle an interrupt poll");

// An input column as the row loop reads it: doubles or integers (R's
// integers and logicals), row r at element r * step (a step of 0 for a
// column of one value).
struct input_column {
  const double* real = nullptr;
  const int* integer = nullptr;
  R_xlen_t step = 1;

  double at(R_xlen_t r) const {
    const R_xlen_t i = r * step;
    if (real != nullptr) return real[i];
    const int v = integer[i];
    return v == NA_INTEGER ? NA_REAL : static_cast<double>(v);
  }
};

// The result columns common to both routines: the five values, allocated,
// protected and placed into `result` from its element `first` on.
void add_value_columns(SEXP result, SEXP names, int first, R_xlen_t n,
                       double* value[n_result_values]) {
  for (int k = 0; k < n_result_values; ++k) {
    SEXP column = PROTECT(alloc_column(REALSXP, n));
    SET_VECTOR_ELT(result, first + k, column);
    SET_STRING_ELT(names, first + k, Rf_mkChar(value_table[k].name));
    value[k] = REAL(column);
  }
}

// The calendar fields year, month, day, hour and minute: the first five
// input columns, which an instant may give instead.
constexpr int n_instant_fields = 5;

// Writes into field[0..4] the UTC calendar fields of the instant t (UTC
// seconds since 1970): NA for an instant that is NA or NaN, and 1 January
// of the year 0, 00:00, for one that is not finite or has no year of a
// 32-bit integer (the model fails it as outside the sun's years). `last`
// keeps the day last converted (see utc_of()).
void instant_fields(double t, double* field, utc_day* last) {
  utc_time u;
  if (utc_of(t, &u, last)) {
    const double v[n_instant_fields] = {static_cast<double>(u.year),
                                        static_cast<double>(u.month),
                                        static_cast<double>(u.day),
                                        static_cast<double>(u.second_of_day / 3600),
                                        static_cast<double>(u.second_of_day % 3600 / 60)};
    for (int k = 0; k < n_instant_fields; ++k) field[k] = v[k];
  } else {
    const double none[n_instant_fields] = {0, 1, 1, 0, 0};
    for (int k = 0; k < n_instant_fields; ++k) field[k] = t != t ? NA_REAL : none[k];
  }
}

// What compute_rows does with the sun of each row it computes: nothing.
struct no_sun {
  void operator()(R_xlen_t, const row_sun&) const {}
};

// Computes the n rows of the columns `col` (indexed by column::input):
// `store(r, cause)` receives the cause of each row, and the value columns
// `value` the results of the computed rows (NA in the others). With an
// `instant` column, the calendar fields of each row are its instant's (see
// instant_fields()), and the columns of col for them are not read. With a
// `seen` other than no_sun, `seen(r, sun)` receives the model's sun of each
// row handed to the model (see row_sun), in row order, before its cause.
// Polls for a user interrupt every interrupt_interval rows.
template <class Store, class Seen = no_sun>
void compute_rows(const input_column* col, const input_column* instant, R_xlen_t n,
                  double* const* value, Store store, Seen seen = Seen()) {
  constexpr bool wants_sun = !std::is_same<Seen, no_sun>::value;
  // One block of rows: the valid rows in the driver's form, their results,
  // their suns and their positions in the table.
  row_input rows[batch_rows];
  row_result results[batch_rows];
  row_sun suns[wants_sun ? batch_rows : 1];
  R_xlen_t position[batch_rows];

  utc_day last_day;
  for (R_xlen_t start = 0; start < n; start += batch_rows) {
    const R_xlen_t end = n - start < batch_rows ? n : start + batch_rows;
    int valid = 0;
    for (R_xlen_t r = start; r < end; ++r) {
      if (r % interrupt_interval == 0) R_CheckUserInterrupt();
      for (int k = 0; k < n_result_values; ++k) value[k][r] = R_NaReal;

      double field[n_input_columns];
      int failed = 0;
      const int first = instant == nullptr ? 0 : n_instant_fields;
      if (instant != nullptr) instant_fields(instant->at(r), field, &last_day);
      for (int k = 0; k < n_input_columns; ++k) {
        if (k >= first) field[k] = col[k].at(r);
        // R_IsNA is a call into R, needed for non-finite values only
        if (!tarnu::finite(field[k]) && R_IsNA(field[k])) {
          failed = missing_cause(k);
          break;
        }
      }
      if (failed == 0) failed = check_row(field, &rows[valid]);
      if (failed != 0) {
        store(r, failed);
      } else {
        position[valid++] = r;
      }
    }

    compute_wbgt_batch(rows, results, valid, batch_lanes, batch_kernel::best,
                       wants_sun ? suns : nullptr);

    for (int i = 0; i < valid; ++i) {
      const R_xlen_t r = position[i];
      const row_result& res = results[i];
      if (wants_sun) seen(r, suns[i]);
      bool finite = true;
      for (int k = 0; k < n_result_values; ++k)
        finite = finite && R_finite(static_cast<double>(res.value[k]));
      if (res.code == -1) {
        store(r, cause::not_converged);
      } else if (res.code != 0 || !finite) {
        store(r, cause::invalid_result);
      } else {
        store(r, cause::computed);
        // A solver that failed while the row as a whole succeeded (only the
        // psychrometric wet bulb can) leaves the failure value: store NA.
        for (int k = 0; k < n_result_values; ++k)
          value[k][r] = res.value[k] == failure_value
                            ? R_NaReal
                            : static_cast<double>(res.value[k]);
      }
    }
  }
}

// An input column of n rows or of one value, doubles, integers or
// logicals, as the row loop reads it; `name` names it in errors.
input_column input_column_of(SEXP column, R_xlen_t n, const char* name) {
  input_column c;
  const int type = TYPEOF(column);
  if (type != REALSXP && type != INTSXP && type != LGLSXP)
    Rf_error("native input column %s must be numeric", name);
  const R_xlen_t length = XLENGTH(column);
  if (length != n && length != 1)
    Rf_error("native input column %s must have the count of rows or one value", name);
  if (type == REALSXP) {
    c.real = REAL(column);
  } else {
    c.integer = type == INTSXP ? INTEGER(column) : LOGICAL(column);
  }
  c.step = length == 1 ? 0 : 1;
  return c;
}

// The column of `columns` named `name`, or R_NilValue.
SEXP column_named(SEXP columns, SEXP names, const char* name) {
  for (R_xlen_t j = 0; j < XLENGTH(columns); ++j)
    if (std::strcmp(CHAR(STRING_ELT(names, j)), name) == 0) return VECTOR_ELT(columns, j);
  return R_NilValue;
}

}  // namespace

SEXP tarnu_calculate(SEXP columns) {
  if (TYPEOF(columns) != VECSXP || XLENGTH(columns) != n_input_columns)
    Rf_error("native calculation requires exactly %d input columns", n_input_columns);
  const R_xlen_t n = XLENGTH(VECTOR_ELT(columns, 0));
  input_column col[n_input_columns];
  for (int k = 0; k < n_input_columns; ++k) {
    SEXP column = VECTOR_ELT(columns, k);
    if (TYPEOF(column) != REALSXP)
      Rf_error("native input column %s must be numeric", input_column_names[k]);
    if (XLENGTH(column) != n) Rf_error("native input columns must have equal lengths");
    col[k].real = REAL(column);
  }

  SEXP result = PROTECT(Rf_allocVector(VECSXP, n_output_columns));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n_output_columns));
  SEXP status_column = PROTECT(alloc_column(INTSXP, n));
  SEXP message = PROTECT(Rf_allocVector(STRSXP, n));
  SET_VECTOR_ELT(result, 0, status_column);
  SET_VECTOR_ELT(result, 1, message);
  SET_STRING_ELT(names, 0, Rf_mkChar(output_column_names[0]));
  SET_STRING_ELT(names, 1, Rf_mkChar(output_column_names[1]));
  double* value[n_result_values];
  add_value_columns(result, names, 2, n, value);
  Rf_setAttrib(result, R_NamesSymbol, names);

  // The R string (CHARSXP) of each cause's message, made once per call at
  // its first row; the message column, protected, keeps it alive.
  SEXP strings[n_causes] = {};
  int* status_code = INTEGER(status_column);
  compute_rows(col, nullptr, n, value, [&](R_xlen_t r, int c) {
    const cause_entry& entry = cause_of(c);
    SEXP& s = strings[c - 1];
    if (s == nullptr) s = Rf_mkChar(entry.message);
    status_code[r] = entry.status;
    SET_STRING_ELT(message, r, s);
  });
  UNPROTECT(4 + n_result_values);
  return result;
}

namespace {

// The judgement of a chunk's computed rows by the rules of the R layer
// (observation_chunk() in R/pipeline.R gives it as a list):
// - rules: per row, the cause of an implausible input found before the
//   routine (0 for none; a cause whose status is not that of a missing or
//   invalid input), integers;
// - fail: whether a row with such a cause fails with it;
// - status: the status of each cause, by its code (the causes of the R
//   layer follow the routine's);
// - margin: how far (K) a wet bulb may lie above its dry counterpart;
// - codes: the causes of a psychrometric and of a natural wet bulb beyond it;
// - into: NULL, or list(columns, first): the columns status, cause and the
//   five values, to be written from their row `first` on;
// - solar: NULL, or list(limit, codes): the terms of the irradiance rule,
//   judged from the model's sun of each row it computes (see
//   solar_rule_row() in sun.cpp).
struct judgement {
  const int* rules = nullptr;
  bool fail = false;
  const int* status = nullptr;
  R_xlen_t n_status = 0;
  double margin = 0;
  int psychrometric = 0, natural = 0;
};

// The element `name` of the list x, or R_NilValue.
SEXP element(SEXP x, const char* name) {
  return column_named(x, Rf_getAttrib(x, R_NamesSymbol), name);
}

// The status of cause c, which must be one of the judgement's.
int status_of(const judgement& j, int c) {
  if (c < 1 || c > j.n_status) Rf_error("native row computation met an unknown cause %d", c);
  return j.status[c - 1];
}

bool routine_failed(int status) {
  return status == status::missing_input || status == status::invalid_input;
}

// The rows [0, n) after the routine: a row with a rule's cause that the
// routine failed for a missing or invalid input is not judged and keeps
// the routine's cause; otherwise, with `fail`, it takes the rule's cause
// (whose status is neither of those) and NA values. A row still computed
// whose psychrometric wet bulb lies more than the margin above the air
// temperature (`air`), or its natural wet bulb above the warmer of the air
// and the globe, takes the cause of that and NA values (the psychrometric
// first). Sets each row's status and counts its cause into `counts`. The
// comparisons are R's: a missing value on either side judges nothing.
// Returns the number of rows not judged.
R_xlen_t judge_rows(const judgement& j, const input_column& air, R_xlen_t n, int* cause,
                    int* status_out, double* const* value, int* counts) {
  R_xlen_t not_judged = 0;
  for (R_xlen_t r = 0; r < n; ++r) {
    int c = cause[r];
    int status = status_of(j, c);
    const bool failed = routine_failed(status);
    const int rule = j.rules[r];
    not_judged += rule != 0 && failed;
    int now = c;
    if (j.fail && rule > 0 && !failed) now = rule;
    if (now == c && !failed) {
      const double a = air.at(r);
      const double globe = value[value::globe_temperature_c][r];
      const double warmer = a != a || globe != globe ? NA_REAL : a > globe ? a : globe;
      if (value[value::natural_wet_bulb_c][r] - warmer > j.margin) now = j.natural;
      if (value[value::psychrometric_wet_bulb_c][r] - a > j.margin) now = j.psychrometric;
    }
    if (now != c) {
      for (int k = 0; k < n_result_values; ++k) value[k][r] = NA_REAL;
      c = now;
      status = status_of(j, c);
    }
    cause[r] = c;
    status_out[r] = status;
    ++counts[c - 1];
  }
  return not_judged;
}

// The store columns status, cause and the five values: allocated, or the
// rows from `first` of the columns of `into`.
struct store_place {
  int* status;
  int* cause;
  double* value[n_result_values];
};

store_place place_in(SEXP into, R_xlen_t n) {
  SEXP columns = element(into, "columns");
  const double first = Rf_asReal(element(into, "first"));
  if (TYPEOF(columns) != VECSXP || XLENGTH(columns) != 2 + n_result_values)
    Rf_error("native row computation requires the store's columns");
  const R_xlen_t length = XLENGTH(VECTOR_ELT(columns, 0));
  if (!(first >= 1 && first - 1 + static_cast<double>(n) <= static_cast<double>(length)))
    Rf_error("native row computation requires rows within the store");
  const R_xlen_t offset = static_cast<R_xlen_t>(first) - 1;
  for (int k = 0; k < 2 + n_result_values; ++k) {
    SEXP x = VECTOR_ELT(columns, k);
    if (TYPEOF(x) != (k < 2 ? INTSXP : REALSXP) || XLENGTH(x) != length)
      Rf_error("native row computation requires the store's columns");
  }
  store_place p;
  p.status = INTEGER(VECTOR_ELT(columns, 0)) + offset;
  p.cause = INTEGER(VECTOR_ELT(columns, 1)) + offset;
  for (int k = 0; k < n_result_values; ++k) p.value[k] = REAL(VECTOR_ELT(columns, 2 + k)) + offset;
  return p;
}

judgement judgement_of(SEXP judge, R_xlen_t n) {
  judgement j;
  SEXP rules = element(judge, "rules"), status = element(judge, "status"),
       codes = element(judge, "codes");
  if (TYPEOF(rules) != INTSXP || XLENGTH(rules) != n)
    Rf_error("native row computation requires a rule's cause for each row");
  if (TYPEOF(status) != INTSXP || TYPEOF(codes) != INTSXP || XLENGTH(codes) != 2)
    Rf_error("native row computation requires the statuses and codes of the causes");
  j.rules = INTEGER(rules);
  j.fail = Rf_asLogical(element(judge, "fail")) == TRUE;
  j.status = INTEGER(status);
  j.n_status = XLENGTH(status);
  j.margin = Rf_asReal(element(judge, "margin"));
  j.psychrometric = INTEGER(codes)[0];
  j.natural = INTEGER(codes)[1];
  return j;
}

}  // namespace

// tarnu_compute_rows: the rows of `columns` (named, each of `rows` rows or
// of one value; `utc_time` in place of the five calendar fields if need
// be). Without a judgement (`judge` NULL): list(cause, the five values).
// With one (see judgement): list(columns, causes, dropped, rules, peaks):
// the columns status, cause and the five values (NULL when written `into` a
// store), the count of rows of each cause, the rows (from 1) whose rule's
// cause was not judged because the routine failed them, and with the
// irradiance rule (`solar`), the rules' causes when it added some (else
// NULL) and the sums of the time-zone check by site (see solar_rule_row()
// in sun.cpp; else NULL).
SEXP tarnu_compute_rows(SEXP columns, SEXP rows, SEXP judge) {
  SEXP given = Rf_getAttrib(columns, R_NamesSymbol);
  if (TYPEOF(columns) != VECSXP || TYPEOF(given) != STRSXP ||
      XLENGTH(given) != XLENGTH(columns))
    Rf_error("native row computation requires the %d input columns by name",
             n_input_columns);
  if ((TYPEOF(rows) != REALSXP && TYPEOF(rows) != INTSXP) || XLENGTH(rows) != 1)
    Rf_error("native row computation requires a count of rows");
  const double count = Rf_asReal(rows);
  if (!(count >= 0 && count <= static_cast<double>(R_XLEN_T_MAX) &&
        count == static_cast<double>(static_cast<R_xlen_t>(count))))
    Rf_error("native row computation requires a count of rows");
  const R_xlen_t n = static_cast<R_xlen_t>(count);

  // the instants in place of the five calendar fields, or the fields
  SEXP instants = column_named(columns, given, "utc_time");
  const bool time_given = instants != R_NilValue;
  input_column time;
  if (time_given) {
    if (TYPEOF(instants) != REALSXP) Rf_error("native input column utc_time must be double");
    time = input_column_of(instants, n, "utc_time");
  }
  if (XLENGTH(columns) != n_input_columns - (time_given ? n_instant_fields - 1 : 0))
    Rf_error("native row computation requires the %d input columns by name",
             n_input_columns);
  input_column col[n_input_columns];
  for (int k = time_given ? n_instant_fields : 0; k < n_input_columns; ++k) {
    SEXP column = column_named(columns, given, input_column_names[k]);
    if (column == R_NilValue)
      Rf_error("native row computation lacks the input column %s", input_column_names[k]);
    col[k] = input_column_of(column, n, input_column_names[k]);
  }

  if (judge == R_NilValue) {
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 1 + n_result_values));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 1 + n_result_values));
    SEXP cause_column = PROTECT(alloc_column(INTSXP, n));
    SET_VECTOR_ELT(result, 0, cause_column);
    SET_STRING_ELT(names, 0, Rf_mkChar("cause"));
    double* value[n_result_values];
    add_value_columns(result, names, 1, n, value);
    Rf_setAttrib(result, R_NamesSymbol, names);

    int* cause_code = INTEGER(cause_column);
    compute_rows(col, time_given ? &time : nullptr, n, value,
                 [cause_code](R_xlen_t r, int c) { cause_code[r] = c; });
    UNPROTECT(3 + n_result_values);
    return result;
  }

  // judged, into the store's columns or new ones
  if (TYPEOF(judge) != VECSXP) Rf_error("native row computation requires a judgement or NULL");
  judgement j = judgement_of(judge, n);
  SEXP into = element(judge, "into");
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 5));
  const char* labels[] = {"columns", "causes", "dropped", "rules", "peaks"};
  for (int k = 0; k < 5; ++k) SET_STRING_ELT(names, k, Rf_mkChar(labels[k]));
  Rf_setAttrib(result, R_NamesSymbol, names);
  store_place place;
  int protected_columns = 0;
  if (into == R_NilValue) {
    SEXP store = Rf_allocVector(VECSXP, 2 + n_result_values);
    SET_VECTOR_ELT(result, 0, store);
    SEXP store_names = Rf_allocVector(STRSXP, 2 + n_result_values);
    Rf_setAttrib(store, R_NamesSymbol, store_names);
    SET_STRING_ELT(store_names, 0, Rf_mkChar("status"));
    SET_STRING_ELT(store_names, 1, Rf_mkChar("cause"));
    SET_VECTOR_ELT(store, 0, alloc_column(INTSXP, n));
    SET_VECTOR_ELT(store, 1, alloc_column(INTSXP, n));
    place.status = INTEGER(VECTOR_ELT(store, 0));
    place.cause = INTEGER(VECTOR_ELT(store, 1));
    add_value_columns(store, store_names, 2, n, place.value);
    protected_columns = n_result_values;
  } else {
    place = place_in(into, n);
  }
  SEXP counts = Rf_allocVector(INTSXP, j.n_status);
  SET_VECTOR_ELT(result, 1, counts);
  std::memset(INTEGER(counts), 0, sizeof(int) * static_cast<std::size_t>(j.n_status));
  int* cause_code = place.cause;
  auto store = [cause_code](R_xlen_t r, int c) { cause_code[r] = c; };
  SEXP solar = element(judge, "solar");
  if (solar == R_NilValue) {
    compute_rows(col, time_given ? &time : nullptr, n, place.value, store);
  } else {
    // the irradiance rule on each row the model computes, from its sun: a
    // row without a rule's cause yet takes the irradiance's; the rules are
    // copied at the first such row
    const input_column &latitude = col[column::latitude_deg_north],
                       &longitude = col[column::longitude_deg_east];
    solar_rule* rule = solar_rule_of(element(solar, "limit"), element(solar, "codes"),
                                     latitude.step == 0 && longitude.step == 0);
    int* own_rules = nullptr;
    auto judge_sun = [&](R_xlen_t r, const row_sun& sun) {
      const int c = solar_rule_row(rule, col[column::solar_w_m2].at(r),
                                   col[column::averaging_minutes].at(r), latitude.at(r),
                                   longitude.at(r), sun);
      if (c == 0 || j.rules[r] != 0) return;
      if (own_rules == nullptr) {
        SEXP copy = Rf_allocVector(INTSXP, n);
        SET_VECTOR_ELT(result, 3, copy);
        own_rules = INTEGER(copy);
        std::memcpy(own_rules, j.rules, sizeof(int) * static_cast<std::size_t>(n));
        j.rules = own_rules;
      }
      own_rules[r] = c;
    };
    compute_rows(col, time_given ? &time : nullptr, n, place.value, store, judge_sun);
    SET_VECTOR_ELT(result, 4, solar_rule_sums(rule));
  }
  const R_xlen_t n_dropped = judge_rows(j, col[column::air_temperature_c], n, place.cause,
                                        place.status, place.value, INTEGER(counts));
  // the rows not judged: a rule's cause on a row the routine failed, which
  // keeps its status of a missing or invalid input
  SEXP dropped = Rf_allocVector(REALSXP, n_dropped);
  SET_VECTOR_ELT(result, 2, dropped);
  for (R_xlen_t r = 0, k = 0; k < n_dropped; ++r) {
    if (j.rules[r] != 0 && routine_failed(place.status[r])) REAL(dropped)[k++] = r + 1;
  }
  UNPROTECT(2 + protected_columns);
  return result;
}
