// The sun over the averaging intervals of observations: tarnu_sun_geometry
// (sun_geometry() in R/sun.R checks the arguments and documents the
// results), from an almanac of its own, and the plausibility rule of the
// irradiance with the sums of the time-zone check, judged from the model's
// own sun as the batch routine computes each row (solar_rule_row()).
//
// The almanac is not the model's (which the model keeps to its years and
// its refraction): the ecliptic longitude from the mean anomaly and the
// equation of the centre with their secular change, good for the years 1884
// to 2115; it gives the sun of any instant to set beside the model's, and
// the tests hold the rule to it. Every step is the double-precision
// operation R performs on a vector, in R's order, and the sines, cosines
// and arc tangents are the C library's, as R calls them, so that the
// results are the same bits as the plain-R formula the tests keep as their
// reference.
#include <R_ext/Arith.h>
#include <R_ext/Memory.h>
#include <Rinternals.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "binding.h"
#include "tarnu_model.h"  // its settings keep the arithmetic as written
#include "tarnu_rows.h"

namespace {

const double pi = 3.141592653589793;
const double rad = pi / 180;
// The irradiance at the top of the atmosphere on a surface normal to the
// sun at one astronomical unit, W/m².
const double toa_at_1_au = 1361;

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

// The sun over the averaging intervals of rows, one row after another: a
// row of the previous row's instant (the cells of a grid at one time step)
// takes its sun's position, and one of its latitude (a site's rows) the sine
// and cosine of it: the values computed once, the same bits.
class interval_sun {
 public:
  struct geometry {
    double mu_max, toa, hour_angle;  // NaN where an input is missing
  };

  // seconds: the end of the interval; latitude and longitude, degrees;
  // minutes: the length of the interval.
  geometry at(double seconds, double latitude, double longitude, double minutes) {
    // an infinite instant counts as missing
    const double s = is_infinite(seconds) ? NA_REAL : seconds;
    const double m = nan_outside(minutes, 0, 1440);
    const double middle = s - 30 * m;
    if (first_ || !same_bits(middle, last_middle_)) {
      sun_ = sun_position(middle);
      last_middle_ = middle;
    }
    const double h = sun_.sidereal + longitude;
    const double hour_angle = h - 360 * std::ceil((h - 180) / 360);
    // the hour angle nearest noon within the interval, at least 0
    double nearest = std::fabs(hour_angle) - 0.125 * m;
    nearest = (nearest + std::fabs(nearest)) / 2;
    const double phi = nan_outside(latitude, -90, 90) * rad;
    if (first_ || !same_bits(phi, last_phi_)) {
      sin_phi_ = std::sin(phi);
      cos_phi_ = std::cos(phi);
      last_phi_ = phi;
    }
    first_ = false;
    geometry g;
    g.mu_max = sin_phi_ * sun_.sin_declination +
               cos_phi_ * sun_.cos_declination * std::cos(nearest * rad);
    g.toa = toa_at_1_au / (sun_.distance * sun_.distance);
    g.hour_angle = hour_angle;
    return g;
  }

 private:
  bool first_ = true;
  double last_middle_ = 0, last_phi_ = 0;
  sun_place sun_{};
  double sin_phi_ = 0, cos_phi_ = 0;
};

// The common length of columns of length n or 1: the longest, or 0 when
// one of them is empty.
R_xlen_t common_length(std::initializer_list<SEXP> columns) {
  R_xlen_t n = 0;
  bool empty = false;
  for (SEXP x : columns) {
    if (XLENGTH(x) > n) n = XLENGTH(x);
    empty = empty || XLENGTH(x) == 0;
  }
  return empty ? 0 : n;
}

}  // namespace

SEXP tarnu_sun_geometry(SEXP seconds, SEXP latitude, SEXP longitude,
                        SEXP averaging_minutes) {
  const R_xlen_t n = common_length({seconds, latitude, longitude, averaging_minutes});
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

  interval_sun sun;
  for (R_xlen_t i = 0; i < n; ++i) {
    const interval_sun::geometry g = sun.at(time[i], lat[i], lon[i], minutes[i]);
    out[0][i] = na_for_nan(g.mu_max);
    out[1][i] = na_for_nan(g.toa);
    out[2][i] = na_for_nan(g.hour_angle);
  }
  UNPROTECT(2);
  return result;
}

