// The batch calculation over a table of input columns: tarnu_calculate, the
// documented routine (17 columns by position, a status and a message per
// row), and tarnu_compute_rows, the package's own (named columns of n rows
// or of one, a cause per row). The columns, result columns and causes are
// those of tarnu_rows.h; this file keeps R's part: the shape checks, R's NA
// test and the R objects.
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include <cstring>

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
// 32-bit integer (the model fails it as outside the sun's years).
void instant_fields(double t, double* field) {
  utc_time u;
  if (utc_of(t, &u)) {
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

// Computes the n rows of the columns `col` (indexed by column::input):
// `store(r, cause)` receives the cause of each row, and the value columns
// `value` the results of the computed rows (NA in the others). With an
// `instant` column, the calendar fields of each row are its instant's (see
// instant_fields()), and the columns of col for them are not read. Polls
// for a user interrupt every interrupt_interval rows.
template <class Store>
void compute_rows(const input_column* col, const input_column* instant, R_xlen_t n,
                  double* const* value, Store store) {
  // One block of rows: the valid rows in the driver's form, their results
  // and their positions in the table.
  row_input rows[batch_rows];
  row_result results[batch_rows];
  R_xlen_t position[batch_rows];

  for (R_xlen_t start = 0; start < n; start += batch_rows) {
    const R_xlen_t end = n - start < batch_rows ? n : start + batch_rows;
    int valid = 0;
    for (R_xlen_t r = start; r < end; ++r) {
      if (r % interrupt_interval == 0) R_CheckUserInterrupt();
      for (int k = 0; k < n_result_values; ++k) value[k][r] = R_NaReal;

      double field[n_input_columns];
      int failed = 0;
      const int first = instant == nullptr ? 0 : n_instant_fields;
      if (instant != nullptr) instant_fields(instant->at(r), field);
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

    compute_wbgt_batch(rows, results, valid);

    for (int i = 0; i < valid; ++i) {
      const R_xlen_t r = position[i];
      const row_result& res = results[i];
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

SEXP tarnu_compute_rows(SEXP columns, SEXP rows) {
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
