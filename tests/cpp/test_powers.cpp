// The powers of the solver passes settled from estimates: the estimates
// stay within their bound over the whole float range, the passes give the
// bits of std::pow on any state, and an interval that straddles a rounding
// boundary falls back to std::pow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "tarnu_model.h"

using namespace tarnu;

namespace {

float float_of(std::uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
std::uint32_t bits_of(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

const double kBound = 0x1p-48;  // the estimates' bound, relative

struct table_case {
  const char* name;
  const power_table* table;
  double exponent;
};
const table_case kTables[] = {
    {"reynolds", &reynolds_power, cylinder_reynolds_exponent},
    {"diffusivity", &diffusivity_power, static_cast<double>(diffusivity_exponent)},
    {"schmidt", &schmidt_power, -schmidt_exponent},
};

}  // namespace

// Every 53rd positive normal float, which meets every segment of every
// binade, and the ends of each binade.
TEST(Powers, TableEstimatesStayWithinTheirBoundOverAllFloats) {
  for (const table_case& c : kTables) {
    double worst = 0.0;
    auto check = [&](std::uint32_t bits) {
      const float x = float_of(bits);
      const double exact = std::pow(static_cast<double>(x), c.exponent);
      const double error = std::fabs(power_estimate(*c.table, x) / exact - 1.0);
      if (error > worst) worst = error;
    };
    for (std::uint32_t bits = 0x00800000u; bits < 0x7F800000u; bits += 53) check(bits);
    for (std::uint32_t e = 1; e < 255; ++e) {
      check(e << 23);
      check((e << 23) | 0x7FFFFFu);
    }
    EXPECT_LT(worst, kBound) << c.name;
  }
}

TEST(Powers, TableEstimatesAreNotANumberOutsidePositiveNormalFloats) {
  const float inf = std::numeric_limits<float>::infinity();
  const float cases[] = {0.0f, -0.0f, 1e-40f, -1.0f, -1e-40f, inf, -inf,
                         std::numeric_limits<float>::quiet_NaN()};
  for (const table_case& c : kTables)
    for (float x : cases) EXPECT_TRUE(not_a_number(power_estimate(*c.table, x))) << c.name << x;
}

TEST(Powers, FourthRootsByTwoSquareRootsStayWithinTheBound) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> exponent(-300.0, 300.0);
  for (int i = 0; i < 200000; ++i) {
    const double b = std::pow(10.0, exponent(rng));
    const double exact = std::pow(b, 0.25);
    EXPECT_LT(std::fabs(std::sqrt(std::sqrt(b)) / exact - 1.0), kBound) << b;
  }
}

// An estimate whose interval holds a rounding boundary of the float: the
// fourth root of m^4 for m halfway between 1 and the next float, alone and
// in one lane among settled ones; and the values no estimate settles.
TEST(Powers, UnsettledIntervalsAndSpecialValuesFallBackToPow) {
  auto narrow_to_float = [](const auto& p) { return narrow(p); };
  const double m = 1.0 + 0x1p-24;
  const double halfway = m * m * m * m;
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {halfway, 0.0, -0.0, -1.0, 4.9e-324, inf, -inf,
                          std::numeric_limits<double>::quiet_NaN(), 16.0, 8.1e9};
  for (double b : cases) {
    const float checked = checked_power<powers::checked>(std::sqrt(std::sqrt(b)), b, 0.25,
                                                         narrow_to_float);
    const float exact = single(std::pow(b, 0.25));
    EXPECT_EQ(bits_of(checked), bits_of(exact)) << b;
  }
  typedef lanes<4>::d D;
  const D b = {8.1e9, halfway, -0.0, 16.0};
  const auto checked = checked_power<powers::checked>(sqrt_of(sqrt_of(b)), b, 0.25,
                                                      narrow_to_float);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(bits_of(checked[i]), bits_of(single(std::pow(b[i], 0.25)))) << b[i];
}

// Random states of the solvers, weather-like and extreme: one pass with
// the checked powers gives the bits of one pass with std::pow, row by row
// and in lanes.
TEST(Powers, PassesGiveTheBitsOfPowOnAnyState) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  typedef lanes<8>::f F;
  typedef lanes<8>::d D;
  long differences = 0;
  for (int round = 0; round < 40000; ++round) {
    const bool extreme = round % 4 == 3;
    F t_prev, t_a, p, e_a;
    D wind, solar, mrt4;
    for (int i = 0; i < 8; ++i) {
      t_a[i] = extreme ? 1.0f + 600.0f * u(rng) : 230.0f + 90.0f * u(rng);
      t_prev[i] = extreme ? 1.0f + 600.0f * u(rng) : t_a[i] - 40.0f + 60.0f * u(rng);
      p[i] = extreme ? 1.0f + 1500.0f * u(rng) : 500.0f + 600.0f * u(rng);
      e_a[i] = extreme ? 200.0f * u(rng) : 60.0f * u(rng);
      wind[i] = 0.13 + (extreme ? 80.0 : 15.0) * u(rng);
      solar[i] = (extreme ? 5e10 : 1e10) * u(rng);
      mrt4[i] = (extreme ? 1e11 : 1.2e10) * u(rng);
    }
    const F globe_c = globe_pass<F, D, powers::checked>(t_prev, t_a, p, wind, solar, mrt4);
    const F globe_e = globe_pass<F, D, powers::exact>(t_prev, t_a, p, wind, solar, mrt4);
    F wet_c[2], wet_e[2];
    for (int radiation = 0; radiation < 2; ++radiation) {
      wet_c[radiation] = wet_bulb_pass<F, D, powers::checked>(t_prev, t_a, p, wind, radiation,
                                                              solar, mrt4, e_a);
      wet_e[radiation] = wet_bulb_pass<F, D, powers::exact>(t_prev, t_a, p, wind, radiation,
                                                            solar, mrt4, e_a);
    }
    for (int i = 0; i < 8; ++i) {
      differences += bits_of(globe_c[i]) != bits_of(globe_e[i]);
      differences += bits_of(wet_c[0][i]) != bits_of(wet_e[0][i]);
      differences += bits_of(wet_c[1][i]) != bits_of(wet_e[1][i]);
      // the scalar pass, as the row-by-row solvers call it
      const float scalar = wet_bulb_pass<float, double, powers::checked>(
          t_prev[i], t_a[i], p[i], wind[i], 1, solar[i], mrt4[i], e_a[i]);
      differences += bits_of(scalar) != bits_of(wet_e[1][i]);
      const float scalar_globe = globe_pass<float, double, powers::checked>(
          t_prev[i], t_a[i], p[i], wind[i], solar[i], mrt4[i]);
      differences += bits_of(scalar_globe) != bits_of(globe_e[i]);
    }
  }
  EXPECT_EQ(differences, 0);
}
