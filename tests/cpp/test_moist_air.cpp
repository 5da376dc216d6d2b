// Moist-air property functions against their exact single-precision values.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnu_model.h"

using namespace tarnu;

// Widening a float to double is exact, so EXPECT_EQ here accepts one float value and no neighbour:
// 0.0508 as a float must read 0.05079999938607216.
TEST(MoistAir, CombinedConstantsAreTheirSinglePrecisionValues) {
  EXPECT_EQ(static_cast<double>(collision_diameter_sq), 13.08268928527832);
  EXPECT_EQ(static_cast<double>(globe_diameter), 0.05079999938607216);
  EXPECT_EQ(static_cast<double>(wick_diameter), 0.007000000216066837);
  EXPECT_EQ(static_cast<double>(irradiance_cap_single), 0.8500000238418579);
  EXPECT_EQ(static_cast<double>(direct_fraction_max_single), 0.8999999761581421);
  EXPECT_EQ(static_cast<double>(diffusivity_exponent), 2.3340001106262207);
  EXPECT_EQ(static_cast<double>(diffusivity_factor), 0.0003640000068116933);
  // These constants are doubles, compared with their formulas written out; regrouping the factors
  // can change the last bit and fail the test.
  EXPECT_EQ(0.25 * 0.007 / 0.0254, wick_end_ratio);
  EXPECT_EQ(1.0 + 0.25 * 0.007 / 0.0254, wick_total_ratio);
  EXPECT_EQ(8314.34 / 28.97, gas_constant_air);
  EXPECT_EQ((1003.5 * 28.97) / 18.015, evaporation_ratio);
  EXPECT_EQ(6.1121 * 1.004, magnus_water_enhanced);
  EXPECT_EQ(6.1115 * 1.004, magnus_ice_enhanced);
  EXPECT_EQ(0.95 * 5.6696e-8, emissivity_sigma);
  // Doubling is exact in binary, so this is exactly twice emissivity_sigma.
  EXPECT_EQ(2 * 0.95 * 5.6696e-8, two_emissivity_sigma);
}

TEST(MoistAir, SaturationVapourPressure) {
  struct Case { double t; int phase; double expected; };
  // At 253.15 K the pressure over ice, 1.037, lies below that over water, 1.259, so a mixed-up
  // phase shows.
  const Case cases[] = {
      {273.15, 0, 6.136545658111572},   // t rounds to 273.1499938964844 first
      {253.15, 0, 1.2587957382202148},
      {253.15, 1, 1.036800503730774},
      {253.15, 2, 1.036800503730774},   // any nonzero phase is ice
      {253.15, -1, 1.036800503730774},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<double>(esat(c.t, c.phase)), c.expected)
        << "t=" << c.t << " phase=" << c.phase;
  }
}

TEST(MoistAir, DewPointInvertsEsat) {
  const float td = dew_point(10.0f, 0);
  EXPECT_EQ(static_cast<double>(td), 280.0662536621094);
  // Not exactly 10: floats near 280 K are about 3e-5 K apart, and one such step moves the pressure
  // by about 2e-5.
  EXPECT_EQ(static_cast<double>(esat(td, 0)), 9.999991416931152);
  // Frost point inverts esat over ice to single-precision rounding.
  const float tf = dew_point(1.0f, 1);
  EXPECT_NEAR(esat(tf, 1), 1.0, 1e-6);
}

// Zero is tested beside negative pressure because a logarithm of zero alone gives minus infinity,
// while the result must be not a number in either phase.
TEST(MoistAir, DewPointOfDryAirIsNotANumber) {
  EXPECT_TRUE(not_a_number(dew_point(0.0f, 0)));
  EXPECT_TRUE(not_a_number(dew_point(-1.0f, 0)));
  EXPECT_TRUE(not_a_number(dew_point(0.0f, 1)));
}

TEST(MoistAir, TransportProperties) {
  // Pressure comes in hPa: 101325 Pa / (287.0 * 293.15) is about 1.2043.
  EXPECT_EQ(static_cast<double>(air_density(293.15f, 1013.25f)), 1.204335331916809);
  EXPECT_EQ(static_cast<double>(air_viscosity(293.15f)), 1.8121030734619126e-5);
  EXPECT_EQ(static_cast<double>(air_thermal_conductivity(293.15f)),
            0.024685334414243698);
  EXPECT_EQ(static_cast<double>(vapor_diffusivity(293.15f, 1013.25f)),
            2.4884358936105855e-5);
}

TEST(MoistAir, HeatOfVaporizationRisesWithTemperature) {
  EXPECT_EQ(static_cast<double>(heat_of_vaporization(313.15f)), 2407300.0);
  EXPECT_EQ(static_cast<double>(heat_of_vaporization(283.15f)), 2336200.0);
  EXPECT_EQ(static_cast<double>(heat_of_vaporization(273.15f)), 2312500.0);
}

// Zero vapour pressure must give exactly zero; the other tolerance is half a unit of the fourth
// decimal.
TEST(MoistAir, AtmosphericEmissivity) {
  EXPECT_EQ(atmospheric_emissivity(0.0f), 0.0f);
  // 21.3024 hPa is the vapour pressure of air at 30 degC and 50 %.
  EXPECT_NEAR(atmospheric_emissivity(21.3024f), 0.8905, 5e-5);
}
