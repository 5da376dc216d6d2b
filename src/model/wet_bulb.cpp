// Wetted wick: forced convection from a cylinder and the wick's energy
// balance, giving the natural and the psychrometric wet-bulb temperature.
#include <cmath>

#include "tarnu_model.h"

namespace tarnu {

// cylinder_heat_transfer: convective heat-transfer coefficient of a cylinder
// in a cross flow of air, Nusselt number 0.281 Re^(1-0.4) Pr^(1-0.56).
//   diameter_m      cylinder diameter, m
//   temperature_k   temperature at which the air properties are taken, K
//   pressure_hpa    air pressure, hPa
//   wind_speed_m_s  wind speed, m/s; speeds up to min_wind_speed (and a
//                   not-a-number speed) count as min_wind_speed
// Returns the coefficient, W/(m^2 K). No failure value: non-finite inputs
// give a non-finite coefficient.
float cylinder_heat_transfer(float diameter_m, float temperature_k,
                             float pressure_hpa, float wind_speed_m_s) noexcept {
  return cylinder_coefficient(diameter_m, air_viscosity(temperature_k),
                              air_density(temperature_k, pressure_hpa),
                              effective_wind_speed(wind_speed_m_s));
}

// wet_bulb_temperature_passes: temperature of a wetted wick of wick_diameter,
// from its energy balance (evaporation = forced convection + absorbed net
// radiation when radiation is on), iterated with relaxation from the dew
// point.
//   air_temperature_k     air temperature, K
//   pressure_hpa          air pressure, hPa
//   wind_speed_m_s        wind speed at 2 m, m/s
//   solar_w_m2            global solar irradiance, W/m^2
//   direct_beam_fraction  direct-beam fraction of that irradiance, 0-0.9
//   cos_zenith            cosine of the solar zenith angle
//   radiation             0: shaded wick (psychrometric wet bulb); nonzero:
//                         wick in the sun (natural wet bulb), the radiative
//                         rise scaled by the flag's value
//   ambient               state of the ambient air; all fields are read
//   passes                if not null, receives the number of passes run
// Returns the wet-bulb temperature, degC, or failure_value (-9999) when the
// iteration does not converge within max_passes (non-finite values, such as
// the dew point of dry air, never converge) or ambient is null.
float wet_bulb_temperature_passes(float air_temperature_k, float pressure_hpa,
                                  float wind_speed_m_s, float solar_w_m2,
                                  float direct_beam_fraction, float cos_zenith,
                                  int radiation, const ambient_state* ambient,
                                  int* passes) noexcept {
  if (passes != nullptr) *passes = 0;
  if (ambient == nullptr) return failure_value;

  const double w =
      radiation != 0
          ? wick_solar_term(solar_w_m2, direct_beam_fraction, cos_zenith)
          : 0.0;
  const float t_a = air_temperature_k;
  const double wind = effective_wind_speed(wind_speed_m_s);
  const double mean_radiant_t4 = ambient->mean_radiant_t4;
  float t_prev = ambient->dew_point_k;
  for (int pass = 1; pass <= max_passes; ++pass) {
    const float t_new =
        wet_bulb_pass(t_prev, t_a, pressure_hpa, wind, radiation, w,
                      mean_radiant_t4, ambient->vapor_pressure_hpa);
    if (converged(t_new, t_prev)) {
      if (passes != nullptr) *passes = pass;
      return single(static_cast<double>(t_new) - kelvin_offset);
    }
    t_prev = single(relax_previous * static_cast<double>(t_prev) +
                    relax_new * static_cast<double>(t_new));
  }
  if (passes != nullptr) *passes = max_passes;
  return failure_value;
}

// wet_bulb_temperature: wet_bulb_temperature_passes without the pass count.
float wet_bulb_temperature(float air_temperature_k, float pressure_hpa,
                           float wind_speed_m_s, float solar_w_m2,
                           float direct_beam_fraction, float cos_zenith,
                           int radiation, const ambient_state* ambient) noexcept {
  return wet_bulb_temperature_passes(air_temperature_k, pressure_hpa,
                                     wind_speed_m_s, solar_w_m2,
                                     direct_beam_fraction, cos_zenith,
                                     radiation, ambient, nullptr);
}

}  // namespace tarnu
