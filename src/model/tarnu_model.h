// tarnu heat-stress model: wet-bulb globe temperature and its components.
//
// Plain procedural C++ with no knowledge of R. Every function is pure and
// re-entrant, allocates nothing and never throws: functions with several
// results return 0 on success and -1 on failure, the solvers return the
// failure value -9999.
//
// Precision: the functions exchange 32-bit floats; arithmetic inside a
// formula is 64-bit unless a step is marked single(...), which rounds to
// the nearest float. The order of operations and every rounding point are
// part of each function's definition: the iterative solvers can stop one
// pass earlier or later when they change. The sources must therefore be
// compiled without floating-point contraction or fast-math.
#ifndef TARNU_MODEL_H
#define TARNU_MODEL_H

#include <cmath>

// Keep the arithmetic exactly as written whatever optimisation flags the
// compiler is given (the build also passes -ffp-contract=off): no fused
// multiply-adds, no reassociation, no reciprocal or finite-only shortcuts.
// GCC honours this per function, so it overrides -ffast-math, -Ofast and
// -ffp-contract=fast. Clang honours the precise mode, but its
// -ffp-contract=fast (implied by -ffast-math) fuses across statements
// regardless of any pragma, so fast-math is refused there.
#if defined(__clang__)
#if defined(__FAST_MATH__)
#error "tarnu must not be compiled with -ffast-math or -Ofast: they change its results"
#endif
#pragma float_control(precise, on)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
// GCC's vectorizer is kept off as well: with 512-bit vectors (-O3
// -march=native on a CPU with AVX-512), GCC 12 drops the rounding to single
// precision of a double that is widened again at once (a float_truncate
// followed by a float_extend), which changes the batch path's results.
#pragma GCC optimize("no-fast-math", "fp-contract=off", "no-tree-loop-vectorize", \
                     "no-tree-slp-vectorize")
#endif

