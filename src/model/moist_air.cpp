// Properties of moist air, water vapour and liquid water.
#include <cmath>

#include "tarnu_model.h"

namespace tarnu {

// esat: saturation vapour pressure (Magnus form with enhancement factor).
//   temperature_k  temperature, K (double; rounded to single first)
//   phase          0 over liquid water, any other value over ice
// Returns the saturation vapour pressure, hPa. Non-finite or non-positive
// temperatures give a non-finite or meaningless value; there is no failure
// value.
float esat(double temperature_k, int phase) noexcept {
  const double t = single(temperature_k);
  double e;
  if (phase == 0) {
    const double y = single((t - kelvin_offset) / (t - magnus_water_offset));
    e = single(std::exp(magnus_water_slope * y) * magnus_water_factor);
  } else {
    const double y = single((t - kelvin_offset) / (t - magnus_ice_offset));
    e = single(std::exp(magnus_ice_slope * y) * magnus_ice_factor);
  }
  return single(e * enhancement_factor);
}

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

// air_viscosity: dynamic viscosity of air from kinetic theory with a
// linear collision integral.
//   temperature_k  temperature, K
// Returns the viscosity, kg/(m s).
float air_viscosity(float temperature_k) noexcept {
  const float reduced_t = temperature_k / well_depth_air;  // single
  const float omega =
      single((reduced_t - collision_origin) / collision_step * collision_slope +
             collision_base);
  const float q = omega * collision_diameter_sq;  // single
  return single(std::sqrt(static_cast<double>(temperature_k) * molar_mass_air) *
                viscosity_factor / q);
}

// air_thermal_conductivity: thermal conductivity of air (Eucken relation).
//   temperature_k  temperature, K
// Returns the conductivity, W/(m K).
float air_thermal_conductivity(float temperature_k) noexcept {
  const double mu = air_viscosity(temperature_k);
  return single(mu * conductivity_factor);
}

// air_density: ideal-gas density of dry air.
//   temperature_k  temperature, K
//   pressure_hpa   pressure, hPa
// Returns the density, kg/m^3.
float air_density(float temperature_k, float pressure_hpa) noexcept {
  const double divisor = static_cast<double>(temperature_k) * gas_constant_air;
  return single(static_cast<double>(pressure_hpa) * pascals_per_hpa / divisor);
}

// vapor_diffusivity: diffusivity of water vapour in air, low-pressure
// correlation from the critical constants and molar masses of both gases.
//   temperature_k  temperature, K
//   pressure_hpa   pressure, hPa
// Returns the diffusivity, m^2/s.
float vapor_diffusivity(float temperature_k, float pressure_hpa) noexcept {
  const float reduced_t = temperature_k / diffusivity_critical_t;  // single
  double d = std::pow(static_cast<double>(reduced_t),
                      static_cast<double>(diffusivity_exponent)) *
             static_cast<double>(diffusivity_factor);
  const float p_atm = pressure_hpa / hpa_per_atmosphere;  // single
  d = d * static_cast<double>(diffusivity_pressure_term) *
      static_cast<double>(diffusivity_temperature_term) *
      static_cast<double>(diffusivity_mass_term);
  return single(d / static_cast<double>(p_atm) * cm2_to_m2);
}

// heat_of_vaporization: latent heat of vaporization of water, a straight
// line in temperature (2407300 J/kg at 313.15 K, rising with temperature).
//   temperature_k  temperature, K
// Returns the latent heat, J/kg.
float heat_of_vaporization(float temperature_k) noexcept {
  return single((latent_heat_reference_t - static_cast<double>(temperature_k)) /
                    latent_heat_span * latent_heat_slope +
                latent_heat_reference);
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
