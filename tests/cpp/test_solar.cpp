// Sun position, refraction and the solar parameters fed to the solvers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnu_model.h"

using namespace tarnu;

namespace {

constexpr double kUnset = -12345.0;  // preset in every output slot
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Instant {
  int year;
  int month;
  double day;
  double day_count;
};

struct Position {
  int rc = 99;
  double ra = kUnset, dec = kUnset, elev = kUnset, refr = kUnset, az = kUnset,
         dist = kUnset;
  double geometric() const { return elev - refr; }
};

Position position(const Instant& t, double lat, double lon) {
  Position p;
  p.rc = solar_position(t.year, t.month, t.day, t.day_count, lat, lon, &p.ra,
                        &p.dec, &p.elev, &p.refr, &p.az, &p.dist);
  return p;
}

void expect_identical(const Position& a, const Position& b) {
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(b.rc, 0);
  EXPECT_EQ(a.ra, b.ra);
  EXPECT_EQ(a.dec, b.dec);
  EXPECT_EQ(a.elev, b.elev);
  EXPECT_EQ(a.refr, b.refr);
  EXPECT_EQ(a.az, b.az);
  EXPECT_EQ(a.dist, b.dist);
}

// Day values (month 6 of 2049, latitude 40, longitude 0) on either side of
// the morning instant where value(day) crosses target, found by bisection.
struct Bracket {
  double below, above;
};
template <class F>
Bracket bracket_morning(F value, double target) {
  double lo = 21.0, hi = 21.5;  // midnight to noon UT on 21 June
  for (int i = 0; i < 200 && hi - lo > 0.0; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid == lo || mid == hi) break;
    (value(mid) < target ? lo : hi) = mid;
  }
  return {lo, hi};
}

Position june_21(double day) { return position({2049, 6, day, 0.0}, 40.0, 0.0); }

}  // namespace