namespace tarnu {

// Rounds a double to the nearest single-precision value.
inline float single(double x) noexcept { return static_cast<float>(x); }

// True for a finite value: x - x is 0 for every finite x and not a number
// for infinities and NaN. Written out rather than taken from <cmath>, whose
// inline functions are compiled before the settings above take effect.
inline bool finite(double x) noexcept { return x - x == 0.0; }
// True for not a number, written out for the same reason.
inline bool not_a_number(double x) noexcept { return x != x; }

// ---------------------------------------------------------------------------
// Physical and model constants
// ---------------------------------------------------------------------------

// Offset between kelvin and degrees Celsius, K.
constexpr double kelvin_offset = 273.15;
// Pascals per hectopascal.
constexpr double pascals_per_hpa = 100.0;
// Hectopascals per standard atmosphere (single precision).
constexpr float hpa_per_atmosphere = 1013.25f;
// Conversion of a diffusivity from cm^2/s to m^2/s.
constexpr double cm2_to_m2 = 1e-4;
// Molar mass of dry air, kg/kmol.
constexpr double molar_mass_air = 28.97;
// Gas constant of dry air 8314.34 / 28.97, J/(kg K).
constexpr double gas_constant_air = 286.998274076631;
// Conductivity factor c_p + 1.25 R_air (Eucken), J/(kg K).
constexpr double conductivity_factor = 1362.2478425957888;
// Prandtl number of air c_p / (c_p + 1.25 R_air), dimensionless.
constexpr double prandtl_air = 0.736650093046073;
// Evaporation ratio c_p M_air / M_w = (1003.5 * 28.97) / 18.015, J/(kg K).
constexpr double evaporation_ratio = 1613.7327227310575;
// Squared collision diameter of air, (3.617 angstrom)^2, angstrom^2.
constexpr float collision_diameter_sq = 13.082689f;
// Potential-well depth of air over Boltzmann's constant, K.
constexpr float well_depth_air = 97.0f;
// Viscosity prefactor of the kinetic-theory formula, kg/(m s) per unit.
constexpr double viscosity_factor = 2.6693e-6;
// Reduced-temperature origin of the linear collision integral.
constexpr double collision_origin = 2.9;
// Reduced-temperature step of the linear collision integral.
constexpr double collision_step = 0.4;
// Slope of the linear collision integral per step.
constexpr double collision_slope = -0.034;
// Collision integral at the origin.
constexpr double collision_base = 1.048;

// Critical-temperature scale sqrt(132 * 647.3) of air and water, K.
constexpr float diffusivity_critical_t = 292.307373046875f;
// Exponent of the reduced temperature in the diffusivity correlation.
constexpr float diffusivity_exponent = 2.334f;
// Prefactor of the diffusivity correlation, cm^2 atm / s.
constexpr float diffusivity_factor = 3.64e-4f;
// (36.4 * 218)^(1/3) from the critical pressures of air and water, atm^(2/3).
constexpr float diffusivity_pressure_term = 19.94585418701172f;
// (132 * 647.3)^(5/12) from the critical temperatures of air and water, K^(5/6).
constexpr float diffusivity_temperature_term = 113.46619415283203f;
// sqrt(1/28.97 + 1/18.015) from the molar masses of air and water, (kmol/kg)^(1/2).
constexpr float diffusivity_mass_term = 0.30004626512527466f;

// Magnus coefficients over liquid water: factor hPa, slope, offset K.
constexpr double magnus_water_factor = 6.1121;
constexpr double magnus_water_slope = 17.502;
constexpr double magnus_water_offset = 32.18;   // 273.15 - 240.97, K
constexpr double magnus_water_celsius = 240.97;  // denominator offset, degC
// Magnus coefficients over ice: factor hPa, slope, offset K.
constexpr double magnus_ice_factor = 6.1115;
constexpr double magnus_ice_slope = 22.452;
constexpr double magnus_ice_offset = 0.6;        // 273.15 - 272.55, K
constexpr double magnus_ice_celsius = 272.55;    // denominator offset, degC
// Enhancement factor of saturation vapour pressure in moist air.
constexpr double enhancement_factor = 1.004;
// Products factor * enhancement, hPa, over water and over ice.
constexpr double magnus_water_enhanced = 6.1365484;
constexpr double magnus_ice_enhanced = 6.135946000000001;

// Latent heat of vaporization: reference temperature K, span K, slope J/kg
// per span, value at the reference J/kg.
constexpr double latent_heat_reference_t = 313.15;
constexpr double latent_heat_span = 30.0;
constexpr double latent_heat_slope = -71100.0;
constexpr double latent_heat_reference = 2407300.0;

// Stefan-Boltzmann constant times thermal emissivity 0.95, W/(m^2 K^4).
constexpr double emissivity_sigma = 5.38612e-8;
// Twice the above, W/(m^2 K^4).
constexpr double two_emissivity_sigma = 1.077224e-7;
// Solar absorptivity of the globe (albedo 0.05).
constexpr double globe_absorptivity = 0.95;
// Solar absorptivity of the wick (albedo 0.4).
constexpr double wick_absorptivity = 0.6;
// Albedo of the ground surface.
constexpr double ground_albedo = 0.45;
// Thermal emissivity of the ground surface.
constexpr double ground_emissivity = 0.999;
// Clear-sky emissivity: coefficient and exponent on vapour pressure in hPa.
constexpr double sky_emissivity_factor = 0.575;
constexpr double sky_emissivity_exponent = 0.143;

// Diameter of the black globe, m.
constexpr float globe_diameter = 0.0508f;
// Diameter of the wick, m.
constexpr float wick_diameter = 0.007f;
// Ratio of the wick's end area to its side area, 0.25 * 0.007 / 0.0254.
constexpr double wick_end_ratio = 0.0688976377952756;
// One plus that ratio.
constexpr double wick_total_ratio = 1.0688976377952757;

// Sphere correlation: Nusselt number 2 + 0.6 Re^0.5 Pr^0.3333.
constexpr double sphere_nusselt_base = 2.0;
constexpr double sphere_nusselt_factor = 0.6;
// Pr^0.3333 of air.
constexpr double sphere_prandtl_term = 0.9031464391631822;
// Cylinder correlation: Nusselt number 0.281 Re^(1-0.4) Pr^(1-0.56).
constexpr double cylinder_nusselt_factor = 0.2809999883174896;
// Reynolds exponent 1 - 0.4f.
constexpr double cylinder_reynolds_exponent = 0.5999999940395355;
// Pr^(1 - 0.56f) of air.
constexpr double cylinder_prandtl_term = 0.8741680903707361;
// Exponent of Pr/Sc in the heat and mass transfer analogy (0.56f).
constexpr double schmidt_exponent = 0.5600000023841858;

// Wind speed below which the convection correlations hold it fixed, m/s.
constexpr double min_wind_speed = 0.13;
// Convergence threshold of the solvers on the change of estimate, K.
constexpr double convergence_threshold = 0.02;
// Iteration limit of the solvers, passes.
constexpr int max_passes = 50;
// Relaxation weight of the previous estimate.
constexpr double relax_previous = 0.9;
// Relaxation weight of the new estimate.
constexpr double relax_new = 0.1;
// Value returned or written when a computation fails.
constexpr float failure_value = -9999.0f;

// pi and 2 pi.
constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;
// Degrees to radians and radians to degrees.
constexpr double deg_to_rad = 0.017453292519943295;
constexpr double rad_to_deg = 57.29577951308232;

// Solar constant, W/m^2.
constexpr double solar_constant = 1367.0;
// Cosine of the zenith angle below which the sun counts as down (~89.5 deg).
constexpr double sun_down_cos_zenith = 0.00873;
// Cap on the normalised irradiance, compared as a double.
constexpr double irradiance_cap = 0.85;
// The same cap, applied in single precision.
constexpr float irradiance_cap_single = 0.85f;
// Ceiling of the direct-beam fraction, compared as a double.
constexpr double direct_fraction_max = 0.9;
// The same ceiling, stored in single precision.
constexpr float direct_fraction_max_single = 0.9f;
// Direct-beam fraction exp(a - b k - c / k): coefficients a, b, c.
constexpr double direct_fraction_a = 3.0;
constexpr double direct_fraction_b = 1.34;
constexpr double direct_fraction_c = 1.65;

// ---------------------------------------------------------------------------
// Solar ephemeris, sidereal time and refraction (solar_position.cpp)
// ---------------------------------------------------------------------------

// Accepted site latitude, +/- degrees.
constexpr double max_abs_latitude = 90.0;
// Accepted site longitude, +/- degrees.
constexpr double max_abs_longitude = 180.0;
// First and last accepted calendar year.
constexpr int min_solar_year = 1950;
constexpr int max_solar_year = 2049;
// Largest accepted ordinal day (month 0), days.
constexpr double max_ordinal_day = 368.0;
// Largest accepted day of a month (months 1-12), days.
constexpr double max_month_day = 33.0;
// Accepted day counts (1949 Dec 31 0h UT to 2050 Jan 1 0h UT), days.
constexpr double min_day_count = 18262.0;
constexpr double max_day_count = 54788.0;
// Year of the J2000.0 epoch.
constexpr int epoch_year = 2000;
// Days of a common year.
constexpr int days_per_common_year = 365;
// (year - 1) div 4 for 1997-2000; the leap days since 2000 are the excess.
constexpr int leap_days_before_epoch = 499;
// Day number n (1 on 2000 Jan 1) less this is days since J2000.0 at 0h UT.
constexpr double epoch_day_offset = 1.5;
// Day count of J2000.0 (2000 Jan 1, 12h UT) from 1899 Dec 31 0h UT, days.
constexpr double epoch_day_count = 36525.5;
// Days per Julian century.
constexpr double days_per_century = 36525.0;
// Degrees per revolution.
constexpr double degrees_per_revolution = 360.0;

// Mean anomaly of the sun: rate deg/day and value at J2000.0, deg.
constexpr double mean_anomaly_rate = 0.9856003;
constexpr double mean_anomaly_epoch = 357.528;
// Mean longitude of the sun: rate deg/day and value at J2000.0, deg.
constexpr double mean_longitude_rate = 0.9856474;
constexpr double mean_longitude_epoch = 280.46;
// Equation of centre: amplitudes of sin g and sin 2g, deg.
constexpr double center_sin_g = 1.915;
constexpr double center_sin_2g = 0.02;
// Obliquity of the ecliptic: value at J2000.0, deg, and rate, deg/day.
constexpr double obliquity_epoch = 23.439;
constexpr double obliquity_rate = 4e-7;
// Radius vector: mean value, AU, and amplitudes of cos g and cos 2g, AU.
constexpr double radius_vector_mean = 1.00014;
constexpr double radius_vector_cos_g = 0.01671;
constexpr double radius_vector_cos_2g = 0.00014;

// Greenwich mean sidereal time at 0h UT (IAU 1982): constant term, s.
constexpr double gmst_0 = 24110.54841;
// Its coefficients of T, T^2 and T^3 (T in Julian centuries), s.
constexpr double gmst_1 = 8640184.812866;
constexpr double gmst_2 = 0.093104;
constexpr double gmst_3 = 6.2e-6;
// Seconds per hour.
constexpr double seconds_per_hour = 3600.0;
// Sidereal hours per UT hour.
constexpr double sidereal_rate = 1.00273790934;
// Degrees of longitude per hour of time.
constexpr double degrees_per_hour = 15.0;
// Half a day: bound of the hour angle, hours.
constexpr double half_day_hours = 12.0;

// Bound on |geometric elevation| beyond which tan() is replaced, rad.
constexpr double max_tangent_elevation = 1.57079615;
// Stand-in for tan(elevation) within ~1e-5 deg of zenith or nadir.
constexpr double elevation_tangent_sentinel = 6.0e6;
// Geometric elevation below which no refraction is applied, deg.
constexpr double refraction_min_elevation = -1.0;
// Geometric elevation from which the tangent formula applies, deg.
constexpr double refraction_tangent_elevation = 19.225;
// Low-elevation refraction numerator 0.1594 + 0.0196 E + 2e-5 E^2, deg.
constexpr double refraction_num_0 = 0.1594;
constexpr double refraction_num_1 = 0.0196;
constexpr double refraction_num_2 = 2e-5;
// Low-elevation refraction denominator 1 + 0.505 E + 0.0845 E^2.
constexpr double refraction_den_0 = 1.0;
constexpr double refraction_den_1 = 0.505;
constexpr double refraction_den_2 = 0.0845;
// Standard pressure of the refraction formula, hPa.
constexpr double refraction_pressure = 1013.25;
// Standard temperature of the refraction formula, K.
constexpr double refraction_temperature = 288.0;
// Tangent-formula factor 0.00452 * 1013.25 / 288, deg.
constexpr double refraction_tangent_factor = 0.015902395833333333;
// Zenith angle of the horizon, deg.
constexpr double horizon_zenith_angle = 90.0;

// Reference height of the wind speed used by the solvers, m.
constexpr double reference_wind_height = 2.0;
// Weights of air, globe and natural wet-bulb temperature in the WBGT.
constexpr double wbgt_air_weight = 0.1;
constexpr double wbgt_globe_weight = 0.2;
constexpr double wbgt_wet_bulb_weight = 0.7;
// Relative humidity as a fraction per percent.
constexpr double fraction_per_percent = 0.01;
// Minutes per hour and hours per day, for the UTC day value.
constexpr double minutes_per_hour = 60.0;
constexpr double hours_per_day = 24.0;

// Days of a common year before the first of each month; index 0 is month 0.
inline constexpr int days_before_month[13] = {0, 0, 31, 59, 90, 120, 151,
                                              181, 212, 243, 273, 304, 334};

// Pasquill-Gifford stability class by wind row (5) and column (8):
// columns 0-3 by day (strongest sun first), 5 night with dT < 0, 6 night
// with dT >= 0; columns 4 and 7 and night rows 3-4 are never read.
inline constexpr int stability_table[40] = {
    1, 1, 2, 4, 0, 5, 6, 0,  //
    1, 2, 3, 4, 0, 5, 6, 0,  //
    2, 2, 3, 4, 0, 4, 4, 0,  //
    3, 3, 4, 4, 0, 0, 0, 0,  //
    3, 4, 4, 4, 0, 0, 0, 0};

// Row length of stability_table.
constexpr int stability_table_columns = 8;
// Daytime irradiance thresholds of the solar columns 0, 1 and 2, W/m^2.
constexpr float strong_sun = 925.0f;
constexpr float moderate_sun = 675.0f;
constexpr float slight_sun = 175.0f;
// Daytime wind thresholds of rows 4, 3, 2 and 1, m/s.
constexpr float day_wind_row4 = 6.0f;
constexpr float day_wind_row3 = 5.0f;
constexpr float day_wind_row2 = 3.0f;
constexpr float day_wind_row1 = 2.0f;
// Night wind thresholds of rows 2 and 1, m/s.
constexpr float night_wind_row2 = 2.5f;
constexpr float night_wind_row1 = 2.0f;
// Night columns for a stable (dT >= 0) and an unstable lapse.
constexpr int night_stable_column = 6;
constexpr int night_unstable_column = 5;

// Power-law wind-profile exponents by stability class 1-6.
inline constexpr float urban_wind_exponents[6] = {0.15f, 0.15f, 0.20f,
                                                  0.25f, 0.30f, 0.30f};
inline constexpr float rural_wind_exponents[6] = {0.07f, 0.07f, 0.10f,
                                                  0.15f, 0.35f, 0.55f};

// ---------------------------------------------------------------------------
// The state of the ambient air, filled once per observation by compute_wbgt
// and read by the globe and wet-bulb solvers.
// ---------------------------------------------------------------------------
struct ambient_state {
  float vapor_pressure_hpa;  // partial pressure of water vapour, hPa
  float dew_point_k;         // dew point over water of that pressure, K
  double mean_radiant_t4;    // 0.5 (eps_a T^4 + 0.999 T^4) of sky and ground, K^4
};

// ---------------------------------------------------------------------------
// Moist-air properties (moist_air.cpp)
// ---------------------------------------------------------------------------
// esat, air_viscosity, air_thermal_conductivity, air_density,
// vapor_diffusivity and heat_of_vaporization are inline (tarnu_inline.h,
// included at the end of this namespace), with the convection coefficients
// and solar terms of the solvers.
float dew_point(float vapor_pressure_hpa, int phase) noexcept;
float atmospheric_emissivity(float vapor_pressure_hpa) noexcept;

// ---------------------------------------------------------------------------
// Solar position (solar_position.cpp) and solar parameters
// (solar_parameters.cpp)
// ---------------------------------------------------------------------------
int day_of_year(int year, int month, int day) noexcept;

// The sun at one instant, before a site is seen: right ascension (hours),
// declination (radians) with its sine and cosine, Earth-Sun distance (AU),
// the sidereal time at 0h UT and the hours of the UT day.
struct sun_ephemeris {
  double ra_hours, delta, sin_delta, cos_delta, distance, gmst0, ut_hours;
};

// What solar_position can reuse from its previous call: the sun at the same
// instant (year, month, day and day_count the same bits) and the sine and
// cosine of the same latitude. Rows that share an instant, as the cells of
// a grid at one time step, or a site, compute these once; the values are
// the ones computed afresh. Start with a value-initialised cache.
struct sun_cache {
  bool has_instant = false;
  int year = 0, month = 0;
  double day = 0.0, day_count = 0.0;
  sun_ephemeris sun{};
  bool has_latitude = false;
  double latitude = 0.0, sin_phi = 0.0, cos_phi = 0.0;
  // The sun's hour angle as the last call saw it from its site (radians,
  // -pi to pi, negative before the sun's transit), with its sine and cosine.
  double hour_angle = 0.0, sin_hour_angle = 0.0, cos_hour_angle = 1.0;
};

int solar_position(int year, int month, double day, double day_count,
                   double latitude, double longitude, double* right_ascension,
                   double* declination, double* elevation,
                   double* refraction_correction, double* azimuth,
                   double* earth_sun_distance,
                   sun_cache* cache = nullptr) noexcept;
int solar_parameters(int year, int month, double day, float latitude,
                     float longitude, float* solar_irradiance,
                     float* cos_zenith, float* direct_beam_fraction,
                     sun_cache* cache = nullptr) noexcept;

// ---------------------------------------------------------------------------
// Stability class and wind at 2 m (wind.cpp)
// ---------------------------------------------------------------------------
int stability_class(int daytime, float wind_speed_m_s, float solar_w_m2,
                    float vertical_temperature_difference_c) noexcept;
float estimated_wind_speed(float wind_speed_m_s, float wind_height_m,
                           int stability, int urban) noexcept;

// ---------------------------------------------------------------------------
// Globe temperature (globe.cpp) and wet-bulb temperature (wet_bulb.cpp)
// ---------------------------------------------------------------------------
float sphere_heat_transfer(float diameter_m, float temperature_k,
                           float pressure_hpa, float wind_speed_m_s) noexcept;
float globe_temperature(float air_temperature_k, float pressure_hpa,
                        float wind_speed_m_s, float solar_w_m2,
                        float direct_beam_fraction, float cos_zenith,
                        const ambient_state* ambient) noexcept;
float cylinder_heat_transfer(float diameter_m, float temperature_k,
                             float pressure_hpa, float wind_speed_m_s) noexcept;
float wet_bulb_temperature(float air_temperature_k, float pressure_hpa,
                           float wind_speed_m_s, float solar_w_m2,
                           float direct_beam_fraction, float cos_zenith,
                           int radiation, const ambient_state* ambient) noexcept;

// Convergence test of the globe and wet-bulb solvers: the change of
// estimate, a difference in single precision, made absolute and widened to
// double, must lie strictly below convergence_threshold (K). A change that is
// not a number never converges.
inline bool converged(float t_new, float t_prev) noexcept {
  const float change = t_new - t_prev;  // single
  const double magnitude = change < 0.0f ? -change : change;
  return magnitude < convergence_threshold;
}

// The two solvers with a count of their passes: when passes is not null it
// receives the number of passes run (the converging pass, max_passes after a
// failure to converge, 0 without a record). The public solvers call these
// with a null pointer.
float globe_temperature_passes(float air_temperature_k, float pressure_hpa,
                               float wind_speed_m_s, float solar_w_m2,
                               float direct_beam_fraction, float cos_zenith,
                               const ambient_state* ambient,
                               int* passes) noexcept;
float wet_bulb_temperature_passes(float air_temperature_k, float pressure_hpa,
                                  float wind_speed_m_s, float solar_w_m2,
                                  float direct_beam_fraction, float cos_zenith,
                                  int radiation, const ambient_state* ambient,
                                  int* passes) noexcept;

// ---------------------------------------------------------------------------
// WBGT driver (wbgt.cpp)
// ---------------------------------------------------------------------------
int compute_wbgt(int year, int month, int day, int hour, int minute,
                 int gmt_offset_hours, int averaging_minutes,
                 double latitude_deg_north, double longitude_deg_east,
                 double solar_w_m2, double pressure_hpa,
                 double air_temperature_c, double relative_humidity_percent,
                 double wind_speed_m_s, double wind_height_m,
                 double vertical_temperature_difference_c, int urban,
                 float* estimated_wind_speed_m_s, float* globe_temperature_c,
                 float* natural_wet_bulb_c, float* psychrometric_wet_bulb_c,
                 float* wbgt_c) noexcept;

// What the three solvers of one observation share, as the driver prepares it.
struct solver_inputs {
  float air_temperature_c;     // narrowed air temperature, degC (for the WBGT)
  float air_temperature_k;     // air temperature, K
  float pressure_hpa;          // narrowed pressure, hPa
  float wind_speed_m_s;        // wind speed at 2 m, m/s
  float solar_w_m2;            // irradiance as solar_parameters leaves it
  float direct_beam_fraction;  // 0 to 0.9
  float cos_zenith;            // cosine of the solar zenith angle
  ambient_state ambient;
};

// prepare_observation: the driver's steps before the solvers (narrowing,
// UTC day value, solar geometry, wind at 2 m, air temperature in kelvin and
// the ambient record), with the arguments of compute_wbgt and a cache for
// solar_position (or null). Returns 0, or -1 when solar_parameters rejects
// the date or site, in which case *inputs is not filled.
int prepare_observation(int year, int month, int day, int hour, int minute,
                        int gmt_offset_hours, int averaging_minutes,
                        double latitude_deg_north, double longitude_deg_east,
                        double solar_w_m2, double pressure_hpa,
                        double air_temperature_c,
                        double relative_humidity_percent,
                        double wind_speed_m_s, double wind_height_m,
                        double vertical_temperature_difference_c, int urban,
                        solver_inputs* inputs, sun_cache* cache = nullptr) noexcept;

// solve_observation: the driver's steps after prepare_observation: the
// three solvers and the WBGT, the results written as compute_wbgt writes
// them. Returns compute_wbgt's code.
int solve_observation(const solver_inputs& inputs, float* estimated_wind_speed_m_s,
                      float* globe_temperature_c, float* natural_wet_bulb_c,
                      float* psychrometric_wet_bulb_c, float* wbgt_c) noexcept;

// combine_wbgt: the driver's last step. Writes the WBGT of the narrowed air
// temperature and the globe and natural wet-bulb results to *wbgt_c and
// returns 0, or writes failure_value and returns -1 when either result is
// failure_value.
inline int combine_wbgt(float air_temperature_c, float globe, float natural,
                        float* wbgt_c) noexcept {
  *wbgt_c = single(wbgt_air_weight * static_cast<double>(air_temperature_c) +
                   wbgt_globe_weight * static_cast<double>(globe) +
                   wbgt_wet_bulb_weight * static_cast<double>(natural));
  if (globe == failure_value || natural == failure_value) {
    *wbgt_c = failure_value;
    return -1;
  }
  return 0;
}

}  // namespace tarnu

#include "tarnu_inline.h"

#endif  // TARNU_MODEL_H
