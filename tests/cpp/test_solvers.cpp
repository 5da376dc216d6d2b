// Globe and wet-bulb solvers: worked examples, convergence boundary, wind
// floor and failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnu_model.h"

using namespace tarnu;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Air temperature in kelvin as compute_wbgt forms it from degrees Celsius.
float kelvin(float celsius) {
  return single(static_cast<double>(celsius) + kelvin_offset);
}

// The ambient_state record exactly as compute_wbgt fills it.
ambient_state driver_record(float air_temperature_k, float humidity_percent) {
  ambient_state a;
  const float fraction = single(static_cast<double>(humidity_percent) * 0.01);
  a.vapor_pressure_hpa = fraction * esat(air_temperature_k, 0);  // single
  a.dew_point_k = dew_point(a.vapor_pressure_hpa, 0);
  const double eps_a = atmospheric_emissivity(a.vapor_pressure_hpa);
  const double t4 = std::pow(static_cast<double>(air_temperature_k), 4.0);
  a.mean_radiant_t4 = (eps_a * t4 + t4 * ground_emissivity) * 0.5;
  return a;
}

// The worked example: 30 degC, 50 %, 1013.25 hPa, 800 W/m^2, f_dir 0.7,
// cos zenith 0.8.
class SolverExample : public ::testing::Test {
 protected:
  const float t_a = kelvin(30.0f);
  const float p = 1013.25f;
  const float s = 800.0f;
  const float f_dir = 0.7f;
  const float c_z = 0.8f;
  const ambient_state record = driver_record(t_a, 50.0f);

  float globe(float u, const ambient_state& a, int* passes = nullptr) const {
    return globe_temperature_passes(t_a, p, u, s, f_dir, c_z, &a, passes);
  }
  float wet_bulb(float u, int flag, const ambient_state& a,
                 int* passes = nullptr) const {
    return wet_bulb_temperature_passes(t_a, p, u, s, f_dir, c_z, flag, &a,
                                       passes);
  }
};

}  // namespace

TEST_F(SolverExample, DriverRecord) {
  EXPECT_EQ(static_cast<double>(t_a), 303.1499938964844);
  EXPECT_NEAR(record.vapor_pressure_hpa, 21.3024, 5e-5);
  EXPECT_NEAR(record.dew_point_k, 291.597, 5e-4);
  EXPECT_NEAR(record.mean_radiant_t4, 7.97897e9, 5e3);
  EXPECT_NEAR(atmospheric_emissivity(record.vapor_pressure_hpa), 0.8905, 5e-5);
}

TEST_F(SolverExample, GlobeTemperature) {
  struct Case { float u; double two_decimals; double exact; int passes; };
  const Case cases[] = {
      {2.0f, 44.73, 44.725120544433594, 17},
      {0.0f, 61.56, 61.563316345214844, 42},
  };
  for (const Case& c : cases) {
    int passes = -1;
    const float tg = globe(c.u, record, &passes);
    EXPECT_NEAR(tg, c.two_decimals, 0.005) << "u=" << c.u;
    EXPECT_EQ(static_cast<double>(tg), c.exact) << "u=" << c.u;
    EXPECT_EQ(passes, c.passes) << "u=" << c.u;
    EXPECT_EQ(globe_temperature(t_a, p, c.u, s, f_dir, c_z, &record), tg);
  }
}

TEST_F(SolverExample, WetBulbTemperatures) {
  struct Case { int flag; double two_decimals; double exact; int passes; };
  const Case cases[] = {
      {1, 24.18, 24.181970596313477, 15},  // natural
      {0, 21.80, 21.802179336547852, 16},  // psychrometric
  };
  for (const Case& c : cases) {
    int passes = -1;
    const float tw = wet_bulb(2.0f, c.flag, record, &passes);
    EXPECT_NEAR(tw, c.two_decimals, 0.005) << "flag=" << c.flag;
    EXPECT_EQ(static_cast<double>(tw), c.exact) << "flag=" << c.flag;
    EXPECT_EQ(passes, c.passes) << "flag=" << c.flag;
    EXPECT_EQ(wet_bulb_temperature(t_a, p, 2.0f, s, f_dir, c_z, c.flag, &record),
              tw);
  }
}