TEST(DayOfYear, Examples) {
  struct Case { int year, month, day, expected; };
  const Case cases[] = {
      {2000, 3, 1, 61}, {1900, 3, 1, 60}, {2004, 2, 29, 60},
      {2049, 0, 45, 45}, {2049, 1, 32, 32}, {2049, 12, 31, 365},
      {2000, 12, 31, 366}, {2049, 3, 0, 59},
      {0, 3, 1, -1}, {-4, 3, 1, -1},
      // Outside the month table: rejected instead of read past its end.
      {2049, 13, 1, -1}, {2049, -1, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(day_of_year(c.year, c.month, c.day), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(SolarPosition, TimeFormsAndCalendarRolloverGiveIdenticalOutputs) {
  struct Case { Instant a, b; };
  const Case cases[] = {
      {{2000, 1, 1.5, 0}, {0, 0, 0, 36525.5}},         // J2000.0
      {{2004, 3, 1.5, 0}, {2004, 0, 61.5, 0}},          // leap year, after Feb
      {{2004, 3, 1.5, 0}, {0, 0, 0, 38046.5}},
      {{2049, 2, 30.5, 0}, {2049, 3, 2.5, 0}},          // day past month end
      {{2049, 3, 0.5, 0}, {2049, 2, 28.5, 0}},          // day 0: previous month
      {{2001, 1, 0.75, 0}, {2000, 12, 31.75, 0}},       // day 0 of January
      {{2001, 0, 0.75, 0}, {2000, 0, 366.75, 0}},       // ordinal day 0
      {{0, 13, 999.0, 38046.5}, {0, 0, 0, 38046.5}},    // day count ignores month, day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.year << "-" << c.a.month << "-" << c.a.day
                                    << " / " << c.b.year << "-" << c.b.month
                                    << "-" << c.b.day << " " << c.b.day_count);
    expect_identical(position(c.a, 40.0, -75.0), position(c.b, 40.0, -75.0));
  }
}

TEST(SolarPosition, SunAtJ2000) {
  const Position p = position({0, 0, 0, 36525.5}, 0.0, 0.0);
  ASSERT_EQ(p.rc, 0);
  EXPECT_NEAR(p.ra, 18.75, 0.01);     // about 18h45m
  EXPECT_NEAR(p.dec, -23.03, 0.01);
  EXPECT_NEAR(p.dist, 0.98333, 1e-4);
}

TEST(SolarPosition, InputBounds) {
  struct Case { Instant t; double lat, lon; int expected; };
  const Case cases[] = {
      {{2020, 6, 1, 0}, 90.0, 0.0, 0},
      {{2020, 6, 1, 0}, -90.0, 0.0, 0},
      {{2020, 6, 1, 0}, 90.0001, 0.0, -1},
      {{2020, 6, 1, 0}, -90.0001, 0.0, -1},
      {{2020, 6, 1, 0}, 0.0, 180.0, 0},
      {{2020, 6, 1, 0}, 0.0, -180.0, 0},
      {{2020, 6, 1, 0}, 0.0, 180.0001, -1},
      {{2020, 6, 1, 0}, 0.0, -180.0001, -1},
      {{1950, 1, 0, 0}, 0.0, 0.0, 0},
      {{2049, 12, 33, 0}, 0.0, 0.0, 0},
      {{1949, 6, 1, 0}, 0.0, 0.0, -1},
      {{2050, 1, 1, 0}, 0.0, 0.0, -1},
      {{2020, 0, 0, 0}, 0.0, 0.0, 0},
      {{2020, 0, 368, 0}, 0.0, 0.0, 0},
      {{2020, 0, -0.5, 0}, 0.0, 0.0, -1},
      {{2020, 0, 368.5, 0}, 0.0, 0.0, -1},
      {{2020, 1, 0, 0}, 0.0, 0.0, 0},
      {{2020, 12, 33, 0}, 0.0, 0.0, 0},
      {{2020, 2, 33, 0}, 0.0, 0.0, 0},   // never compared with the month length
      {{2020, 1, -0.5, 0}, 0.0, 0.0, -1},
      {{2020, 1, 33.5, 0}, 0.0, 0.0, -1},
      {{2020, 13, 1, 0}, 0.0, 0.0, -1},
      {{2020, -1, 1, 0}, 0.0, 0.0, -1},
      {{0, 0, 0, 18262.0}, 0.0, 0.0, 0},
      {{0, 0, 0, 54788.0}, 0.0, 0.0, 0},
      {{0, 0, 0, 18261.5}, 0.0, 0.0, -1},
      {{0, 0, 0, 54788.5}, 0.0, 0.0, -1},
      // Values that are not numbers are rejected too.
      {{2020, 6, 1, 0}, kNaN, 0.0, -1},
      {{2020, 6, 1, 0}, 0.0, kNaN, -1},
      {{2020, 6, kNaN, 0}, 0.0, 0.0, -1},
      {{2020, 0, kNaN, 0}, 0.0, 0.0, -1},
      {{0, 0, 0, kNaN}, 0.0, 0.0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t.year << "-" << c.t.month << "-" << c.t.day
                                    << " count " << c.t.day_count << " lat "
                                    << c.lat << " lon " << c.lon);
    const Position p = position(c.t, c.lat, c.lon);
    EXPECT_EQ(p.rc, c.expected);
    const double outputs[] = {p.ra, p.dec, p.elev, p.refr, p.az, p.dist};
    for (double v : outputs) {
      if (c.expected == 0) {
        EXPECT_NE(v, kUnset);
        EXPECT_TRUE(std::isfinite(v));
      } else {
        EXPECT_EQ(v, kUnset);
      }
    }
  }
}

TEST(SolarPosition, AzimuthBeforeAndAfterNoon) {
  const Position morning = june_21(21.25);
  const Position evening = june_21(21.75);
  EXPECT_NEAR(morning.az, 71.0, 0.5);
  EXPECT_NEAR(evening.az, 288.0, 0.5);
  EXPECT_GE(morning.ra, 0.0);
  EXPECT_LT(morning.ra, 24.0);
}

// On the meridian the azimuth cosine reaches +/-1 up to rounding; it must
// still give due north or due south, never not-a-number.
TEST(SolarPosition, AzimuthOnTheMeridianIsNorthOrSouth) {
  struct Case { double lat; int doy; double expected; };
  const Case cases[] = {{-89.0, 1, 0.0}, {40.0, 172, 180.0}, {60.0, 355, 180.0},
                        {-10.0, 172, 0.0}, {10.0, 2, 180.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lat " << c.lat << " doy " << c.doy);
    auto past_meridian = [&](double day) {  // azimuth west of north-south
      const Position p = position({2021, 0, day, 0}, c.lat, 0.0);
      return std::sin(p.az * deg_to_rad) < 0.0;
    };
    double lo = c.doy + 0.3, hi = c.doy + 0.7;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      if (mid == lo || mid == hi) break;
      (past_meridian(mid) ? hi : lo) = mid;
    }
    for (int k = -20; k <= 20; ++k) {
      const Position p = position({2021, 0, lo + k * 1e-12, 0}, c.lat, 0.0);
      ASSERT_TRUE(std::isfinite(p.az)) << "step " << k;
      const double off = std::fabs(std::remainder(p.az - c.expected, 360.0));
      EXPECT_LT(off, 1e-3) << "step " << k << " azimuth " << p.az;
    }
  }
}

TEST(SolarPosition, RefractionBranches) {
  auto geometric = [](double day) { return june_21(day).geometric(); };

  // Below -1 degree: no correction, the elevation is the geometric one.
  const Bracket minus_one = bracket_morning(geometric, -1.0);
  const Position low = june_21(minus_one.below);
  EXPECT_LT(low.elev, -1.0);
  EXPECT_EQ(low.refr, 0.0);
  const Position just_above = june_21(minus_one.above);
  EXPECT_GE(just_above.geometric(), -1.0);
  EXPECT_NEAR(just_above.refr, 0.8488676481, 1e-9);

  // At the horizon: 0.1594 * 1013.25 / 288.
  const Bracket horizon = bracket_morning(geometric, 0.0);
  EXPECT_NEAR(june_21(horizon.above).refr, 0.561, 5e-4);
  EXPECT_NEAR(june_21(horizon.above).refr, 0.5608057291666666, 1e-9);

  // 19.225 degrees switches to 0.0159024 / tan(E); the two formulas differ
  // there by 7e-10 degrees, which tells the branches apart.
  const Bracket switch_point = bracket_morning(geometric, 19.225);
  const Position rational = june_21(switch_point.below);
  const Position tangent = june_21(switch_point.above);
  EXPECT_LT(rational.geometric(), 19.225);
  EXPECT_GE(tangent.geometric(), 19.225);
  EXPECT_NEAR(rational.refr, 0.0456013835802, 1e-10);
  EXPECT_NEAR(tangent.refr, 0.0456013843049, 1e-10);

  // High sun: the tangent formula (the rational one would give ~0.0122).
  const Position noon = june_21(21.5);
  EXPECT_NEAR(noon.geometric(), 73.43, 0.01);
  EXPECT_NEAR(noon.refr,
              refraction_tangent_factor / std::tan(noon.geometric() * deg_to_rad),
              1e-12);
  EXPECT_EQ(0.00452 * 1013.25 / 288, refraction_tangent_factor);
}

// ---------------------------------------------------------------------------
// solar_parameters
// ---------------------------------------------------------------------------

namespace {

constexpr float kUnsetF = -12345.0f;

struct Parameters {
  int rc = 99;
  float irradiance;
  float cos_zenith = kUnsetF;
  float fraction = kUnsetF;
};

Parameters parameters(int year, int month, double day, float lat, float lon,
                      float irradiance) {
  Parameters p;
  p.irradiance = irradiance;
  p.rc = solar_parameters(year, month, day, lat, lon, &p.irradiance,
                          &p.cos_zenith, &p.fraction);
  return p;
}

Parameters june_21_sun(double day, float irradiance) {
  return parameters(2049, 6, day, 40.0f, 0.0f, irradiance);
}

// Top-of-atmosphere irradiance on the horizontal at an instant of 21 June.
float top_of_atmosphere(double day, float cos_zenith) {
  const Position p = june_21(day);
  return single(solar_constant * static_cast<double>(cos_zenith) /
                (p.dist * p.dist));
}

}  // namespace

TEST(SolarParameters, NightAndLowSunKeepTheMeasuredIrradiance) {
  const Parameters night = june_21_sun(21.0, 500.0f);
  EXPECT_EQ(night.rc, 0);
  EXPECT_LT(night.cos_zenith, 0.0f);
  EXPECT_EQ(night.irradiance, 500.0f);
  EXPECT_EQ(night.fraction, 0.0f);

  // Refracted elevation 0.25 degrees: above the horizon but below the
  // 0.00873 threshold on the zenith cosine.
  const Bracket quarter = bracket_morning([](double d) { return june_21(d).elev; }, 0.25);
  const Parameters low = june_21_sun(quarter.above, 500.0f);
  EXPECT_EQ(low.rc, 0);
  EXPECT_GT(low.cos_zenith, 0.0f);
  EXPECT_LT(low.cos_zenith, 0.00873f);
  EXPECT_NEAR(low.cos_zenith, std::sin(0.25 * deg_to_rad), 1e-6);
  EXPECT_EQ(low.irradiance, 500.0f);
  EXPECT_EQ(low.fraction, 0.0f);
}

TEST(SolarParameters, SunUpSplitsAndBoundsTheIrradiance) {
  const double day = 21.5;
  const Parameters probe = june_21_sun(day, 0.0f);
  ASSERT_EQ(probe.rc, 0);
  // The zenith angle includes the refraction correction.
  EXPECT_NEAR(probe.cos_zenith, std::sin(june_21(day).elev * deg_to_rad), 1e-7);
  const float toa = top_of_atmosphere(day, probe.cos_zenith);
  EXPECT_NEAR(toa, 1268.6, 0.5);
  const float capped = toa * 0.85f;  // single

  // Measured 0 and negative values: kept (up to the last bit), no beam.
  EXPECT_EQ(probe.irradiance, 0.0f);
  EXPECT_EQ(probe.fraction, 0.0f);
  const Parameters negative = june_21_sun(day, -50.0f);
  EXPECT_EQ(negative.irradiance, toa * (-50.0f / toa));
  EXPECT_NEAR(negative.irradiance, -50.0f, 1e-5f);
  EXPECT_EQ(negative.fraction, 0.0f);

  // At or above 85 % of toa (and not a number): bounded, fraction 0.9.
  const float over[] = {capped, 1100.0f, 5000.0f,
                        std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()};
  for (float measured : over) {
    const Parameters p = june_21_sun(day, measured);
    EXPECT_EQ(p.irradiance, capped) << measured;
    EXPECT_EQ(static_cast<double>(p.fraction), 0.8999999761581421) << measured;
  }

  // Below the cap the irradiance stays (up to its last bit); the beam
  // fraction rises with k and reaches 0.9 from k ~ 0.825.
  struct Case { float k; double fraction; double tolerance; };
  const Case cases[] = {
      {0.84f, 0.8999999761581421, 0.0},
      {0.83f, 0.8999999761581421, 0.0},
      {0.80f, 0.874, 1e-3},
      {0.50f, 0.379, 1e-3},
      {0.05f, 0.0, 1e-12},
  };
  for (const Case& c : cases) {
    const float measured = toa * c.k;
    const Parameters p = june_21_sun(day, measured);
    const float one_ulp = std::nextafter(measured, 2.0f * measured) - measured;
    EXPECT_LE(std::fabs(p.irradiance - measured), one_ulp) << c.k;
    EXPECT_NEAR(static_cast<double>(p.fraction), c.fraction, c.tolerance) << c.k;
    EXPECT_GE(p.fraction, 0.0f);
  }
}

TEST(SolarParameters, RejectedInstantWritesNothing) {
  struct Case { int year, month; double day; float lat; };
  const Case cases[] = {
      {2050, 6, 21.5, 40.0f}, {2049, 13, 21.5, 40.0f}, {2049, 6, 21.5, 91.0f},
      {0, 6, 21.5, 40.0f},    {2049, 6, -0.5, 40.0f},
  };
  for (const Case& c : cases) {
    const Parameters p = parameters(c.year, c.month, c.day, c.lat, 0.0f, 800.0f);
    EXPECT_EQ(p.rc, -1) << c.year << "-" << c.month;
    EXPECT_EQ(p.irradiance, 800.0f);
    EXPECT_EQ(p.cos_zenith, kUnsetF);
    EXPECT_EQ(p.fraction, kUnsetF);
  }
}
