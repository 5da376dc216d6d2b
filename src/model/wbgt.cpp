// The WBGT driver: one observation to wind at 2 m, globe, natural and
// psychrometric wet-bulb temperature and WBGT.
#include <cmath>

#include "tarnu_model.h"
#include "tarnu_rows.h"

namespace tarnu {

// compute_wbgt: heat-stress components of one observation.
//   year, month, day     date of the local time stamp (month 0: day is the
//                        ordinal day of the year)
//   hour, minute         local clock time at the end of the averaging interval
//   gmt_offset_hours     local time minus UTC, h
//   averaging_minutes    length of the averaging interval, min
//   latitude_deg_north, longitude_deg_east   site, deg
//   solar_w_m2           global horizontal irradiance, W/m^2
//   pressure_hpa         barometric pressure, hPa
//   air_temperature_c    air temperature, degC
//   relative_humidity_percent   relative humidity, %
//   wind_speed_m_s       measured wind speed, m/s
//   wind_height_m        height of the wind measurement, m
//   vertical_temperature_difference_c   vertical temperature difference,
//                        degC (night stability only)
//   urban                0 rural, any other value urban
// Outputs (all five written on every path): wind speed at 2 m (m/s), globe,
// natural wet-bulb, psychrometric wet-bulb temperature and WBGT (degC).
// Returns 0, or -1 when the date or site is rejected (all outputs -9999) or
// the globe or natural wet-bulb solver fails (WBGT -9999). A psychrometric
// failure leaves -9999 in its output and still returns 0.
int compute_wbgt(int year, int month, int day, int hour, int minute,
                 int gmt_offset_hours, int averaging_minutes,
                 double latitude_deg_north, double longitude_deg_east,
                 double solar_w_m2, double pressure_hpa,
                 double air_temperature_c, double relative_humidity_percent,
                 double wind_speed_m_s, double wind_height_m,
                 double vertical_temperature_difference_c, int urban,
                 float* estimated_wind_speed_m_s, float* globe_temperature_c,
                 float* natural_wet_bulb_c, float* psychrometric_wet_bulb_c,
                 float* wbgt_c) noexcept {
  solver_inputs s;
  if (prepare_observation(year, month, day, hour, minute, gmt_offset_hours,
                          averaging_minutes, latitude_deg_north,
                          longitude_deg_east, solar_w_m2, pressure_hpa,
                          air_temperature_c, relative_humidity_percent,
                          wind_speed_m_s, wind_height_m,
                          vertical_temperature_difference_c, urban, &s) != 0) {
    *estimated_wind_speed_m_s = failure_value;
    *globe_temperature_c = failure_value;
    *natural_wet_bulb_c = failure_value;
    *psychrometric_wet_bulb_c = failure_value;
    *wbgt_c = failure_value;
    return -1;
  }
  return solve_observation(s, estimated_wind_speed_m_s, globe_temperature_c,
                           natural_wet_bulb_c, psychrometric_wet_bulb_c, wbgt_c);
}

int solve_observation(const solver_inputs& s, float* estimated_wind_speed_m_s,
                      float* globe_temperature_c, float* natural_wet_bulb_c,
                      float* psychrometric_wet_bulb_c, float* wbgt_c) noexcept {
  *estimated_wind_speed_m_s = s.wind_speed_m_s;

  const float globe =
      globe_temperature(s.air_temperature_k, s.pressure_hpa, s.wind_speed_m_s,
                        s.solar_w_m2, s.direct_beam_fraction, s.cos_zenith,
                        &s.ambient);
  const float natural = wet_bulb_temperature(
      s.air_temperature_k, s.pressure_hpa, s.wind_speed_m_s, s.solar_w_m2,
      s.direct_beam_fraction, s.cos_zenith, 1, &s.ambient);
  const float psychrometric = wet_bulb_temperature(
      s.air_temperature_k, s.pressure_hpa, s.wind_speed_m_s, s.solar_w_m2,
      s.direct_beam_fraction, s.cos_zenith, 0, &s.ambient);
  *globe_temperature_c = globe;
  *natural_wet_bulb_c = natural;
  *psychrometric_wet_bulb_c = psychrometric;
  return combine_wbgt(s.air_temperature_c, globe, natural, wbgt_c);
}

int prepare_observation(int year, int month, int day, int hour, int minute,
                        int gmt_offset_hours, int averaging_minutes,
                        double latitude_deg_north, double longitude_deg_east,
                        double solar_w_m2, double pressure_hpa,
                        double air_temperature_c,
                        double relative_humidity_percent,
                        double wind_speed_m_s, double wind_height_m,
                        double vertical_temperature_difference_c, int urban,
                        solver_inputs* inputs, sun_cache* cache) noexcept {
  const float latitude = single(latitude_deg_north);
  const float longitude = single(longitude_deg_east);
  float solar = single(solar_w_m2);
  const float pressure = single(pressure_hpa);
  const float air_c = single(air_temperature_c);
  const float humidity = single(relative_humidity_percent);
  const float wind = single(wind_speed_m_s);
  const float height = single(wind_height_m);

  // UTC day value of the middle of the averaging interval.
  // 64-bit, so that no pair of int arguments can overflow.
  const long long utc_hour = static_cast<long long>(hour) - gmt_offset_hours;
  const double minutes = static_cast<double>(minute) -
                         static_cast<double>(averaging_minutes) * 0.5;
  const double day_value =
      (minutes / minutes_per_hour + static_cast<double>(utc_hour)) /
          hours_per_day +
      static_cast<double>(day);

  float cos_zenith = 0.0f;
  float direct_fraction = 0.0f;
  if (solar_parameters(year, month, day_value, latitude, longitude, &solar,
                       &cos_zenith, &direct_fraction, cache) != 0) {
    return -1;
  }

  float speed = wind;
  if (height != static_cast<float>(reference_wind_height)) {
    const int daytime = cos_zenith > 0.0f ? 1 : 0;
    const int stability =
        stability_class(daytime, wind, solar,
                        single(vertical_temperature_difference_c));
    speed = estimated_wind_speed(wind, height, stability, urban);
  }

  const float air_k = single(static_cast<double>(air_c) + kelvin_offset);

  ambient_state& ambient = inputs->ambient;
  const float humidity_fraction =
      single(static_cast<double>(humidity) * fraction_per_percent);
  ambient.vapor_pressure_hpa = humidity_fraction * esat(air_k, 0);  // single
  ambient.dew_point_k = dew_point(ambient.vapor_pressure_hpa, 0);
  const double sky_emissivity = atmospheric_emissivity(ambient.vapor_pressure_hpa);
  const double t4 = std::pow(static_cast<double>(air_k), 4.0);
  ambient.mean_radiant_t4 =
      (sky_emissivity * t4 + t4 * ground_emissivity) * 0.5;

  inputs->air_temperature_c = air_c;
  inputs->air_temperature_k = air_k;
  inputs->pressure_hpa = pressure;
  inputs->wind_speed_m_s = speed;
  inputs->solar_w_m2 = solar;
  inputs->direct_beam_fraction = direct_fraction;
  inputs->cos_zenith = cos_zenith;
  return 0;
}

// The row record's fields as compute_wbgt takes them: the one place that
// spells them.
int prepare_observation(const row_input& row, solver_inputs* inputs,
                        sun_cache* cache) noexcept {
  return prepare_observation(
      row.year, row.month, row.day, row.hour, row.minute, row.gmt_offset_hours,
      row.averaging_minutes, row.latitude_deg_north, row.longitude_deg_east,
      row.solar_w_m2, row.pressure_hpa, row.air_temperature_c,
      row.relative_humidity_percent, row.wind_speed_m_s, row.wind_height_m,
      row.vertical_temperature_difference_c, row.urban, inputs, cache);
}

void compute_wbgt(const row_input& row, row_result* result) noexcept {
  float* v = result->value;
  solver_inputs s;
  if (prepare_observation(row, &s, nullptr) != 0) {
    for (float& x : result->value) x = failure_value;
    result->code = -1;
    return;
  }
  result->code = solve_observation(
      s, &v[value::estimated_wind_speed_m_s], &v[value::globe_temperature_c],
      &v[value::natural_wet_bulb_c], &v[value::psychrometric_wet_bulb_c], &v[value::wbgt_c]);
}

}  // namespace tarnu
