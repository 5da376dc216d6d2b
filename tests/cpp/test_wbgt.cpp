// The WBGT driver: time handling, call order, status rule and outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tarnu_model.h"

using namespace tarnu;

namespace {

// The defaults describe a clear, valid row (noon UTC at longitude 0, wind measured at 2 m), so
// each test overrides only what it varies.
struct Observation {
  int year = 2049, month = 6, day = 21, hour = 12, minute = 0;
  int gmt_offset_hours = 0, averaging_minutes = 0;
  double latitude = 40, longitude = 0, solar = 800, pressure = 1013.25;
  double air_c = 30, humidity = 50, wind = 2, height = 2, delta_t = 0;
  int urban = 0;
};

// Equality compares raw bytes, so it is stricter than comparing floats: 0.0 and -0.0 differ, while
// identical NaN bits match. It relies on the members leaving no padding, so a field of another
// size could bring indeterminate bytes into the comparison.
struct Outputs {
  float wind, globe, natural, psychrometric, wbgt;
  int status;
  bool operator==(const Outputs& o) const {
    return std::memcmp(this, &o, sizeof o) == 0;
  }
};

// The output fields start uninitialised, so comparing two results is meaningful only because the
// driver writes all five, on rejected rows too.
Outputs run(const Observation& o) {
  Outputs r;
  r.status = compute_wbgt(o.year, o.month, o.day, o.hour, o.minute,
                          o.gmt_offset_hours, o.averaging_minutes, o.latitude,
                          o.longitude, o.solar, o.pressure, o.air_c,
                          o.humidity, o.wind, o.height, o.delta_t, o.urban,
                          &r.wind, &r.globe, &r.natural, &r.psychrometric,
                          &r.wbgt);
  return r;
}

}  // namespace

// The sun is evaluated at the middle of the averaging interval, in UTC.
TEST(ComputeWbgt, DayValueOfTheIntervalMiddle) {
  // 12:00 at offset -5 is 17:00 UTC; half of the 60-minute interval back gives 16:30, the time the
  // second observation states directly.
  Observation local;
  local.month = 1;
  local.day = 15;
  local.hour = 12;
  local.gmt_offset_hours = -5;
  local.averaging_minutes = 60;
  Observation utc = local;
  utc.hour = 16;
  utc.minute = 30;
  utc.gmt_offset_hours = 0;
  utc.averaging_minutes = 0;
  EXPECT_TRUE(run(local) == run(utc));  // 15 + 16.5/24

  // Midnight at offset +14 is 10:00 UTC on the previous day. 2049 is not a leap year, so 28
  // February is the day before 1 March.
  Observation ahead;
  ahead.month = 3;
  ahead.day = 1;
  ahead.hour = 0;
  ahead.gmt_offset_hours = 14;
  Observation previous_day = ahead;
  previous_day.month = 2;
  previous_day.day = 28;
  previous_day.hour = 10;
  previous_day.gmt_offset_hours = 0;
  EXPECT_TRUE(run(ahead) == run(previous_day));  // 1 - 14/24

  // Half of 1440 minutes takes off 12 hours more than the offset's 14, hence the 26.
  ahead.averaging_minutes = 1440;  // 1 - 26/24 < 0: rejected by the sun
  const Outputs rejected = run(ahead);
  EXPECT_EQ(rejected.status, -1);
  for (float v : {rejected.wind, rejected.globe, rejected.natural,
                  rejected.psychrometric, rejected.wbgt})
    EXPECT_EQ(v, failure_value);

  // Unvalidated extremes give a day value the sun rejects, without overflow.
  Observation extreme;
  // Hour minus offset is 4294967295 here, beyond a 32-bit int, so the subtraction needs a wider
  // type. The lowest int is written as a difference because 2147483648 is not an int literal.
  extreme.hour = 2147483647;
  extreme.gmt_offset_hours = -2147483647 - 1;
  EXPECT_TRUE(run(extreme) == rejected);
}

