// Properties of moist air evaluated once per observation: the dew point and
// the clear-sky emissivity (the others are inline, tarnu_inline.h).
#include <cmath>

#include "tarnu_model.h"

namespace tarnu {

// dew_point: inverse of esat for the same phase.
//   vapor_pressure_hpa  partial pressure of water vapour, hPa
//   phase               0 dew point over water, any other value frost point
// Returns the temperature, K. A pressure of 0 or below gives not-a-number.
float dew_point(float vapor_pressure_hpa, int phase) noexcept {
  const double e = vapor_pressure_hpa;
  if (phase == 0) {
    const double z = single(std::log(e / magnus_water_enhanced));
    return single(magnus_water_celsius * z / (magnus_water_slope - z) +
                  kelvin_offset);
  }
  const double z = single(std::log(e / magnus_ice_enhanced));
  return single(magnus_ice_celsius * z / (magnus_ice_slope - z) +
                kelvin_offset);
}

// atmospheric_emissivity: clear-sky emissivity of the atmosphere.
//   vapor_pressure_hpa  surface vapour pressure, hPa
// Returns the emissivity, dimensionless (0 for a dry atmosphere).
float atmospheric_emissivity(float vapor_pressure_hpa) noexcept {
  return single(std::pow(static_cast<double>(vapor_pressure_hpa),
                         sky_emissivity_exponent) *
                sky_emissivity_factor);
}

}  // namespace tarnu
