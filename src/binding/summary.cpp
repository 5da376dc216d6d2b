// tarnu_summarise_steps: the running statistics of a block's time steps
// for the period summaries of a grid (summarise_block() in
// R/raster-summary.R makes the plan and finishes the statistics).
#include <R_ext/Arith.h>
#include <Rinternals.h>

#include "binding.h"

namespace {

// What a summary variable accumulates: nothing (the count of valid steps,
// which every variable shares), the largest value, the smallest or the sum.
enum summary_op { op_count = 0, op_max = 1, op_min = 2, op_sum = 3 };

bool is_nan(double x) { return x != x; }

}  // namespace

// values: a list of K double vectors of cells * steps values (cell by cell,
//   step after step), or NULL for a variable of op_count.
// valid: logical, cells * steps: the values that count (status 0).
// step_period: an integer matrix, groups by steps: the period (from 1) of
//   each step for the cells of each group.
// group: integer, the group (row of step_period, from 1) of each cell.
// ops, thresholds: per variable, its summary_op, and NA or the threshold
//   at or above which a value counts as 1 (below it 0, NA for NA).
// periods: the number of periods.
//
// Every valid value of each cell is taken into its period's statistic,
// step after step: the largest or smallest as R's pmax() and pmin() take
// it (a missing value, once met, stays, unless a later one replaces it),
// or the sum in step order. Result: list(acc, count): acc a list of K
// double vectors of cells * periods values (cell by cell, period after
// period; -Inf, Inf or 0 where nothing was taken, and empty for
// op_count), count the number of valid steps of each.
SEXP tarnu_summarise_steps(SEXP values, SEXP valid, SEXP step_period, SEXP group, SEXP ops,
                           SEXP thresholds, SEXP n_periods) {
  if (TYPEOF(values) != VECSXP || TYPEOF(ops) != INTSXP || TYPEOF(thresholds) != REALSXP ||
      XLENGTH(ops) != XLENGTH(values) || XLENGTH(thresholds) != XLENGTH(values))
    Rf_error("summaries require values, ops and thresholds, one per variable");
  if (TYPEOF(step_period) != INTSXP || !Rf_isMatrix(step_period) || TYPEOF(group) != INTSXP ||
      TYPEOF(valid) != LGLSXP)
    Rf_error("summaries require a matrix of periods, groups and valid flags");
  const int groups = Rf_nrows(step_period), steps = Rf_ncols(step_period);
  const R_xlen_t cells = XLENGTH(group);
  const R_xlen_t n = cells * steps;
  const int periods = Rf_asInteger(n_periods);
  if (periods == NA_INTEGER || periods < 0 || XLENGTH(valid) != n)
    Rf_error("summaries require a count of periods and a valid flag per value");
  const int* period = INTEGER(step_period);
  const int* cell_group = INTEGER(group);
  for (R_xlen_t c = 0; c < cells; ++c)
    if (cell_group[c] < 1 || cell_group[c] > groups) Rf_error("a cell's group is out of range");
  for (R_xlen_t i = 0; i < static_cast<R_xlen_t>(groups) * steps; ++i)
    if (period[i] < 1 || period[i] > periods) Rf_error("a step's period is out of range");

  const R_xlen_t k_count = XLENGTH(values);
  const R_xlen_t size = cells * periods;
  SEXP acc = PROTECT(Rf_allocVector(VECSXP, k_count));
  for (R_xlen_t k = 0; k < k_count; ++k) {
    const int op = INTEGER(ops)[k];
    SEXP x = VECTOR_ELT(values, k);
    if (op == op_count) {
      SET_VECTOR_ELT(acc, k, Rf_allocVector(REALSXP, 0));
      continue;
    }
    if (op < op_max || op > op_sum || TYPEOF(x) != REALSXP || XLENGTH(x) != n)
      Rf_error("a summary variable needs its op and a value per cell and step");
    SEXP a = Rf_allocVector(REALSXP, size);
    SET_VECTOR_ELT(acc, k, a);
    const double start = op == op_max ? R_NegInf : op == op_min ? R_PosInf : 0;
    double* p = REAL(a);
    for (R_xlen_t i = 0; i < size; ++i) p[i] = start;
  }
  SEXP count = PROTECT(Rf_allocVector(REALSXP, size));
  double* counted = REAL(count);
  for (R_xlen_t i = 0; i < size; ++i) counted[i] = 0;

  const int* ok = LOGICAL(valid);
  for (int t = 0; t < steps; ++t) {
    for (R_xlen_t c = 0; c < cells; ++c) {
      const R_xlen_t at = static_cast<R_xlen_t>(t) * cells + c;
      if (ok[at] != TRUE) continue;
      const int p = period[(cell_group[c] - 1) + static_cast<R_xlen_t>(t) * groups];
      const R_xlen_t into = c + static_cast<R_xlen_t>(p - 1) * cells;
      counted[into] += 1;
      for (R_xlen_t k = 0; k < k_count; ++k) {
        const int op = INTEGER(ops)[k];
        if (op == op_count) continue;
        double x = REAL(VECTOR_ELT(values, k))[at];
        const double threshold = REAL(thresholds)[k];
        if (!is_nan(threshold)) x = is_nan(x) ? NA_REAL : x >= threshold ? 1 : 0;
        double& a = REAL(VECTOR_ELT(acc, k))[into];
        if (op == op_max) {
          if (is_nan(x) || x > a) a = x;
        } else if (op == op_min) {
          if (is_nan(x) || x < a) a = x;
        } else {
          a = a + x;
        }
      }
    }
  }
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(result, 0, acc);
  SET_VECTOR_ELT(result, 1, count);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("acc"));
  SET_STRING_ELT(names, 1, Rf_mkChar("count"));
  Rf_setAttrib(result, R_NamesSymbol, names);
  UNPROTECT(4);
  return result;
}
