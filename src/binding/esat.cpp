// tarnu_esat: saturation vapour pressure over vectors of temperature and
// phase, element by element.
#include <Rinternals.h>

#include "binding.h"
#include "tarnu_model.h"

namespace {

// True when the phase is exactly the whole number 0 or 1.
bool valid_phase(double p) {
  if (!R_finite(p) || p < -2147483648.0 || p > 2147483647.0) return false;
  const int k = static_cast<int>(p);
  return p == static_cast<double>(k) && (k == 0 || k == 1);
}

}  // namespace

SEXP tarnu_esat(SEXP temperature, SEXP phase) {
  if (TYPEOF(temperature) != REALSXP || TYPEOF(phase) != REALSXP)
    Rf_error("native esat inputs must be numeric");
  const R_xlen_t n = XLENGTH(temperature);
  if (XLENGTH(phase) != n) Rf_error("native esat inputs must have equal lengths");

  SEXP result = PROTECT(Rf_allocVector(REALSXP, n));
  const double* t = REAL(temperature);
  const double* p = REAL(phase);
  double* out = REAL(result);
  for (R_xlen_t i = 0; i < n; ++i) {
    const bool computable = !R_IsNA(t[i]) && !R_IsNA(p[i]) && R_finite(t[i]) &&
                            t[i] > 0.0 && valid_phase(p[i]);
    out[i] = computable
                 ? static_cast<double>(tarnu::esat(t[i], static_cast<int>(p[i])))
                 : R_NaReal;
  }
  UNPROTECT(1);
  return result;
}