// Near 300 K floats lie 2^-15 K apart: 655 steps (0.019989013671875 K)
// converge, 656 steps (0.02001953125 K) do not, in either direction.
TEST(SolverConvergence, ChangeMustLieStrictlyBelowThreshold) {
  const float t = 300.0f;
  const float step = std::ldexp(1.0f, -15);
  ASSERT_EQ(std::nextafter(t, 400.0f) - t, step);
  const float below = t + 655 * step;
  const float above = t + 656 * step;
  ASSERT_EQ(static_cast<double>(below - t), 0.019989013671875);
  ASSERT_EQ(static_cast<double>(above - t), 0.02001953125);

  EXPECT_TRUE(converged(below, t));
  EXPECT_TRUE(converged(t, below));
  EXPECT_FALSE(converged(above, t));
  EXPECT_FALSE(converged(t, above));
  EXPECT_TRUE(converged(t, t));
  EXPECT_FALSE(converged(kNaN, t));
  EXPECT_FALSE(converged(t, kNaN));
  EXPECT_FALSE(converged(std::numeric_limits<float>::infinity(), t));
}

// Speeds up to 0.13 m/s, and a not-a-number speed, are held at 0.13 m/s.
TEST_F(SolverExample, WindFloor) {
  const float t_ref = 300.0f;
  const float floor_speed = 0.13f;  // below 0.13 as a double: floored too
  const float held[] = {0.0f, 0.05f, 0.13f, kNaN, -1.0f};
  const float h_sphere = sphere_heat_transfer(globe_diameter, t_ref, p, floor_speed);
  const float h_cylinder = cylinder_heat_transfer(wick_diameter, t_ref, p, floor_speed);
  const float tg = globe(floor_speed, record);
  const float tnwb = wet_bulb(floor_speed, 1, record);
  const float tpwb = wet_bulb(floor_speed, 0, record);
  for (const float u : held) {
    EXPECT_EQ(sphere_heat_transfer(globe_diameter, t_ref, p, u), h_sphere) << "u=" << u;
    EXPECT_EQ(cylinder_heat_transfer(wick_diameter, t_ref, p, u), h_cylinder) << "u=" << u;
    EXPECT_EQ(globe(u, record), tg) << "u=" << u;
    EXPECT_EQ(wet_bulb(u, 1, record), tnwb) << "u=" << u;
    EXPECT_EQ(wet_bulb(u, 0, record), tpwb) << "u=" << u;
  }
  // Above the floor the speed counts.
  EXPECT_GT(sphere_heat_transfer(globe_diameter, t_ref, p, 0.2f), h_sphere);
  EXPECT_GT(cylinder_heat_transfer(wick_diameter, t_ref, p, 0.2f), h_cylinder);
  EXPECT_LT(globe(0.2f, record), tg);
}

// Non-finite values never converge: the solvers run all their passes and
// return exactly the failure value.
TEST_F(SolverExample, FailuresEndInFailureValue) {
  int passes = 0;
  // 0 % humidity: dew point not a number; both wet bulbs fail, the globe
  // (which does not read the dew point) does not.
  const ambient_state dry = driver_record(t_a, 0.0f);
  ASSERT_TRUE(not_a_number(dry.dew_point_k));
  for (const int flag : {1, 0}) {
    EXPECT_EQ(wet_bulb(2.0f, flag, dry, &passes), failure_value) << "flag=" << flag;
    EXPECT_EQ(passes, max_passes);
  }
  EXPECT_TRUE(tarnu::finite(globe(2.0f, dry)));
  EXPECT_NE(globe(2.0f, dry), failure_value);

  // Globe: negative balance, not-a-number radiant term, sun at the horizon.
  ambient_state cold = record;
  cold.mean_radiant_t4 = -1e10;
  EXPECT_EQ(globe_temperature_passes(t_a, p, 2.0f, 0.0f, 0.0f, c_z, &cold, &passes),
            failure_value);
  EXPECT_EQ(passes, max_passes);
  ambient_state unknown = record;
  unknown.mean_radiant_t4 = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(globe(2.0f, unknown, &passes), failure_value);
  EXPECT_EQ(passes, max_passes);
  struct Sun { float s, f_dir; };
  for (const Sun sun : {Sun{800.0f, 0.7f}, Sun{0.0f, 0.7f}, Sun{800.0f, 0.0f}}) {
    EXPECT_EQ(globe_temperature_passes(t_a, p, 2.0f, sun.s, sun.f_dir, 0.0f,
                                       &record, &passes),
              failure_value)
        << "S=" << sun.s << " f_dir=" << sun.f_dir;
    EXPECT_EQ(passes, max_passes);
  }

  // No record at all: failure without a pass (a guard, not a model result).
  EXPECT_EQ(globe_temperature_passes(t_a, p, 2.0f, s, f_dir, c_z, nullptr, &passes),
            failure_value);
  EXPECT_EQ(passes, 0);
  EXPECT_EQ(wet_bulb_temperature(t_a, p, 2.0f, s, f_dir, c_z, 1, nullptr),
            failure_value);
}

