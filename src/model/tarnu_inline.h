// The functions evaluated in every pass of the solvers, defined inline so
// that the compiler sees them wherever a pass is written (the solvers of
// globe.cpp and wet_bulb.cpp, and the batch path). Included by tarnu_model.h
// only, after its settings that keep the arithmetic as written.
//
// Each formula is written once, as a template over its number types: F is
// float (one value) or a vector of floats (one value per lane of the batch
// path), D the matching double or vector of doubles. widen() and narrow()
// convert exactly and round to single precision, lane by lane; the basic
// operations + - * / of a vector are those of each lane, so every lane
// computes exactly what the scalar function computes. exp, pow and sqrt are
// the standard library's double-precision functions, called once per lane.
#ifndef TARNU_INLINE_H
#define TARNU_INLINE_H

#ifndef TARNU_MODEL_H
#error "include tarnu_model.h, not tarnu_inline.h"
#endif

// Compilers note that returning the wider vectors would pass them
// differently with and without AVX; they never cross a real call here (the
// functions on vectors are always inlined), so the note is moot and this
// header is marked as a system header, whose notes are not shown.
#pragma GCC system_header

// The functions on vectors are always inlined: vectors are never passed
// between real functions.
#define TARNU_LANE_INLINE inline __attribute__((always_inline))
#define TARNU_LANE_INLINE_LAMBDA __attribute__((always_inline))

