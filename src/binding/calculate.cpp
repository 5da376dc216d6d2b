// tarnu_calculate: the batch calculation over a table of 17 input columns.
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include "binding.h"
#include "tarnu_model.h"
#include "validate.h"

namespace {

using namespace tarnu::binding;

constexpr int n_outputs = 7;
constexpr int n_values = 5;  // the double result columns

const char* const output_column_names[n_outputs] = {
    "status", "status_message", "estimated_wind_speed_m_s",
    "globe_temperature_c", "natural_wet_bulb_c", "psychrometric_wet_bulb_c",
    "wbgt_c"};

const char* const msg_ok = "ok";
const char* const msg_not_converged = "solver did not converge";
const char* const msg_invalid_result = "native calculation returned an invalid result";

}  // namespace

SEXP tarnu_calculate(SEXP columns) {
  if (TYPEOF(columns) != VECSXP || XLENGTH(columns) != n_inputs)
    Rf_error("native calculation requires exactly 17 input columns");
  const R_xlen_t n = XLENGTH(VECTOR_ELT(columns, 0));
  const double* col[n_inputs];
  for (int k = 0; k < n_inputs; ++k) {
    SEXP column = VECTOR_ELT(columns, k);
    if (TYPEOF(column) != REALSXP)
      Rf_error("native input column %s must be numeric", input_column_names[k]);
    if (XLENGTH(column) != n) Rf_error("native input columns must have equal lengths");
    col[k] = REAL(column);
  }

  SEXP result = PROTECT(Rf_allocVector(VECSXP, n_outputs));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n_outputs));
  SEXP status = PROTECT(Rf_allocVector(INTSXP, n));
  SEXP message = PROTECT(Rf_allocVector(STRSXP, n));
  double* value[n_values];
  SET_VECTOR_ELT(result, 0, status);
  SET_VECTOR_ELT(result, 1, message);
  for (int k = 0; k < n_values; ++k) {
    SEXP column = PROTECT(Rf_allocVector(REALSXP, n));
    SET_VECTOR_ELT(result, 2 + k, column);
    value[k] = REAL(column);
  }
  for (int k = 0; k < n_outputs; ++k)
    SET_STRING_ELT(names, k, Rf_mkChar(output_column_names[k]));
  Rf_setAttrib(result, R_NamesSymbol, names);

  int* status_code = INTEGER(status);
  for (R_xlen_t r = 0; r < n; ++r) {
    if (r % 1024 == 0) R_CheckUserInterrupt();
    for (int k = 0; k < n_values; ++k) value[k][r] = R_NaReal;

    int code = 1;
    const char* text = nullptr;
    for (int k = 0; k < n_inputs; ++k) {
      if (R_IsNA(col[k][r])) {
        text = missing_input_messages[k];
        break;
      }
    }
    row_integers f{};
    if (text == nullptr && (text = validate_row(col, r, &f)) != nullptr) code = 2;
    if (text == nullptr) {
      float slot[n_values] = {static_cast<float>(col[col_wind_speed][r]),
                              tarnu::failure_value, tarnu::failure_value,
                              tarnu::failure_value, tarnu::failure_value};
      const int rc = tarnu::compute_wbgt(
          f.year, f.month, f.day, f.hour, f.minute, f.gmt_offset, f.averaging,
          col[col_latitude][r], col[col_longitude][r], col[col_solar][r],
          col[col_pressure][r], col[col_air_temperature][r],
          col[col_humidity][r], col[col_wind_speed][r],
          col[col_wind_height][r], col[col_temperature_difference][r],
          f.urban, &slot[0], &slot[1], &slot[2], &slot[3], &slot[4]);
      bool finite = true;
      for (int k = 0; k < n_values; ++k)
        finite = finite && R_finite(static_cast<double>(slot[k]));
      if (rc == -1) {
        code = -1;
        text = msg_not_converged;
      } else if (rc != 0 || !finite) {
        code = 3;
        text = msg_invalid_result;
      } else {
        code = 0;
        text = msg_ok;
        // A solver that failed while the row as a whole succeeded (only the
        // psychrometric wet bulb can) leaves the failure value: store NA.
        for (int k = 0; k < n_values; ++k)
          value[k][r] = slot[k] == tarnu::failure_value
                            ? R_NaReal
                            : static_cast<double>(slot[k]);
      }
    }
    status_code[r] = code;
    SET_STRING_ELT(message, r, Rf_mkChar(text));
  }
  UNPROTECT(9);
  return result;
}
