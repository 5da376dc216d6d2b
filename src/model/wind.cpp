// Pasquill-Gifford stability class and the power-law wind profile that
// brings a measured wind speed to the 2 m reference height.
#include <cmath>

#include "tarnu_model.h"

namespace tarnu {

// stability_class: Pasquill-Gifford class from a fixed lookup table.
//   daytime                            non-zero by day
//   wind_speed_m_s                     wind speed, m/s
//   solar_w_m2                         global irradiance, W/m^2 (day only)
//   vertical_temperature_difference_c  dT, degC (night only)
// Each threshold belongs to its upper interval; a value that is not a
// number falls in the last alternative of its test.
// Returns the class, 1 (most unstable) to 6 (most stable).
int stability_class(int daytime, float wind_speed_m_s, float solar_w_m2,
                    float vertical_temperature_difference_c) noexcept {
  const float u = wind_speed_m_s;
  int row, column;
  if (daytime != 0) {
    const float s = solar_w_m2;
    if (s >= strong_sun) {
      column = 0;
    } else if (s >= moderate_sun) {
      column = 1;
    } else if (s >= slight_sun) {
      column = 2;
    } else {
      column = 3;
    }
    if (u >= day_wind_row4) {
      row = 4;
    } else if (u >= day_wind_row3) {
      row = 3;
    } else if (u >= day_wind_row2) {
      row = 2;
    } else if (u >= day_wind_row1) {
      row = 1;
    } else {
      row = 0;
    }
  } else {
    column = vertical_temperature_difference_c >= 0.0f ? night_stable_column
                                                      : night_unstable_column;
    if (u >= night_wind_row2) {
      row = 2;
    } else if (u >= night_wind_row1) {
      row = 1;
    } else {
      row = 0;
    }
  }
  return stability_table[row * stability_table_columns + column];
}

// estimated_wind_speed: wind speed at 2 m from a power-law profile.
//   wind_speed_m_s  measured wind speed, m/s
//   wind_height_m   height of the measurement, m
//   stability       stability class 1-6
//   urban           non-zero for the urban exponents, 0 for rural
// Returns the speed at 2 m, m/s, never below 0.13 (also for a result that
// is not a number); the failure value -9999 for a class outside 1-6.
float estimated_wind_speed(float wind_speed_m_s, float wind_height_m,
                           int stability, int urban) noexcept {
  if (stability < 1 || stability > 6) return failure_value;
  const float p = urban != 0 ? urban_wind_exponents[stability - 1]
                             : rural_wind_exponents[stability - 1];
  const double ratio = reference_wind_height / static_cast<double>(wind_height_m);
  const float estimate = single(std::pow(ratio, static_cast<double>(p)) *
                                static_cast<double>(wind_speed_m_s));
  if (static_cast<double>(estimate) > min_wind_speed) return estimate;
  return single(min_wind_speed);
}

}  // namespace tarnu
