// tarnu_calculate: the batch calculation over a table of input columns. The
// columns, result columns and status codes are those of tarnu_rows.h; this
// file keeps R's part: the shape checks, R's NA test and the R objects.
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include "binding.h"
#include "tarnu_model.h"
#include "tarnu_rows.h"

namespace {

using namespace tarnu;

// The result list, its names and its columns.
constexpr int n_protected = 2 + n_output_columns;
// Rows between two polls for a user interrupt.
constexpr R_xlen_t interrupt_interval = 1024;
// Rows are handed to the batch path in blocks that never straddle a poll.
static_assert(interrupt_interval % batch_rows == 0,
              "a block of rows must not straddle an interrupt poll");

// The R strings (CHARSXPs) of the messages met so far in one call, found by
// the address of their text: Rf_mkChar runs once per distinct message
// instead of once per row. Each string is stored in the message column at
// once, so that the protected result keeps it alive.
class message_strings {
 public:
  SEXP get(const char* text) {
    for (int i = 0; i < n_; ++i)
      if (text_[i] == text) return string_[i];
    SEXP s = Rf_mkChar(text);
    if (n_ < capacity) {
      text_[n_] = text;
      string_[n_++] = s;
    }
    return s;
  }

 private:
  // Every message: one per input column missing, one per validation test
  // (fewer than two per column) and the fixed ones.
  static constexpr int capacity = 3 * n_input_columns + n_status_codes;
  const char* text_[capacity];
  SEXP string_[capacity];
  int n_ = 0;
};

const char* const msg_ok = status_message(status::computed);
const char* const msg_not_converged = status_message(status::not_converged);
const char* const msg_invalid_result = status_message(status::invalid_result);

}  // namespace

SEXP tarnu_calculate(SEXP columns) {
  if (TYPEOF(columns) != VECSXP || XLENGTH(columns) != n_input_columns)
    Rf_error("native calculation requires exactly %d input columns", n_input_columns);
  const R_xlen_t n = XLENGTH(VECTOR_ELT(columns, 0));
  const double* col[n_input_columns];
  for (int k = 0; k < n_input_columns; ++k) {
    SEXP column = VECTOR_ELT(columns, k);
    if (TYPEOF(column) != REALSXP)
      Rf_error("native input column %s must be numeric", input_column_names[k]);
    if (XLENGTH(column) != n) Rf_error("native input columns must have equal lengths");
    col[k] = REAL(column);
  }

  SEXP result = PROTECT(Rf_allocVector(VECSXP, n_output_columns));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n_output_columns));
  SEXP status_column = PROTECT(alloc_column(INTSXP, n));
  SEXP message = PROTECT(Rf_allocVector(STRSXP, n));
  double* value[n_result_values];
  SET_VECTOR_ELT(result, 0, status_column);
  SET_VECTOR_ELT(result, 1, message);
  for (int k = 0; k < n_result_values; ++k) {
    SEXP column = PROTECT(alloc_column(REALSXP, n));
    SET_VECTOR_ELT(result, 2 + k, column);
    value[k] = REAL(column);
  }
  for (int k = 0; k < n_output_columns; ++k)
    SET_STRING_ELT(names, k, Rf_mkChar(output_column_names[k]));
  Rf_setAttrib(result, R_NamesSymbol, names);

  // One block of rows: the valid rows in the driver's form, their results
  // and their positions in the table.
  row_input rows[batch_rows];
  row_result results[batch_rows];
  R_xlen_t position[batch_rows];

  int* status_code = INTEGER(status_column);
  message_strings strings;
  for (R_xlen_t start = 0; start < n; start += batch_rows) {
    const R_xlen_t end = n - start < batch_rows ? n : start + batch_rows;
    int valid = 0;
    for (R_xlen_t r = start; r < end; ++r) {
      if (r % interrupt_interval == 0) R_CheckUserInterrupt();
      for (int k = 0; k < n_result_values; ++k) value[k][r] = R_NaReal;

      double field[n_input_columns];
      const char* text = nullptr;
      int code = status::missing_input;
      for (int k = 0; k < n_input_columns; ++k) {
        field[k] = col[k][r];
        // R_IsNA is a call into R, needed for non-finite values only
        if (!tarnu::finite(field[k]) && R_IsNA(field[k])) {
          text = missing_input_messages[k];
          break;
        }
      }
      if (text == nullptr && (text = validate_row(field, &rows[valid])) != nullptr)
        code = status::invalid_input;
      if (text != nullptr) {
        status_code[r] = code;
        SET_STRING_ELT(message, r, strings.get(text));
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
      const char* text;
      if (res.code == -1) {
        status_code[r] = status::not_converged;
        text = msg_not_converged;
      } else if (res.code != 0 || !finite) {
        status_code[r] = status::invalid_result;
        text = msg_invalid_result;
      } else {
        status_code[r] = status::computed;
        text = msg_ok;
        // A solver that failed while the row as a whole succeeded (only the
        // psychrometric wet bulb can) leaves the failure value: store NA.
        for (int k = 0; k < n_result_values; ++k)
          value[k][r] = res.value[k] == failure_value
                            ? R_NaReal
                            : static_cast<double>(res.value[k]);
      }
      SET_STRING_ELT(message, r, strings.get(text));
    }
  }
  UNPROTECT(n_protected);
  return result;
}