TEST(ComputeWbgt, WindAtTwoMetresIsTakenAsMeasured) {
  Observation o;
  o.hour = 2;  // night, where the temperature difference would matter
  o.solar = 0;
  o.wind = 0;
  const Outputs calm = run(o);
  EXPECT_EQ(calm.wind, 0.0f);  // no floor at 2 m
  // At another height this sign change would move a calm night from class 6 to class 5; at 2 m
  // every output must stay bit for bit the same.
  o.delta_t = -3;
  EXPECT_TRUE(run(o) == calm);
  o.wind = 1.7;
  EXPECT_EQ(run(o).wind, 1.7f);
}

TEST(ComputeWbgt, WindAtOtherHeightsIsReducedWithAFloor) {
  Observation o;
  o.hour = 2;
  o.solar = 0;
  o.height = 10;
  o.wind = 0;
  EXPECT_EQ(run(o).wind, static_cast<float>(min_wind_speed));
  o.wind = 1;
  o.delta_t = 0.5;  // stable night, class 6 rural
  // From 10 m to 2 m the height ratio is 0.2, and the tables are indexed by class minus one. Class
  // 6 rural gives 0.2^0.55, about 0.4126 m/s, well above the floor.
  EXPECT_EQ(run(o).wind,
            single(std::pow(0.2, static_cast<double>(rural_wind_exponents[5]))));
  o.delta_t = -0.5;  // class 5
  EXPECT_EQ(run(o).wind,
            single(std::pow(0.2, static_cast<double>(rural_wind_exponents[4]))));
  o.urban = 1;
  EXPECT_EQ(run(o).wind,
            single(std::pow(0.2, static_cast<double>(urban_wind_exponents[4]))));
}

TEST(ComputeWbgt, DryAirFailsBothWetBulbs) {
  Observation o;
  // Zero humidity gives zero vapour pressure and a dew point that is not a number. Both wet bulbs
  // need the dew point; the globe does not, so its value and the wind survive the failed status.
  o.humidity = 0;
  const Outputs r = run(o);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.natural, failure_value);
  EXPECT_EQ(r.psychrometric, failure_value);
  EXPECT_EQ(r.wbgt, failure_value);
  EXPECT_EQ(r.wind, 2.0f);
  EXPECT_NE(r.globe, failure_value);
  EXPECT_GT(r.globe, 30.0f);
}

// The driver's record for 30 degC and 50 %, and the solvers it feeds.
TEST(ComputeWbgt, ThirtyDegreesFiftyPercent) {
  Observation o;
  const Outputs r = run(o);
  ASSERT_EQ(r.status, 0);

  const float air_k = single(30.0 + kelvin_offset);
  EXPECT_EQ(static_cast<double>(air_k), 303.1499938964844);
  ambient_state a;
  // The product is formed in single precision. The exact comparisons below depend on repeating the
  // driver's rounding, so widening or regrouping this arithmetic can change the last bit.
  a.vapor_pressure_hpa = single(50.0 * fraction_per_percent) * esat(air_k, 0);
  a.dew_point_k = dew_point(a.vapor_pressure_hpa, 0);
  const double eps = atmospheric_emissivity(a.vapor_pressure_hpa);
  const double t4 = std::pow(static_cast<double>(air_k), 4.0);
  a.mean_radiant_t4 = (eps * t4 + t4 * ground_emissivity) * 0.5;
  EXPECT_NEAR(a.vapor_pressure_hpa, 21.3024, 5e-5);
  EXPECT_NEAR(a.dew_point_k, 291.597, 5e-4);
  EXPECT_NEAR(a.mean_radiant_t4, 7.97897e9, 5e3);
  EXPECT_NEAR(eps, 0.8905, 5e-5);

  float irradiance = 800, cos_zenith, fraction;
  // Day 21.5 is noon on the 21st with no offset or averaging. Irradiance is passed by address, and
  // the solvers below take its value after this call.
  ASSERT_EQ(solar_parameters(2049, 6, 21.5, 40, 0, &irradiance, &cos_zenith,
                             &fraction), 0);
  const float globe = globe_temperature(air_k, 1013.25f, 2.0f, irradiance,
                                        fraction, cos_zenith, &a);
  const float natural = wet_bulb_temperature(air_k, 1013.25f, 2.0f, irradiance,
                                             fraction, cos_zenith, 1, &a);
  const float psychrometric = wet_bulb_temperature(
      air_k, 1013.25f, 2.0f, irradiance, fraction, cos_zenith, 0, &a);
  EXPECT_EQ(r.globe, globe);
  EXPECT_EQ(r.natural, natural);
  EXPECT_EQ(r.psychrometric, psychrometric);
  EXPECT_EQ(r.wbgt, single(0.1 * 30.0f + 0.2 * static_cast<double>(globe) +
                           0.7 * static_cast<double>(natural)));
  EXPECT_GT(r.globe, 30.0f);
  EXPECT_LT(r.psychrometric, r.natural);
}

