// Position of the sun: low-precision almanac ephemeris, IAU 1982 mean
// sidereal time and a standard-atmosphere refraction correction.
//
// Everything here is double precision.
#include <cmath>
#include <cstring>

#include "tarnu_model.h"

namespace tarnu {

namespace {

// Fractional part of x carrying the sign of x.
inline double frac(double x) noexcept {
  double whole;
  return std::modf(x, &whole);
}

inline bool is_leap_year(int year) noexcept {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// True when lo <= x <= hi; false for a value that is not a number.
inline bool within(double x, double lo, double hi) noexcept {
  return x >= lo && x <= hi;
}

}  // namespace

// day_of_year: ordinal day of the year of a calendar date (Gregorian).
//   year   calendar year, > 0
//   month  1-12 with day the day of the month, or 0 with day the ordinal day
//   day    day of the month (or of the year); not range-tested, so a day past
//          the end of the month counts on into the next months
// Returns day + the days of the year before the month (+1 in a leap year
// after February); -1 for a year of 0 or below or a month outside 0-12.
int day_of_year(int year, int month, int day) noexcept {
  if (year <= 0 || month < 0 || month > 12) return -1;
  int doy = day + days_before_month[month];
  if (month > 2 && is_leap_year(year)) doy += 1;
  return doy;
}

// The steps of solar_position that depend on the instant alone: the time
// base, the sun's ecliptic and equatorial coordinates, its distance and the
// sidereal time at 0h UT. Returns 0, or -1 when the date is rejected.
static int sun_at_instant(int year, int month, double day, double day_count,
                          sun_ephemeris* sun) noexcept {
  // Time base: days since J2000.0 (d), Julian centuries since J2000.0 at 0h
  // UT of the date (t_centuries) and hours of the UT day (ut_hours).
  double d, t_centuries, ut_hours;
  if (year != 0) {
    if (year < min_solar_year || year > max_solar_year) return -1;
    if (month == 0) {
      if (!within(day, 0.0, max_ordinal_day)) return -1;
    } else {
      if (month < 1 || month > 12) return -1;
      if (!within(day, 0.0, max_month_day)) return -1;
    }
    double whole;
    const double day_fraction = std::modf(day, &whole);
    const int doy = day_of_year(year, month, static_cast<int>(whole));
    const int leap_days = (year - 1) / 4 - leap_days_before_epoch;
    const int n = days_per_common_year * (year - epoch_year) + leap_days + doy;
    const double days_at_0h = n - epoch_day_offset;
    t_centuries = days_at_0h / days_per_century;
    d = days_at_0h + day_fraction;
    ut_hours = day_fraction * hours_per_day;
  } else {
    if (!within(day_count, min_day_count, max_day_count)) return -1;
    double whole;
    const double day_fraction = std::modf(day_count, &whole);
    ut_hours = day_fraction * hours_per_day;
    d = day_count - epoch_day_count;
    t_centuries = (whole - epoch_day_count) / days_per_century;
  }

  // Ecliptic and equatorial coordinates of the sun, radians.
  const double g =
      frac((mean_anomaly_rate * d + mean_anomaly_epoch) / degrees_per_revolution) *
      two_pi;
  const double mean_longitude_rev =
      frac((mean_longitude_rate * d + mean_longitude_epoch) /
           degrees_per_revolution);
  const double obliquity = (obliquity_epoch - obliquity_rate * d) * deg_to_rad;
  const double two_g = g + g;
  const double ecliptic_longitude =
      (center_sin_g * std::sin(g) + center_sin_2g * std::sin(two_g)) *
          deg_to_rad +
      mean_longitude_rev * two_pi;
  sun->distance = radius_vector_mean - radius_vector_cos_g * std::cos(g) -
                  radius_vector_cos_2g * std::cos(two_g);
  double alpha = std::atan2(std::cos(obliquity) * std::sin(ecliptic_longitude),
                            std::cos(ecliptic_longitude));
  if (alpha < 0.0) alpha += two_pi;
  sun->ra_hours = frac(alpha / two_pi) * hours_per_day;
  sun->delta = std::asin(std::sin(obliquity) * std::sin(ecliptic_longitude));
  sun->sin_delta = std::sin(sun->delta);
  sun->cos_delta = std::cos(sun->delta);

  // Sidereal time at 0h UT, hours.
  const double gmst_seconds =
      gmst_0 +
      t_centuries * (gmst_1 + t_centuries * (gmst_2 - gmst_3 * t_centuries));
  double gmst0 =
      frac(gmst_seconds / seconds_per_hour / hours_per_day) * hours_per_day;
  if (gmst0 < 0.0) gmst0 += hours_per_day;
  sun->gmst0 = gmst0;
  sun->ut_hours = ut_hours;
  return 0;
}

// The steps of solar_position that follow sun_at_instant, for a site whose
// latitude phi (radians) has the sine and cosine given.
static void sun_seen_from(const sun_ephemeris& sun, double longitude,
                          double sin_phi, double cos_phi, double* right_ascension,
                          double* declination, double* elevation,
                          double* refraction_correction, double* azimuth,
                          double* earth_sun_distance, sun_cache* seen) noexcept {
  // Hour angle, hours.
  double lmst = frac((sun.ut_hours * sidereal_rate + sun.gmst0 +
                      longitude / degrees_per_hour) /
                     hours_per_day) *
                hours_per_day;
  if (lmst < 0.0) lmst += hours_per_day;
  double hour_angle = lmst - sun.ra_hours;
  if (hour_angle < -half_day_hours) {
    hour_angle += hours_per_day;
  } else if (hour_angle > half_day_hours) {
    hour_angle -= hours_per_day;
  }
  const double h = hour_angle / hours_per_day * two_pi;

  // Horizontal coordinates.
  const double sin_delta = sun.sin_delta;
  const double cos_delta = sun.cos_delta;
  const double cos_h = std::cos(h);
  const double sin_h = std::sin(h);
  const double elev_rad =
      std::asin(sin_delta * sin_phi + cos_delta * cos_h * cos_phi);
  const double tan_elev = std::fabs(elev_rad) < max_tangent_elevation
                              ? std::tan(elev_rad)
                              : elevation_tangent_sentinel;
  const double cos_elev = std::cos(elev_rad);
  double c = (sin_delta * cos_phi - cos_delta * cos_h * sin_phi) / cos_elev;
  // Rounding (or the sun at the zenith) can carry c past +/-1, where acos
  // has no value; the sign of c is kept, so the east/west test is unchanged.
  if (c > 1.0) {
    c = 1.0;
  } else if (c < -1.0) {
    c = -1.0;
  }
  double az_rad = std::acos(c);
  const double s = -(sin_h * cos_delta / cos_elev);
  if (std::atan2(s, c) < 0.0) az_rad = two_pi - az_rad;

  const double geometric_deg = elev_rad * rad_to_deg;

  // Refraction correction, degrees.
  double r;
  if (geometric_deg < refraction_min_elevation) {
    r = 0.0;
  } else if (tan_elev == elevation_tangent_sentinel) {
    r = 0.0;
  } else if (geometric_deg < refraction_tangent_elevation) {
    const double num =
        ((refraction_num_2 * geometric_deg + refraction_num_1) * geometric_deg +
         refraction_num_0) *
        refraction_pressure;
    const double den =
        ((refraction_den_2 * geometric_deg + refraction_den_1) * geometric_deg +
         refraction_den_0) *
        refraction_temperature;
    r = num / den;
  } else {
    r = refraction_tangent_factor / tan_elev;
  }

  *right_ascension = sun.ra_hours;
  *declination = sun.delta * rad_to_deg;
  *elevation = geometric_deg + r;
  *refraction_correction = r;
  *azimuth = az_rad * rad_to_deg;
  *earth_sun_distance = sun.distance;
  seen->hour_angle = h;
  seen->sin_hour_angle = sin_h;
  seen->cos_hour_angle = cos_h;
}

// True when a and b are the same bits (so that 0 and -0 differ).
static bool same_bits(double a, double b) noexcept {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// solar_position: the sun's equatorial and horizontal coordinates at one
// instant of Universal Time, seen from one site.
//   year       1950-2049 for a calendar date; 0 to use day_count
//   month      calendar form: 1-12 with day the day of the month, or 0 with
//              day the ordinal day of the year; day 0 is the last day of the
//              preceding month
//   day        calendar form: day number plus fraction of the UT day, 0-33
//              (0-368 for month 0)
//   day_count  day-count form: days since 1899 Dec 31 0h UT, 18262-54788
//   latitude   site latitude, deg north, -90 to 90
//   longitude  site longitude, deg east, -180 to 180
//   cache      null, or the steps of the previous call to reuse: those of
//              the instant when year, month, day and day_count are the same,
//              the sine and cosine of the latitude when it is the same
//              (the same values, computed once); updated by the call,
//              which also leaves there the hour angle it saw
// Outputs: right_ascension h [0, 24); declination deg; elevation deg
// (refraction included); refraction_correction deg; azimuth deg clockwise
// from north [0, 360]; earth_sun_distance AU.
// Returns 0, or -1 when an input lies outside its range (a value that is not
// a number included); on -1 no output is written.
int solar_position(int year, int month, double day, double day_count,
                   double latitude, double longitude, double* right_ascension,
                   double* declination, double* elevation,
                   double* refraction_correction, double* azimuth,
                   double* earth_sun_distance, sun_cache* cache) noexcept {
  if (!within(latitude, -max_abs_latitude, max_abs_latitude)) return -1;
  if (!within(longitude, -max_abs_longitude, max_abs_longitude)) return -1;

  sun_cache local;
  sun_cache* c = cache != nullptr ? cache : &local;
  if (!(c->has_instant && c->year == year && c->month == month &&
        same_bits(c->day, day) && same_bits(c->day_count, day_count))) {
    c->has_instant = false;
    if (sun_at_instant(year, month, day, day_count, &c->sun) != 0) return -1;
    c->year = year;
    c->month = month;
    c->day = day;
    c->day_count = day_count;
    c->has_instant = true;
  }
  if (!(c->has_latitude && same_bits(c->latitude, latitude))) {
    const double phi = latitude * deg_to_rad;
    c->sin_phi = std::sin(phi);
    c->cos_phi = std::cos(phi);
    c->latitude = latitude;
    c->has_latitude = true;
  }
  sun_seen_from(c->sun, longitude, c->sin_phi, c->cos_phi, right_ascension,
                declination, elevation, refraction_correction, azimuth,
                earth_sun_distance, c);
  return 0;
}

}  // namespace tarnu
