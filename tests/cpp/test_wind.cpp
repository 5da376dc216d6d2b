// Stability class lookup and the power-law reduction of the wind to 2 m.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnu_model.h"

using namespace tarnu;

namespace {
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
float below(float x) { return std::nextafter(x, -1.0f); }
}  // namespace

TEST(StabilityClass, DayTable) {
  struct Case { float u, s; int expected; };
  const Case cases[] = {
      // Solar columns at u = 1.9; each threshold belongs to the upper interval.
      {1.9f, 925.0f, 1}, {1.9f, below(925.0f), 1}, {1.9f, 675.0f, 1},
      {1.9f, below(675.0f), 2}, {1.9f, 175.0f, 2}, {1.9f, below(175.0f), 4},
      // Wind rows at S = 700.
      {below(2.0f), 700.0f, 1}, {2.0f, 700.0f, 2}, {3.0f, 700.0f, 2},
      {below(5.0f), 700.0f, 2}, {5.0f, 700.0f, 3}, {below(6.0f), 700.0f, 3},
      {6.0f, 700.0f, 4},
      // Strong sun by row.
      {2.0f, 1000.0f, 1}, {3.0f, 1000.0f, 2}, {5.0f, 1000.0f, 3}, {6.0f, 1000.0f, 3},
      {4.0f, 300.0f, 3}, {5.5f, 300.0f, 4},
      // No measured sun by day: neutral at every speed.
      {0.0f, 0.0f, 4}, {2.0f, 0.0f, 4}, {3.0f, 0.0f, 4}, {5.0f, 0.0f, 4}, {9.0f, 0.0f, 4},
      // Not-a-number falls in the last alternative (weakest sun, row 0).
      {1.0f, kNaNf, 4}, {kNaNf, 1000.0f, 1},
  };
  for (const Case& c : cases) {
    // The temperature difference is not read by day.
    for (float dt : {-5.0f, 0.0f, 5.0f, kNaNf}) {
      EXPECT_EQ(stability_class(1, c.u, c.s, dt), c.expected)
          << "u=" << c.u << " S=" << c.s << " dT=" << dt;
    }
    EXPECT_EQ(stability_class(-3, c.u, c.s, 0.0f), c.expected);  // any non-zero flag
  }
}

TEST(StabilityClass, NightTable) {
  struct Case { float u, dt; int expected; };
  const Case cases[] = {
      {1.0f, 0.0f, 6},  {2.4f, 0.0f, 6},  {2.5f, 0.0f, 4},  {below(2.5f), 0.0f, 6},
      {1.0f, -0.1f, 5}, {2.0f, -0.1f, 5}, {2.5f, -0.1f, 4}, {10.0f, 3.0f, 4},
      {1.0f, kNaNf, 5}, {kNaNf, 1.0f, 6},
  };
  for (const Case& c : cases) {
    // The irradiance is not read by night.
    for (float s : {0.0f, 500.0f, 1000.0f, kNaNf}) {
      EXPECT_EQ(stability_class(0, c.u, s, c.dt), c.expected)
          << "u=" << c.u << " dT=" << c.dt << " S=" << s;
    }
  }
}

TEST(EstimatedWindSpeed, PowerLawFromTenMetres) {
  struct Case { float u; int cls; int urban; double expected; double tolerance; };
  const Case cases[] = {
      {1.0f, 6, 0, 0.4126, 5e-5},  // 0.2^0.55
      {1.0f, 6, 1, 0.6170, 5e-5},  // 0.2^0.30
      {5.0f, 4, 0, 3.9276, 5e-5},  // 5 * 0.2^0.15
      // single(pow(0.2, double(0.55f)) * 7): the float exponent widened is
      // 0.550000011920929; the double 0.55 would give 2.888447999954224.
      {7.0f, 6, 0, 2.8884477615356445, 0.0},
      {5.0f, 4, 0, 3.92757511138916, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(static_cast<double>(estimated_wind_speed(c.u, 10.0f, c.cls, c.urban)),
                c.expected, c.tolerance)
        << c.u << " class " << c.cls << " urban " << c.urban;
  }
  // Below 2 m the speed rises; at 2 m it is unchanged.
  EXPECT_GT(estimated_wind_speed(3.0f, 1.0f, 4, 0), 3.0f);
  EXPECT_EQ(estimated_wind_speed(3.0f, 2.0f, 4, 0), 3.0f);
}

TEST(EstimatedWindSpeed, FloorAndSiteFlag) {
  const float floor_speed = single(0.13);
  EXPECT_EQ(static_cast<double>(floor_speed), 0.12999999523162842);
  for (int cls = 1; cls <= 6; ++cls) {
    for (int urban : {0, 1}) {
      for (float u : {0.1f, 0.0f, -1.0f, kNaNf}) {
        EXPECT_EQ(estimated_wind_speed(u, 10.0f, cls, urban), floor_speed)
            << u << " class " << cls << " urban " << urban;
      }
    }
    // Any non-zero flag selects the urban exponents.
    for (float u : {1.0f, 4.0f}) {
      EXPECT_EQ(estimated_wind_speed(u, 10.0f, cls, 7),
                estimated_wind_speed(u, 10.0f, cls, 1));
      EXPECT_EQ(estimated_wind_speed(u, 10.0f, cls, -1),
                estimated_wind_speed(u, 10.0f, cls, 1));
    }
  }
  // Urban and rural differ where their exponents do.
  EXPECT_NE(estimated_wind_speed(4.0f, 10.0f, 6, 1),
            estimated_wind_speed(4.0f, 10.0f, 6, 0));
}

// Outside the six classes there is no exponent: the failure value, not a
// read past the end of the table.
TEST(EstimatedWindSpeed, ClassOutsideTheTableFails) {
  for (int cls : {0, 7, -1}) {
    EXPECT_EQ(estimated_wind_speed(4.0f, 10.0f, cls, 0), failure_value) << cls;
  }
}