namespace tarnu {

// Lanes: vectors of N floats and of N doubles (GCC and Clang vector
// extensions).
template <int N>
struct lanes {
  typedef float f __attribute__((vector_size(N * sizeof(float))));
  typedef double d __attribute__((vector_size(N * sizeof(double))));
  typedef int i __attribute__((vector_size(N * sizeof(int))));
};

inline double widen(float x) noexcept { return x; }
inline float narrow(double x) noexcept { return single(x); }
inline double sqrt_of(double x) noexcept { return std::sqrt(x); }
inline double exp_of(double x) noexcept { return std::exp(x); }
inline double pow_of(double x, double y) noexcept { return std::pow(x, y); }

template <class V>
constexpr int lane_count = static_cast<int>(sizeof(V) / sizeof(V{}[0]));

template <class VF>
TARNU_LANE_INLINE auto widen(const VF& x) noexcept {
  return __builtin_convertvector(x, typename lanes<lane_count<VF>>::d);
}
template <class VD>
TARNU_LANE_INLINE auto narrow(const VD& x) noexcept {
  return __builtin_convertvector(x, typename lanes<lane_count<VD>>::f);
}
// Square roots of lanes. The square root is a basic operation, correctly
// rounded, and the processor's vector instruction gives every lane the bits
// of std::sqrt (which x86-64 computes with the scalar instruction): two
// lanes at a time with SSE2, on every x86-64 processor; elsewhere, one at a
// time.
template <class VD>
TARNU_LANE_INLINE VD sqrt_of(const VD& x) noexcept {
  VD r;
#if defined(__SSE2__) && defined(__x86_64__)
  typedef double pair __attribute__((vector_size(16)));
  static_assert(lane_count<VD> % 2 == 0, "lanes come in pairs");
  for (int i = 0; i < lane_count<VD>; i += 2) {
    const pair p = __builtin_ia32_sqrtpd(pair{x[i], x[i + 1]});
    r[i] = p[0];
    r[i + 1] = p[1];
  }
#else
  for (int i = 0; i < lane_count<VD>; ++i) r[i] = std::sqrt(x[i]);
#endif
  return r;
}

// The standard library's exp and pow as the lanes call them: the very
// functions std::exp and std::pow compute with, entered where the C library
// allows past the wrapper that only sets errno (see batch.cpp).
extern double (*lane_exp)(double);
extern double (*lane_pow)(double, double);

template <class VD>
TARNU_LANE_INLINE VD exp_of(const VD& x) noexcept {
  VD r;
  for (int i = 0; i < lane_count<VD>; ++i) r[i] = lane_exp(x[i]);
  return r;
}
template <class VD>
TARNU_LANE_INLINE VD pow_of(const VD& x, double y) noexcept {
  VD r;
  for (int i = 0; i < lane_count<VD>; ++i) r[i] = lane_pow(x[i], y);
  return r;
}

// ---------------------------------------------------------------------------
// Powers settled without calling pow
// ---------------------------------------------------------------------------
//
// Every power of a solver pass is a double-precision std::pow whose result
// is rounded to single precision, directly or after a few more operations,
// before it can change the pass's result. A cheap estimate of the power
// within a few units in the last place therefore settles the float in
// almost every case: when the float is the same at both ends of an interval
// around the estimate that surely holds std::pow's result, it is the float
// std::pow gives, because rounding makes each step after the power monotone
// in it. Only when the interval straddles a rounding boundary of the float
// (about once in 10^5 powers) is std::pow called. The results are thereby
// the very bits of std::pow, for any C library whose pow is within
// power_guard of the exact power (glibc's is within one unit in the last
// place, 2^-52).
//
// The estimates: a fourth power of a float by two multiplications (the
// square of a float is exact in double, so the result is correctly
// rounded); a fourth root by two square roots (within 1.5 units); a float
// to a fixed exponent from the tables of a power_table (within about 3
// units).

// Relative half-width of the interval around an estimate that holds
// std::pow's result: the estimates are within 2^-48 of the exact power,
// std::pow within 2^-52, and 2^-40 leaves a margin of a hundred.
constexpr double power_guard = 0x1p-40;

// How a pass takes its powers: settled from an estimate (the model), or
// std::pow for every one (the definition, kept for the tests that compare
// the two).
enum class powers { checked, exact };

// x raised to the fixed exponent of a table, for a positive normal float x
// = 2^e m (1 <= m < 2): the exponent's part (2^e)^y from one table, and m^y
// as c^y (1 + r)^y, where c is the centre of m's segment (the first
// power_segment_bits bits of m's fraction), c^y from a second table and
// (1 + r)^y, |r| < 2^-9, by its binomial series to the fifth power (the
// sixth term is below 2^-54).
constexpr int power_segment_bits = 8;
constexpr int power_segments = 1 << power_segment_bits;
// the fraction's bits below the segment's
constexpr int power_offset_bits = 23 - power_segment_bits;
constexpr unsigned int power_offset_mask = (1u << power_offset_bits) - 1;
constexpr int power_half_segment = 1 << (power_offset_bits - 1);
struct power_table {
  // (2^(e - 127))^y by the float's sign and exponent bits: not a number for
  // zero and subnormal floats (0), infinities and NaN (255) and negative
  // values (256 and above), so that those always reach std::pow.
  double of_binade[512];
  double of_centre[power_segments];   // c^y
  double inverse[power_segments];     // 1 / c
  double series[5];                   // binomial coefficients y over 1 to 5
  explicit power_table(double exponent) noexcept;
};

// The tables of the pass's powers of floats (powers.cpp): the Reynolds
// number of the wick, the reduced temperature of the diffusivity, and the
// Schmidt number (to the exponent -schmidt_exponent, for (Pr/Sc)^0.56).
extern const power_table reynolds_power;
extern const power_table diffusivity_power;
extern const power_table schmidt_power;
// prandtl_air to schmidt_exponent, by std::pow.
extern const double prandtl_schmidt_power;

// power_estimate: x to the table's exponent, within about 3 units in the
// last place; not a number unless x is a positive normal float. m - c is
// exact: the fraction's bits below the segment's, less half a segment.
inline double power_estimate(const power_table& table, float x) noexcept {
  unsigned int bits;
  __builtin_memcpy(&bits, &x, sizeof bits);
  const unsigned int k = (bits & 0x7FFFFFu) >> power_offset_bits;
  const int offset = static_cast<int>(bits & power_offset_mask) - power_half_segment;
  const double r = static_cast<double>(offset) * 0x1p-23 * table.inverse[k];
  const double* a = table.series;
  const double s = 1.0 + r * (a[0] + r * (a[1] + r * (a[2] + r * (a[3] + r * a[4]))));
  return table.of_binade[bits >> 23] * table.of_centre[k] * s;
}
// The same for lanes: the arithmetic on the vectors, the tables read lane by
// lane.
template <class VF>
TARNU_LANE_INLINE auto power_estimate(const power_table& table, const VF& x) noexcept {
  constexpr int n = lane_count<VF>;
  typedef typename lanes<n>::d VD;
  typedef typename lanes<n>::i VI;
  VI bits;
  __builtin_memcpy(&bits, &x, sizeof bits);
  const VI offset = (bits & static_cast<int>(power_offset_mask)) - power_half_segment;
  VD scale, of_centre, inverse;
  for (int i = 0; i < n; ++i) {
    const unsigned int b = static_cast<unsigned int>(bits[i]);
    const unsigned int k = (b & 0x7FFFFFu) >> power_offset_bits;
    scale[i] = table.of_binade[b >> 23];
    of_centre[i] = table.of_centre[k];
    inverse[i] = table.inverse[k];
  }
  const VD r = __builtin_convertvector(offset, VD) * 0x1p-23 * inverse;
  const double* a = table.series;
  const VD s = 1.0 + r * (a[0] + r * (a[1] + r * (a[2] + r * (a[3] + r * a[4]))));
  return scale * of_centre * s;
}

// True when the floats low and high, the results at both ends of the
// interval around a positive finite estimate, are one and the same float
// (not a number never is; 0 and -0 differ).
inline bool power_settled(double estimate, float low, float high) noexcept {
  unsigned int a, b;
  __builtin_memcpy(&a, &low, sizeof a);
  __builtin_memcpy(&b, &high, sizeof b);
  return estimate > 0.0 && estimate < __builtin_inf() && low == high && a == b;
}

// checked_power: then(std::pow(base, exponent)), where then() is monotone
// (each step rounds, adds, multiplies or divides by values fixed for the
// call) and ends in single precision, and estimate approximates the power
// within 2^-48 (or is not a number). Returns exactly what then() gives on
// std::pow's result.
template <powers P, class Then>
TARNU_LANE_INLINE float checked_power(double estimate, double base, double exponent,
                                      Then then) noexcept {
  if (P == powers::checked) {
    const float low = then(estimate * (1.0 - power_guard));
    const float high = then(estimate * (1.0 + power_guard));
    if (power_settled(estimate, low, high)) return low;
  }
  return then(std::pow(base, exponent));
}
template <powers P, class VD, class Then>
TARNU_LANE_INLINE auto checked_power(const VD& estimate, const VD& base, double exponent,
                                     Then then) noexcept {
  if (P == powers::checked) {
    const auto low = then(estimate * (1.0 - power_guard));
    const auto high = then(estimate * (1.0 + power_guard));
    bool settled = true;
    for (int i = 0; i < lane_count<VD>; ++i)
      settled &= power_settled(estimate[i], low[i], high[i]);
    if (settled) return low;
    VD power = estimate;
    for (int i = 0; i < lane_count<VD>; ++i)
      if (!power_settled(estimate[i], low[i], high[i])) power[i] = lane_pow(base[i], exponent);
    return then(power);
  }
  return then(pow_of(base, exponent));
}

// Saturation vapour pressure over liquid water of a temperature already in
// single precision, hPa (esat with phase 0).
template <class F>
TARNU_LANE_INLINE F esat_water(const F& t) noexcept {
  const auto y = narrow((widen(t) - kelvin_offset) / (widen(t) - magnus_water_offset));
  const auto e = narrow(exp_of(magnus_water_slope * widen(y)) * magnus_water_factor);
  return narrow(widen(e) * enhancement_factor);
}

// esat: saturation vapour pressure (Magnus form with enhancement factor).
//   temperature_k  temperature, K (double; rounded to single first)
//   phase          0 over liquid water, any other value over ice
// Returns the saturation vapour pressure, hPa. Non-finite or non-positive
// temperatures give a non-finite or meaningless value; there is no failure
// value.
inline float esat(double temperature_k, int phase) noexcept {
  const float t = single(temperature_k);
  if (phase == 0) return esat_water(t);
  const double y = single((widen(t) - kelvin_offset) / (widen(t) - magnus_ice_offset));
  const double e = single(std::exp(magnus_ice_slope * y) * magnus_ice_factor);
  return single(e * enhancement_factor);
}

// air_viscosity: dynamic viscosity of air from kinetic theory with a
// linear collision integral.
//   temperature_k  temperature, K
// Returns the viscosity, kg/(m s).
template <class F>
TARNU_LANE_INLINE F air_viscosity(const F& temperature_k) noexcept {
  const F reduced_t = temperature_k / well_depth_air;  // single
  const F omega = narrow((widen(reduced_t) - collision_origin) / collision_step *
                             collision_slope +
                         collision_base);
  const F q = omega * collision_diameter_sq;  // single
  return narrow(sqrt_of(widen(temperature_k) * molar_mass_air) * viscosity_factor /
                widen(q));
}

// conductivity_from_viscosity: the Eucken relation on a viscosity already
// rounded to single precision, W/(m K).
template <class F>
TARNU_LANE_INLINE F conductivity_from_viscosity(const F& viscosity) noexcept {
  return narrow(widen(viscosity) * conductivity_factor);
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
template <class F>
TARNU_LANE_INLINE F air_density(const F& temperature_k, const F& pressure_hpa) noexcept {
  const auto divisor = widen(temperature_k) * gas_constant_air;
  return narrow(widen(pressure_hpa) * pascals_per_hpa / divisor);
}

// vapor_diffusivity: diffusivity of water vapour in air, low-pressure
// correlation from the critical constants and molar masses of both gases.
//   temperature_k  temperature, K
//   pressure_hpa   pressure, hPa
// Returns the diffusivity, m^2/s.
template <class F, powers P = powers::checked>
TARNU_LANE_INLINE F vapor_diffusivity(const F& temperature_k, const F& pressure_hpa) noexcept {
  const F reduced_t = temperature_k / diffusivity_critical_t;  // single
  const F p_atm = pressure_hpa / hpa_per_atmosphere;  // single
  return checked_power<P>(
      power_estimate(diffusivity_power, reduced_t), widen(reduced_t),
      static_cast<double>(diffusivity_exponent),
      [&](const auto& power) TARNU_LANE_INLINE_LAMBDA {
        auto d = power * static_cast<double>(diffusivity_factor);
        d = d * static_cast<double>(diffusivity_pressure_term) *
            static_cast<double>(diffusivity_temperature_term) *
            static_cast<double>(diffusivity_mass_term);
        return narrow(d / widen(p_atm) * cm2_to_m2);
      });
}

// heat_of_vaporization: latent heat of vaporization of water, a straight
// line in temperature (2407300 J/kg at 313.15 K, rising with temperature).
//   temperature_k  temperature, K
// Returns the latent heat, J/kg.
template <class F>
TARNU_LANE_INLINE F heat_of_vaporization(const F& temperature_k) noexcept {
  return narrow((latent_heat_reference_t - widen(temperature_k)) / latent_heat_span *
                    latent_heat_slope +
                latent_heat_reference);
}

// The effective wind speed of the convection correlations: speeds up to
// min_wind_speed, and a speed that is not a number, count as min_wind_speed.
inline double effective_wind_speed(float wind_speed_m_s) noexcept {
  const double wind = wind_speed_m_s;
  return wind > min_wind_speed ? wind : min_wind_speed;
}

// sphere_coefficient: sphere_heat_transfer from the viscosity and density
// of the air, already evaluated at its temperature, and the effective wind
// speed.
template <class F, class D>
TARNU_LANE_INLINE F sphere_coefficient(float diameter_m, const F& viscosity,
                            const F& density, const D& effective_wind) noexcept {
  const F reynolds = narrow(widen(density) * effective_wind *
                            static_cast<double>(diameter_m) / widen(viscosity));
  const F nusselt = narrow(sqrt_of(widen(reynolds)) * sphere_nusselt_factor *
                               sphere_prandtl_term +
                           sphere_nusselt_base);
  const F k = conductivity_from_viscosity(viscosity);
  const F nk = nusselt * k;  // single
  return nk / diameter_m;    // single
}

// cylinder_coefficient: cylinder_heat_transfer from the viscosity and
// density of the air, already evaluated at its temperature, and the
// effective wind speed.
template <class F, class D, powers P = powers::checked>
TARNU_LANE_INLINE F cylinder_coefficient(float diameter_m, const F& viscosity,
                              const F& density, const D& effective_wind) noexcept {
  const F reynolds = narrow(effective_wind * widen(density) *
                            static_cast<double>(diameter_m) / widen(viscosity));
  const F nusselt = checked_power<P>(
      power_estimate(reynolds_power, reynolds), widen(reynolds),
      cylinder_reynolds_exponent, [](const auto& power) TARNU_LANE_INLINE_LAMBDA {
        return narrow(cylinder_nusselt_factor * power * cylinder_prandtl_term);
      });
  const F k = conductivity_from_viscosity(viscosity);
  const F nk = nusselt * k;  // single
  return nk / diameter_m;    // single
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

// One pass of the globe solver from the previous estimate, for one row or
// for lanes of rows: the new estimate T_new, K (before the convergence test
// and the relaxation, which the callers do).
template <class F, class D, powers P = powers::checked>
TARNU_LANE_INLINE F globe_pass(const F& t_prev, const F& t_a, const F& pressure_hpa,
                    const D& effective_wind, const D& solar_term,
                    const D& mean_radiant_t4) noexcept {
  const F t_ref = (t_prev + t_a) * 0.5f;  // single
  const F h = sphere_coefficient(globe_diameter, air_viscosity(t_ref),
                                 air_density(t_ref, pressure_hpa), effective_wind);
  const F excess = t_prev - t_a;  // single
  const D convection = widen(excess) * (widen(h) / emissivity_sigma);
  const D balance = mean_radiant_t4 - convection + solar_term;
  return checked_power<P>(sqrt_of(sqrt_of(balance)), balance, 0.25,
                          [](const auto& power) TARNU_LANE_INLINE_LAMBDA {
                            return narrow(power);
                          });
}

// One pass of the wet-bulb solver from the previous estimate: T_new, K.
// With radiation 0 the radiative gain is 0 (and the solar term unused).
template <class F, class D, powers P = powers::checked>
TARNU_LANE_INLINE F wet_bulb_pass(const F& t_prev, const F& t_a, const F& pressure_hpa,
                       const D& effective_wind, int radiation,
                       const D& solar_term, const D& mean_radiant_t4,
                       const F& vapor_pressure_hpa) noexcept {
  const F t_ref = (t_a + t_prev) * 0.5f;  // single
  // The viscosity and density at t_ref serve both the convection
  // coefficient and the Schmidt number.
  const F mu = air_viscosity(t_ref);
  const F rho = air_density(t_ref, pressure_hpa);
  const F h = cylinder_coefficient<F, D, P>(wick_diameter, mu, rho, effective_wind);
  F f{};  // the net radiation gain, 0 without radiation
  if (radiation != 0) {
    const D t = widen(t_prev);
    const D t_squared = t * t;  // exact
    f = checked_power<P>(t_squared * t_squared, t, 4.0,
                         [&](const auto& t4) TARNU_LANE_INLINE_LAMBDA {
                           return narrow((mean_radiant_t4 - t4) * emissivity_sigma +
                                         solar_term);
                         });
  }
  const F e_w = esat_water(t_prev);
  const F d = vapor_diffusivity<F, P>(t_ref, pressure_hpa);
  const F rho_d = rho * d;       // single
  const F schmidt = mu / rho_d;  // single
  const F latent = heat_of_vaporization(t_ref);
  const F deficit = e_w - vapor_pressure_hpa;  // single
  const F dry_pressure = pressure_hpa - e_w;   // single
  // the depression is this factor times (Pr/Sc)^0.56
  const D factor = (widen(latent) / evaporation_ratio) * widen(deficit) /
                   widen(dry_pressure);
  const F f_over_h = f / h;                                // single
  const F rise = f_over_h * static_cast<float>(radiation);  // single
  return checked_power<P>(
      prandtl_schmidt_power * power_estimate(schmidt_power, schmidt),
      prandtl_air / widen(schmidt), schmidt_exponent,
      [&](const auto& power) TARNU_LANE_INLINE_LAMBDA {
        const auto depression = factor * power;
        return narrow((widen(t_a) - depression) + widen(rise));
      });
}

// The two passes for lanes of rows, the new estimates written to *t_new
// (so that no vector is returned outside this header).
template <class F, class D>
TARNU_LANE_INLINE void globe_pass_to(F* t_new, const F& t_prev, const F& t_a,
                                     const F& pressure_hpa, const D& effective_wind,
                                     const D& solar_term, const D& mean_radiant_t4) noexcept {
  *t_new = globe_pass(t_prev, t_a, pressure_hpa, effective_wind, solar_term,
                      mean_radiant_t4);
}
template <class F, class D>
TARNU_LANE_INLINE void wet_bulb_pass_to(F* t_new, const F& t_prev, const F& t_a,
                                        const F& pressure_hpa, const D& effective_wind,
                                        int radiation, const D& solar_term,
                                        const D& mean_radiant_t4,
                                        const F& vapor_pressure_hpa) noexcept {
  *t_new = wet_bulb_pass(t_prev, t_a, pressure_hpa, effective_wind, radiation,
                         solar_term, mean_radiant_t4, vapor_pressure_hpa);
}

}  // namespace tarnu

#endif  // TARNU_INLINE_H
