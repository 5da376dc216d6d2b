// Black-globe thermometer: forced convection from a sphere and the globe's
// energy balance.
#include <cmath>

#include "tarnu_model.h"

namespace tarnu {

// sphere_heat_transfer: convective heat-transfer coefficient of a sphere in a
// cross flow of air, Nusselt number 2 + 0.6 Re^0.5 Pr^0.3333.
//   diameter_m      sphere diameter, m
//   temperature_k   temperature at which the air properties are taken, K
//   pressure_hpa    air pressure, hPa
//   wind_speed_m_s  wind speed, m/s; speeds up to min_wind_speed (and a
//                   not-a-number speed) count as min_wind_speed
// Returns the coefficient, W/(m^2 K). No failure value: non-finite inputs
// give a non-finite coefficient.
float sphere_heat_transfer(float diameter_m, float temperature_k,
                           float pressure_hpa, float wind_speed_m_s) noexcept {
  return sphere_coefficient(diameter_m, air_viscosity(temperature_k),
                            air_density(temperature_k, pressure_hpa),
                            effective_wind_speed(wind_speed_m_s));
}

// globe_temperature_passes: temperature of a black globe of globe_diameter in
// sun and wind, from its energy balance (absorbed solar, sky and ground
// radiation = emitted radiation + forced convection), iterated with
// relaxation from the air temperature.
//   air_temperature_k     air temperature, K
//   pressure_hpa          air pressure, hPa
//   wind_speed_m_s        wind speed at 2 m, m/s
//   solar_w_m2            global solar irradiance, W/m^2
//   direct_beam_fraction  direct-beam fraction of that irradiance, 0-0.9
//   cos_zenith            cosine of the solar zenith angle
//   ambient               state of the ambient air; mean_radiant_t4 is read
//   passes                if not null, receives the number of passes run
// Returns the globe temperature, degC, or failure_value (-9999) when the
// iteration does not converge within max_passes (non-finite values never
// converge) or ambient is null.
float globe_temperature_passes(float air_temperature_k, float pressure_hpa,
                               float wind_speed_m_s, float solar_w_m2,
                               float direct_beam_fraction, float cos_zenith,
                               const ambient_state* ambient,
                               int* passes) noexcept {
  if (passes != nullptr) *passes = 0;
  if (ambient == nullptr) return failure_value;

  const double g = globe_solar_term(solar_w_m2, direct_beam_fraction, cos_zenith);

  const float t_a = air_temperature_k;
  const double wind = effective_wind_speed(wind_speed_m_s);
  const double mean_radiant_t4 = ambient->mean_radiant_t4;
  float t_prev = t_a;
  for (int pass = 1; pass <= max_passes; ++pass) {
    const float t_new =
        globe_pass(t_prev, t_a, pressure_hpa, wind, g, mean_radiant_t4);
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

// globe_temperature: globe_temperature_passes without the pass count.
float globe_temperature(float air_temperature_k, float pressure_hpa,
                        float wind_speed_m_s, float solar_w_m2,
                        float direct_beam_fraction, float cos_zenith,
                        const ambient_state* ambient) noexcept {
  return globe_temperature_passes(air_temperature_k, pressure_hpa,
                                  wind_speed_m_s, solar_w_m2,
                                  direct_beam_fraction, cos_zenith, ambient,
                                  nullptr);
}

}  // namespace tarnu