namespace {

// A key of a box of sites as R's unique() and match() tell keys apart:
// 0 and -0 alike, every NA alike, every other NaN alike.
std::uint64_t box_identity(double key) {
  if (is_nan(key)) return R_IsNA(key) ? 1 : 2;
  if (key == 0) key = 0;
  std::uint64_t bits;
  std::memcpy(&bits, &key, sizeof bits);
  return bits;
}

// The sums of one site, and the key of its first row.
struct site_sums {
  std::uint64_t identity;
  double key;
  double sum[4];
};

// The sites of a chunk, numbered in the order they are first met, found by
// their identity in a table of open addressing. Its memory comes from
// R_alloc, which R frees when the call returns or fails.
class site_table {
 public:
  R_xlen_t size() const { return size_; }
  site_sums& operator[](R_xlen_t k) { return sites_[k]; }

  // The number of the site of `key`, a new site with zero sums the first
  // time.
  R_xlen_t find(double key) {
    const std::uint64_t identity = box_identity(key);
    if (2 * (size_ + 1) > slots_) grow();
    std::size_t i = slot_of(identity);
    while (index_[i] >= 0) {
      if (sites_[index_[i]].identity == identity) return index_[i];
      i = (i + 1) & (slots_ - 1);
    }
    if (size_ == capacity_) grow_sites();
    site_sums& s = sites_[size_];
    s.identity = identity;
    s.key = key;
    for (double& v : s.sum) v = 0;
    index_[i] = size_;
    return size_++;
  }

 private:
  std::size_t slot_of(std::uint64_t identity) const {
    // a multiplicative hash: the keys of neighbouring boxes differ in their
    // low bits of mantissa and exponent alike
    return static_cast<std::size_t>((identity * 0x9E3779B97F4A7C15ULL) >> 20) & (slots_ - 1);
  }
  void grow() {
    slots_ = slots_ == 0 ? 64 : 2 * slots_;
    index_ = reinterpret_cast<R_xlen_t*>(R_alloc(slots_, sizeof(R_xlen_t)));
    for (std::size_t i = 0; i < slots_; ++i) index_[i] = -1;
    for (R_xlen_t k = 0; k < size_; ++k) {
      std::size_t i = slot_of(sites_[k].identity);
      while (index_[i] >= 0) i = (i + 1) & (slots_ - 1);
      index_[i] = k;
    }
  }
  void grow_sites() {
    capacity_ = capacity_ == 0 ? 32 : 2 * capacity_;
    site_sums* more = reinterpret_cast<site_sums*>(
        R_alloc(static_cast<std::size_t>(capacity_), sizeof(site_sums)));
    if (size_ > 0) std::memcpy(more, sites_, static_cast<std::size_t>(size_) * sizeof(site_sums));
    sites_ = more;
  }

  site_sums* sites_ = nullptr;
  R_xlen_t size_ = 0, capacity_ = 0;
  R_xlen_t* index_ = nullptr;
  std::size_t slots_ = 0;
};

}  // namespace

// The plausibility rule of the irradiance and the sums behind the check of
// the time zone, judged row by row from the model's own sun as the batch
// routine computes its rows (tarnu_compute_rows; judgement() in
// R/pipeline.R gives the terms, plausibility() in R/plausible.R documents
// the rule).
//
// A row with irradiance above 0 is judged against limit[0] + margin * the
// irradiance at the top of the atmosphere (toa_at_1_au over the square of
// the Earth-Sun distance) * the sine of the highest sun of its interval (at
// least 0), where the margin is limit[1] for intervals shorter than
// limit[3] minutes and limit[2] for the others, and the highest sun is that of the hour angle nearest the sun's
// transit within the interval (the row's sun is that of the interval's
// middle; the hour angle moves 2 pi in 1440 minutes). Above it, the row's
// code is codes[0] while the sun is above the horizon at some point of the
// interval and codes[1] while it is not. Its irradiance, capped at the
// largest double / 2 (above that, infinity), is added into its site's sums:
// the irradiance, the irradiance times the sine and the cosine of the hour
// angle, and 1. A site is the box of whole degrees of latitude and
// longitude, keyed by (floor(latitude) + 90) * 1000 + floor(longitude) +
// 180, or the one site when the latitude and the longitude are single
// values. The sums are plain double additions in row order.
struct solar_rule {
  double night, margin_short, margin_long, short_minutes;
  int high_code, night_code;
  bool one_site;
  site_table sites;
  R_xlen_t site = -1;
  double last_key = 0;
};

