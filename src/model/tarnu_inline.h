// The functions evaluated in every pass of the solvers, defined inline so
// that the compiler sees them wherever a pass is written (the solvers of
// globe.cpp and wet_bulb.cpp, and the batch path). Included by tarnu_model.h
// only, after its settings that keep the arithmetic as written.
#ifndef TARNU_INLINE_H
#define TARNU_INLINE_H

#ifndef TARNU_MODEL_H
#error "include tarnu_model.h, not tarnu_inline.h"
#endif

namespace tarnu {

// esat: saturation vapour pressure (Magnus form with enhancement factor).
//   temperature_k  temperature, K (double; rounded to single first)
//   phase          0 over liquid water, any other value over ice
// Returns the saturation vapour pressure, hPa. Non-finite or non-positive
// temperatures give a non-finite or meaningless value; there is no failure
// value.
inline float esat(double temperature_k, int phase) noexcept {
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

// air_viscosity: dynamic viscosity of air from kinetic theory with a
// linear collision integral.
//   temperature_k  temperature, K
// Returns the viscosity, kg/(m s).
inline float air_viscosity(float temperature_k) noexcept {
  const float reduced_t = temperature_k / well_depth_air;  // single
  const float omega =
      single((reduced_t - collision_origin) / collision_step * collision_slope +
             collision_base);
  const float q = omega * collision_diameter_sq;  // single
  return single(std::sqrt(static_cast<double>(temperature_k) * molar_mass_air) *
                viscosity_factor / q);
}

// conductivity_from_viscosity: the Eucken relation on a viscosity already
// rounded to single precision, W/(m K).
inline float conductivity_from_viscosity(float viscosity) noexcept {
  return single(static_cast<double>(viscosity) * conductivity_factor);
}

// air_thermal_conductivity: thermal conductivity of air (Eucken relation).
//   temperature_k  temperature, K
// Returns the conductivity, W/(m K).
inline float air_thermal_conductivity(float temperature_k) noexcept {
  return conductivity_from_viscosity(air_viscosity(temperature_k));
}

// air_density: ideal-gas density of dry air.
//   temperature_k  temperature, K
//   pressure_hpa   pressure, hPa
// Returns the density, kg/m^3.
inline float air_density(float temperature_k, float pressure_hpa) noexcept {
  const double divisor = static_cast<double>(temperature_k) * gas_constant_air;
  return single(static_cast<double>(pressure_hpa) * pascals_per_hpa / divisor);
}

// vapor_diffusivity: diffusivity of water vapour in air, low-pressure
// correlation from the critical constants and molar masses of both gases.
//   temperature_k  temperature, K
//   pressure_hpa   pressure, hPa
// Returns the diffusivity, m^2/s.
inline float vapor_diffusivity(float temperature_k, float pressure_hpa) noexcept {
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
inline float heat_of_vaporization(float temperature_k) noexcept {
  return single((latent_heat_reference_t - static_cast<double>(temperature_k)) /
                    latent_heat_span * latent_heat_slope +
                latent_heat_reference);
}

// The effective wind speed of the convection correlations: speeds up to
// min_wind_speed, and a speed that is not a number, count as min_wind_speed.
inline double effective_wind_speed(float wind_speed_m_s) noexcept {
  const double wind = wind_speed_m_s;
  return wind > min_wind_speed ? wind : min_wind_speed;
}

// sphere_coefficient: sphere_heat_transfer from the viscosity and density
// of the air, already evaluated at its temperature.
inline float sphere_coefficient(float diameter_m, float viscosity,
                                float density, float wind_speed_m_s) noexcept {
  const double v = effective_wind_speed(wind_speed_m_s);
  const float reynolds = single(static_cast<double>(density) * v *
                                static_cast<double>(diameter_m) /
                                static_cast<double>(viscosity));
  const float nusselt =
      single(std::sqrt(static_cast<double>(reynolds)) * sphere_nusselt_factor *
                 sphere_prandtl_term +
             sphere_nusselt_base);
  const float k = conductivity_from_viscosity(viscosity);
  const float nk = nusselt * k;  // single
  return nk / diameter_m;        // single
}

// cylinder_coefficient: cylinder_heat_transfer from the viscosity and
// density of the air, already evaluated at its temperature.
inline float cylinder_coefficient(float diameter_m, float viscosity,
                                  float density, float wind_speed_m_s) noexcept {
  const double v = effective_wind_speed(wind_speed_m_s);
  const float reynolds =
      single(v * static_cast<double>(density) * static_cast<double>(diameter_m) /
             static_cast<double>(viscosity));
  const float nusselt = single(
      cylinder_nusselt_factor *
      std::pow(static_cast<double>(reynolds), cylinder_reynolds_exponent) *
      cylinder_prandtl_term);
  const float k = conductivity_from_viscosity(viscosity);
  const float nk = nusselt * k;  // single
  return nk / diameter_m;        // single
}

// globe_solar_term: the solar radiation absorbed per unit of globe surface
// over eps sigma: direct beam on the cross-section, diffuse and
// ground-reflected light on half of the surface each.
inline double globe_solar_term(float solar_w_m2, float direct_beam_fraction,
                               float cos_zenith) noexcept {
  const double c_z = cos_zenith;
  const double f_dir = direct_beam_fraction;
  const double solar = solar_w_m2;
  return ((((1.0 / (c_z + c_z)) - 1.0) * f_dir + 1.0) + ground_albedo) *
         ((solar / two_emissivity_sigma) * globe_absorptivity);
}

// wick_solar_term: the solar radiation absorbed per unit of wick side area:
// direct beam on the side and the top end, diffuse light on both,
// ground-reflected light.
inline double wick_solar_term(float solar_w_m2, float direct_beam_fraction,
                              float cos_zenith) noexcept {
  const double zenith = single(std::acos(static_cast<double>(cos_zenith)));
  const double f_dir = direct_beam_fraction;
  return (((std::tan(zenith) / pi + wick_end_ratio) * f_dir +
           (1.0 - f_dir) * wick_total_ratio) +
          ground_albedo) *
         (static_cast<double>(solar_w_m2) * wick_absorptivity);
}

}  // namespace tarnu

#endif  // TARNU_INLINE_H
