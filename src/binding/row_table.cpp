// tarnu_row_table: the row interface of tarnu_rows.h as R objects, which
// the package reads once when it is loaded (R/columns.R, R/status.R).
#include <Rinternals.h>

#include <initializer_list>
#include <utility>

#include "binding.h"
#include "tarnu_rows.h"

namespace {

using namespace tarnu;

// A named list of the columns `fields` (each protected by the caller):
// a table in the form list2DF() takes it.
SEXP named_list(std::initializer_list<std::pair<const char*, SEXP>> fields) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(fields.size())));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(fields.size())));
  R_xlen_t k = 0;
  for (const auto& f : fields) {
    SET_VECTOR_ELT(list, k, f.second);
    SET_STRING_ELT(names, k++, Rf_mkChar(f.first));
  }
  Rf_setAttrib(list, R_NamesSymbol, names);
  UNPROTECT(2);
  return list;
}

SEXP strings(R_xlen_t n) { return PROTECT(Rf_allocVector(STRSXP, n)); }

// The input columns: name, type ("integer" for whole numbers, "double"),
// unit, lower and upper bound, and whether the lower bound itself fails.
SEXP input_table() {
  const R_xlen_t n = n_input_columns;
  SEXP name = strings(n), type = strings(n), unit = strings(n);
  SEXP lower = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP upper = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP lower_open = PROTECT(Rf_allocVector(LGLSXP, n));
  for (R_xlen_t k = 0; k < n; ++k) {
    const column_entry& c = column_table[k];
    SET_STRING_ELT(name, k, Rf_mkChar(c.name));
    SET_STRING_ELT(type, k, Rf_mkChar(c.whole ? "integer" : "double"));
    SET_STRING_ELT(unit, k, Rf_mkChar(c.unit));
    REAL(lower)[k] = c.lower;
    REAL(upper)[k] = c.upper;
    LOGICAL(lower_open)[k] = c.lower_open;
  }
  SEXP table = named_list({{"name", name}, {"type", type}, {"unit", unit},
                           {"lower", lower}, {"upper", upper},
                           {"lower_open", lower_open}});
  UNPROTECT(6);
  return table;
}

// The causes, by code from 1: name, status, input column ("" for none) and
// the message tarnu_calculate stores.
SEXP cause_table_r() {
  const R_xlen_t n = n_causes;
  SEXP name = strings(n), column = strings(n), message = strings(n);
  SEXP status = PROTECT(Rf_allocVector(INTSXP, n));
  for (R_xlen_t k = 0; k < n; ++k) {
    const cause_entry& c = cause_table[k];
    SET_STRING_ELT(name, k, Rf_mkChar(c.name));
    INTEGER(status)[k] = c.status;
    SET_STRING_ELT(column, k, Rf_mkChar(c.column < 0 ? "" : input_column_names[c.column]));
    SET_STRING_ELT(message, k, Rf_mkChar(c.message));
  }
  SEXP table = named_list({{"name", name}, {"status", status}, {"column", column},
                           {"message", message}});
  UNPROTECT(4);
  return table;
}

// The result values: name, unit, long name and CF standard name, in result
// order.
SEXP value_table_r() {
  const R_xlen_t n = n_result_values;
  SEXP name = strings(n), unit = strings(n), long_name = strings(n), standard = strings(n);
  for (R_xlen_t k = 0; k < n; ++k) {
    const value_entry& v = value_table[k];
    SET_STRING_ELT(name, k, Rf_mkChar(v.name));
    SET_STRING_ELT(unit, k, Rf_mkChar(v.unit));
    SET_STRING_ELT(long_name, k, Rf_mkChar(v.long_name));
    SET_STRING_ELT(standard, k, Rf_mkChar(v.standard_name));
  }
  SEXP table = named_list({{"name", name}, {"unit", unit}, {"long_name", long_name},
                           {"standard_name", standard}});
  UNPROTECT(4);
  return table;
}

// The status codes: code and name.
SEXP status_table_r() {
  const R_xlen_t n = n_status_codes;
  SEXP name = strings(n);
  SEXP code = PROTECT(Rf_allocVector(INTSXP, n));
  for (R_xlen_t k = 0; k < n; ++k) {
    SET_STRING_ELT(name, k, Rf_mkChar(status_table[k].name));
    INTEGER(code)[k] = status_table[k].code;
  }
  SEXP table = named_list({{"code", code}, {"name", name}});
  UNPROTECT(2);
  return table;
}

}  // namespace

SEXP tarnu_row_table(void) {
  SEXP inputs = PROTECT(input_table());
  SEXP causes = PROTECT(cause_table_r());
  SEXP values = PROTECT(value_table_r());
  SEXP statuses = PROTECT(status_table_r());
  SEXP table = named_list({{"inputs", inputs}, {"causes", causes}, {"values", values},
                           {"statuses", statuses}});
  UNPROTECT(4);
  return table;
}
