// tarnu_sun_geometry: the sun over the averaging intervals of observations,
// for the plausibility rules of the irradiance (sun_geometry() in R/sun.R
// checks the arguments and documents the results).
//
// The sun's position is an almanac formula of its own, not the model's
// (which the model keeps to its years and its refraction): the ecliptic
// longitude from the mean anomaly and the equation of the centre with their
// secular change, good for the years 1884 to 2115. Every step is the
// double-precision operation R performs on a vector, in R's order, and the
// sines, cosines and arc tangents are the C library's, as R calls them, so
// that the results are the same bits as the plain-R formula the tests keep
// as their reference.
#include <R_ext/Arith.h>
#include <Rinternals.h>

#include <cmath>
#include <cstring>

#include "binding.h"
#include "tarnu_model.h"  // its settings keep the arithmetic as written

namespace {

const double rad = 3.141592653589793 / 180;

// A value the compiler cannot see, so that the sines and cosines of
// constants are the C library's, as in R, and not the compiler's own.
double opaque(double x) {
  volatile double v = x;
  return v;
}

struct obliquity {
  double sin_value, cos_value;
};

const obliquity& obliquity_of_epoch() {
  static const obliquity o = {std::sin(opaque(23.439291 * rad)),
                              std::cos(opaque(23.439291 * rad))};
  return o;
}

// The sun at an instant (UTC seconds since 1970).
struct sun_place {
  double sin_declination, cos_declination, distance, sidereal;
};

sun_place sun_position(double seconds) {
  const obliquity& o = obliquity_of_epoch();
  const double d = (seconds - 946728000) / 86400;  // days since 2000-01-01 12:00
  const double t = d / 36525;                      // Julian centuries
  const double g = (357.52911 * rad) + (0.98560028 * rad) * d;  // mean anomaly
  const double sin_g = std::sin(g);
  const double cos_g = std::cos(g);
  // the equation of the centre, degrees
  const double centre = sin_g * (((1.914602 - 0.004817 * t) + 0.039986 * cos_g) +
                                 0.000289 * (3 - 4 * sin_g * sin_g));
  // the geometric longitude less the aberration, radians
  const double lambda = ((280.46077 * rad) + (0.98564736 * rad) * d) + rad * centre;
  const double sin_lambda = std::sin(lambda);
  const double delta = (-0.0130042 * rad) * t;  // change of the obliquity
  sun_place p;
  p.sin_declination = (o.sin_value + o.cos_value * delta) * sin_lambda;
  const double right_ascension =
      std::atan2((o.cos_value - o.sin_value * delta) * sin_lambda, std::cos(lambda));
  p.cos_declination = std::sqrt(1 - p.sin_declination * p.sin_declination);
  p.distance = (1.00014 - 0.01671 * cos_g) - 0.00014 * (2 * cos_g * cos_g - 1);
  // the Greenwich mean sidereal time less the right ascension, degrees
  p.sidereal = (280.46061837 + 360.98564736629 * d) - right_ascension / rad;
  return p;
}

// x, or NaN when it lies outside lo to hi.
double nan_outside(double x, double lo, double hi) {
  return x >= lo && x <= hi ? x : R_NaN;
}

// Written out rather than taken from <cmath>, whose inline functions keep
// the flags the file is compiled with (see finite() in tarnu_model.h).
bool is_nan(double x) { return x != x; }
bool is_infinite(double x) { return !is_nan(x) && !tarnu::finite(x); }

// True when a and b are the same bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// NaN (and R's NA) as R's NA.
double na_for_nan(double x) { return is_nan(x) ? NA_REAL : x; }

// Element i of a column of length n or 1.
struct column {
  const double* x;
  bool single;
  double operator[](R_xlen_t i) const { return x[single ? 0 : i]; }
};

column column_of(SEXP x, R_xlen_t n, const char* name) {
  if (TYPEOF(x) != REALSXP) Rf_error("`%s` must be a double vector", name);
  const R_xlen_t length = XLENGTH(x);
  if (length != n && length != 1) Rf_error("`%s` must have length %lld or 1", name,
                                           static_cast<long long>(n));
  return column{REAL(x), length == 1};
}

}  // namespace

// The rows are computed one by one; a row of the previous row's instant
// (the cells of a grid at one time step) takes its sun's position, and one
// of its latitude (a site's rows) the sine and cosine of it: the values
// computed once, the same bits.
SEXP tarnu_sun_geometry(SEXP seconds, SEXP latitude, SEXP longitude,
                        SEXP averaging_minutes) {
  // the common length: the longest, or 0 when one of them is empty
  const SEXP arguments[] = {seconds, latitude, longitude, averaging_minutes};
  R_xlen_t n = 0;
  bool empty = false;
  for (SEXP x : arguments) {
    if (XLENGTH(x) > n) n = XLENGTH(x);
    empty = empty || XLENGTH(x) == 0;
  }
  if (empty) n = 0;
  const column time = column_of(seconds, n, "seconds");
  const column lat = column_of(latitude, n, "latitude");
  const column lon = column_of(longitude, n, "longitude");
  const column minutes = column_of(averaging_minutes, n, "averaging_minutes");

  SEXP result = PROTECT(Rf_allocVector(VECSXP, 3));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  const char* labels[] = {"mu_max", "toa", "hour_angle"};
  double* out[3];
  for (int k = 0; k < 3; ++k) {
    SET_VECTOR_ELT(result, k, Rf_allocVector(REALSXP, n));
    SET_STRING_ELT(names, k, Rf_mkChar(labels[k]));
    out[k] = REAL(VECTOR_ELT(result, k));
  }
  Rf_setAttrib(result, R_NamesSymbol, names);

  bool first = true;
  double last_middle = 0, last_phi = 0;
  sun_place sun{};
  double sin_phi = 0, cos_phi = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    // an infinite instant counts as missing
    const double s = is_infinite(time[i]) ? NA_REAL : time[i];
    const double m = nan_outside(minutes[i], 0, 1440);
    const double middle = s - 30 * m;
    if (first || !same_bits(middle, last_middle)) {
      sun = sun_position(middle);
      last_middle = middle;
    }
    const double h = sun.sidereal + lon[i];
    const double hour_angle = h - 360 * std::ceil((h - 180) / 360);
    // the hour angle nearest noon within the interval, at least 0
    double nearest = std::fabs(hour_angle) - 0.125 * m;
    nearest = (nearest + std::fabs(nearest)) / 2;
    const double phi = nan_outside(lat[i], -90, 90) * rad;
    if (first || !same_bits(phi, last_phi)) {
      sin_phi = std::sin(phi);
      cos_phi = std::cos(phi);
      last_phi = phi;
    }
    first = false;
    const double mu_max = sin_phi * sun.sin_declination +
                          cos_phi * sun.cos_declination * std::cos(nearest * rad);
    out[0][i] = na_for_nan(mu_max);
    out[1][i] = na_for_nan(1361 / (sun.distance * sun.distance));
    out[2][i] = na_for_nan(hour_angle);
  }
  UNPROTECT(2);
  return result;
}