// The WBGT is combined in double from the narrowed air temperature and the
// stored globe and natural wet-bulb values, and rounded once.
TEST(ComputeWbgt, WbgtIsTheRoundedWeightedSum) {
  // Values such as -5.3 have no exact float form, so a sum using the unnarrowed double could round
  // differently.
  const double temperatures[] = {-5.3, 12.1, 24.87, 33.3, 41.9};
  const int hours[] = {3, 9, 12, 15, 21};
  for (double t : temperatures) {
    for (int hour : hours) {
      Observation o;
      o.air_c = t;
      o.hour = hour;
      o.humidity = 65;
      o.height = 10;
      const Outputs r = run(o);
      // A failed row holds the failure value instead of a weighted sum, so the formula does not
      // apply to it.
      if (r.status != 0) continue;
      const double expected = 0.1 * static_cast<double>(single(t)) +
                              0.2 * static_cast<double>(r.globe) +
                              0.7 * static_cast<double>(r.natural);
      EXPECT_EQ(r.wbgt, single(expected)) << t << " " << hour;
    }
  }
}

// A globe that does not converge fails the row while the wet bulbs keep
// their values (hot, nearly calm air under strong sun).
TEST(ComputeWbgt, GlobeFailureWithValidWetBulb) {
  Observation o;
  o.year = 2020;
  o.month = 2;
  o.day = 17;
  o.hour = 10;
  o.latitude = 42.784487945448831;
  o.longitude = -75.969419118819559;
  o.solar = 933.6219752668336;
  o.pressure = 510.48756714450025;
  o.air_c = 36.088577998294397;
  o.humidity = 24.771875821861258;
  o.wind = 0.31101941631207725;
  o.height = 10;
  o.delta_t = 0.5;
  const Outputs r = run(o);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.globe, failure_value);
  EXPECT_EQ(r.wbgt, failure_value);
  EXPECT_NE(r.natural, failure_value);
  EXPECT_NE(r.psychrometric, failure_value);
  // Night class 6 applies here: 0.311 * 0.2^0.55 is about 0.128 m/s, just under 0.13, so the floor
  // takes over.
  EXPECT_EQ(r.wind, static_cast<float>(min_wind_speed));
}

// A psychrometric failure alone does not fail the row.
TEST(ComputeWbgt, PsychrometricFailureKeepsStatusZero) {
  Observation o;
  o.month = 1;
  o.hour = 3;
  o.solar = 0;
  o.air_c = -25;
  o.humidity = 30;
  o.wind = 3;
  bool seen = false;
  // Scans for a temperature at which only the psychrometric solver fails, rather than fixing one.
  // Steps of 0.5 are exact in binary, so -5 itself is reached.
  for (double t = -40; t <= -5 && !seen; t += 0.5) {
    o.air_c = t;
    const Outputs r = run(o);
    if (r.status == 0 && r.psychrometric == failure_value) {
      seen = true;
      EXPECT_NE(r.wbgt, failure_value);
      EXPECT_NE(r.globe, failure_value);
      EXPECT_NE(r.natural, failure_value);
    }
  }
  // Without this check the test would pass even if no temperature produced the case.
  EXPECT_TRUE(seen);
}