solar_rule* solar_rule_of(SEXP limit, SEXP codes, bool one_site) {
  if (TYPEOF(limit) != REALSXP || XLENGTH(limit) != 4)
    Rf_error("`limit` of the irradiance rule must be 4 doubles");
  if (TYPEOF(codes) != INTSXP || XLENGTH(codes) != 2)
    Rf_error("`codes` of the irradiance rule must be 2 integers");
  // R frees the memory when the call returns or fails; the table within
  // owns nothing else
  solar_rule* rule = new (R_alloc(1, sizeof(solar_rule))) solar_rule();
  rule->night = REAL(limit)[0];
  rule->margin_short = REAL(limit)[1];
  rule->margin_long = REAL(limit)[2];
  rule->short_minutes = REAL(limit)[3];
  rule->high_code = INTEGER(codes)[0];
  rule->night_code = INTEGER(codes)[1];
  rule->one_site = one_site;
  return rule;
}

int solar_rule_row(solar_rule* rule, double solar, double minutes, double latitude,
                   double longitude, const tarnu::row_sun& sun) {
  if (!(solar > 0) || is_nan(sun.hour_angle)) return 0;
  int code = 0;
  if (solar > rule->night) {
    const double margin = minutes < rule->short_minutes ? rule->margin_short : rule->margin_long;
    double nearest = std::fabs(sun.hour_angle) - minutes * (pi / 1440);
    if (nearest < 0) nearest = 0;
    const double mu_max = sun.sin_latitude * sun.sin_declination +
                          sun.cos_latitude * sun.cos_declination * std::cos(nearest);
    const double toa = toa_at_1_au / (sun.distance_au * sun.distance_au);
    const double bound = rule->night + margin * toa * (mu_max > 0 ? mu_max : 0);
    if (solar > bound) code = mu_max > 0 ? rule->high_code : rule->night_code;
  }

  if (rule->one_site) {
    if (rule->site < 0) rule->site = rule->sites.find(NA_REAL);
  } else {
    // the cells of a grid's row share their box with their neighbours
    const double key = (std::floor(latitude) + 90) * 1000 + std::floor(longitude) + 180;
    if (rule->site < 0 || !same_bits(key, rule->last_key)) {
      rule->site = rule->sites.find(key);
      rule->last_key = key;
    }
  }
  const double v = solar <= DBL_MAX / 2 ? solar : R_PosInf;
  double* sum = rule->sites[rule->site].sum;
  sum[0] += v;
  sum[1] += v * sun.sin_hour_angle;
  sum[2] += v * sun.cos_hour_angle;
  sum[3] += 1;
  return code;
}

SEXP solar_rule_sums(solar_rule* rule) {
  site_table& sites = rule->sites;
  R_xlen_t count = 0;
  for (R_xlen_t k = 0; k < sites.size(); ++k) count += sites[k].sum[3] > 0;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 5));
  Rf_setAttrib(result, R_NamesSymbol, names);
  const char* labels[] = {"key", "s", "s_sin", "s_cos", "rows"};
  double* out[5];
  for (int k = 0; k < 5; ++k) {
    SET_STRING_ELT(names, k, Rf_mkChar(labels[k]));
    SET_VECTOR_ELT(result, k, Rf_allocVector(REALSXP, count));
    out[k] = REAL(VECTOR_ELT(result, k));
  }
  R_xlen_t j = 0;
  for (R_xlen_t k = 0; k < sites.size(); ++k) {
    if (!(sites[k].sum[3] > 0)) continue;
    out[0][j] = sites[k].key;
    for (int c = 0; c < 4; ++c) out[c + 1][j] = sites[k].sum[c];
    ++j;
  }
  UNPROTECT(2);
  return result;
}