// The shaded wick reads neither the sun nor the radiant term.
TEST_F(SolverExample, PsychrometricWetBulbIgnoresRadiation) {
  const float expected = wet_bulb(2.0f, 0, record);
  struct Sun { float s, f_dir, c_z; double t4; };
  const Sun suns[] = {
      {0.0f, 0.0f, -0.5f, 0.0},
      {1200.0f, 0.9f, 0.0f, 1e10},
      {800.0f, 0.7f, 0.8f, std::numeric_limits<double>::quiet_NaN()},
      {kNaN, kNaN, kNaN, -1e10},
  };
  for (const Sun& sun : suns) {
    ambient_state a = record;
    a.mean_radiant_t4 = sun.t4;
    EXPECT_EQ(wet_bulb_temperature(t_a, p, 2.0f, sun.s, sun.f_dir, sun.c_z, 0, &a),
              expected)
        << "S=" << sun.s << " f_dir=" << sun.f_dir << " c_z=" << sun.c_z
        << " t4=" << sun.t4;
  }
}

// Saturated air: no evaporative depression, so the shaded wick stops on the
// first pass at the air temperature (up to one float step in kelvin, as the
// dew point inverts esat only to rounding).
TEST(SolverWetBulb, SaturatedAirConvergesOnFirstPass) {
  const float p = 1013.25f;
  for (const float celsius : {30.0f, 10.0f, -10.0f, 45.0f}) {
    const float t_a = kelvin(celsius);
    ambient_state a = driver_record(t_a, 50.0f);
    a.vapor_pressure_hpa = esat(t_a, 0);
    a.dew_point_k = dew_point(a.vapor_pressure_hpa, 0);
    int passes = 0;
    const float tw = wet_bulb_temperature_passes(t_a, p, 2.0f, 800.0f, 0.7f,
                                                 0.8f, 0, &a, &passes);
    EXPECT_EQ(passes, 1) << celsius;
    EXPECT_NEAR(tw, single(static_cast<double>(t_a) - kelvin_offset),
                std::ldexp(1.0, -15))
        << celsius;
  }
  const float t_a = kelvin(30.0f);
  ambient_state a = driver_record(t_a, 50.0f);
  a.vapor_pressure_hpa = esat(t_a, 0);
  a.dew_point_k = dew_point(a.vapor_pressure_hpa, 0);
  EXPECT_EQ(wet_bulb_temperature(t_a, 1013.25f, 2.0f, 0.0f, 0.0f, 0.8f, 0, &a),
            single(static_cast<double>(t_a) - kelvin_offset));
}

// The first globe pass has no convective term: its estimate is
// (mean_radiant_t4 + G)^0.25, which ends the iteration when it lies within
// 0.02 K of the air temperature.
TEST(SolverGlobe, FirstPassIsRadiativeBalance) {
  const float t_a = kelvin(20.0f);
  const float p = 1013.25f, u = 3.0f, f_dir = 0.7f, c_z = 0.8f;
  ambient_state a = driver_record(t_a, 50.0f);
  a.mean_radiant_t4 = std::pow(static_cast<double>(t_a), 4.0);
  for (const float s : {0.0f, 0.1f}) {
    const double g =
        ((((1.0 / (static_cast<double>(c_z) + c_z)) - 1.0) * f_dir + 1.0) + 0.45) *
        ((static_cast<double>(s) / 1.077224e-7) * 0.95);
    const float first = single(std::pow(a.mean_radiant_t4 + g, 0.25));
    int passes = 0;
    const float tg = globe_temperature_passes(t_a, p, u, s, f_dir, c_z, &a, &passes);
    EXPECT_EQ(passes, 1) << "S=" << s;
    EXPECT_EQ(tg, single(static_cast<double>(first) - 273.15)) << "S=" << s;
  }
}
