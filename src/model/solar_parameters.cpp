// Solar geometry and irradiance split for the globe and wet-bulb solvers.
#include <cmath>

#include "tarnu_model.h"

namespace tarnu {

// solar_parameters: cosine of the solar zenith angle, the measured global
// irradiance bounded by 85 % of its top-of-atmosphere value, and the share
// of it in the direct beam.
//   year, month, day      UT date as for solar_position (calendar form only)
//   latitude, longitude   site, deg north and deg east
//   solar_irradiance      in: measured global horizontal irradiance, W/m^2;
//                         out: bounded value when the sun is up (unchanged
//                         when it is down)
//   cos_zenith            out: cosine of the zenith angle (refraction
//                         included), negative at night
//   direct_beam_fraction  out: 0 to 0.9
//   cache                 null, or a cache for solar_position
// Returns 0, or -1 when solar_position rejects the date or site (a year of
// 0 always); on -1 none of the three pointers is written.
int solar_parameters(int year, int month, double day, float latitude,
                     float longitude, float* solar_irradiance,
                     float* cos_zenith, float* direct_beam_fraction,
                     sun_cache* cache) noexcept {
  double right_ascension, declination, elevation, refraction, azimuth,
      distance;
  if (solar_position(year, month, day, 0.0, static_cast<double>(latitude),
                     static_cast<double>(longitude), &right_ascension,
                     &declination, &elevation, &refraction, &azimuth,
                     &distance, cache) != 0) {
    return -1;
  }

  const float cz =
      single(std::cos((horizon_zenith_angle - elevation) * deg_to_rad));
  *cos_zenith = cz;
  if (static_cast<double>(cz) < sun_down_cos_zenith) {
    *direct_beam_fraction = 0.0f;
    return 0;
  }

  const float toa =
      single(solar_constant * static_cast<double>(cz) / (distance * distance));
  if (!(toa > 0.0f)) {
    *direct_beam_fraction = 0.0f;
    return 0;
  }

  const float k = *solar_irradiance / toa;  // single
  if (!(static_cast<double>(k) < irradiance_cap)) {
    *solar_irradiance = toa * irradiance_cap_single;  // single
    *direct_beam_fraction = direct_fraction_max_single;
    return 0;
  }

  *solar_irradiance = toa * k;  // single
  if (!(k > 0.0f)) {
    *direct_beam_fraction = 0.0f;
    return 0;
  }
  const double kd = k;
  const float f = single(std::exp(direct_fraction_a - direct_fraction_b * kd -
                                  direct_fraction_c / kd));
  if (static_cast<double>(f) >= direct_fraction_max) {
    *direct_beam_fraction = direct_fraction_max_single;
  } else {
    *direct_beam_fraction = f > 0.0f ? f : 0.0f;
  }
  return 0;
}

}  // namespace tarnu
