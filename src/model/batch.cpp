// The batch path of the WBGT driver: many rows, each computed exactly as
// compute_wbgt computes it, with the solvers of different rows advanced side
// by side.
//
// A solver pass is a long chain of dependent operations (divisions, square
// roots, powers, an exponential), so one solver at a time leaves the
// processor waiting on latency. Here a pool of lanes holds up to `Lanes`
// solver runs of different rows, their state in vectors with one element per
// lane, and one pass of all lanes is one call of the pass function of
// tarnu_inline.h on those vectors: its basic operations act on all lanes at
// once, and its exp and pow calls, one per lane, follow each other as
// independent work. A lane whose row has converged or failed takes the next
// row at once.
//
// The pass functions are the ones the scalar solvers call, and each lane
// performs exactly the operations of the scalar solver on its own row, in
// the same order and with the same rounding points, so its result is
// bit-identical to globe_temperature or wet_bulb_temperature.
//
// On x86 the lanes are compiled twice: for the baseline instruction set and
// for AVX2, chosen when the processor has it. The AVX2 kernel works on
// 256-bit vectors; its additions, multiplications, divisions, square roots
// and conversions round exactly as the baseline's do, and AVX2 alone brings
// no fused multiply-add (which the settings of tarnu_model.h forbid anyway).
#include <cmath>
#include <limits>

#include "tarnu_model.h"
#include "tarnu_rows.h"

// On x86-64 the GNU C library exports exp and pow as small wrappers: each
// calls the function that computes the result, then sets errno when the
// result is out of range, and returns the result unchanged. The computing
// functions stay reachable under their old names __exp_finite and
// __pow_finite (version GLIBC_2.15), the very functions the wrappers call.
// The lanes never read errno, so they call those directly, which saves
// about a sixth of the batch path's time; the results are the same bits by
// construction, and the tests compare the lanes with the scalar path, which
// calls std::exp and std::pow. Elsewhere, and if the names are gone, the
// lanes call std::exp and std::pow.
#if defined(__GLIBC__) && defined(__x86_64__)
#include <dlfcn.h>
#define TARNU_LIBM_ENTRIES 1
#endif

namespace tarnu {

namespace {

double standard_exp(double x) noexcept { return std::exp(x); }
double standard_pow(double x, double y) noexcept { return std::pow(x, y); }

// The function named `name` in the C library's version GLIBC_2.15, or
// `standard` when there is none.
template <class Function>
Function libm_entry(const char* name, Function standard) noexcept {
#ifdef TARNU_LIBM_ENTRIES
  if (void* f = dlvsym(RTLD_DEFAULT, name, "GLIBC_2.15"))
    return reinterpret_cast<Function>(f);
#else
  (void)name;
#endif
  return standard;
}

}  // namespace

// std::exp and std::pow from the start (constant initialisation), replaced
// by the entries when the library is loaded.
double (*lane_exp)(double) = &standard_exp;
double (*lane_pow)(double, double) = &standard_pow;

namespace {

const struct libm_entries {
  libm_entries() noexcept {
    lane_exp = libm_entry("__exp_finite", lane_exp);
    lane_pow = libm_entry("__pow_finite", lane_pow);
  }
} entries;

// Working storage of one slice of at most batch_rows rows.
struct slice {
  solver_inputs inputs[batch_rows];
  double globe_solar[batch_rows];  // globe_solar_term of the row
  double wick_solar[batch_rows];   // wick_solar_term of the row
  int prepared[batch_rows];        // indices of the rows that reach the solvers
  int n_prepared;
  float globe[batch_rows], natural[batch_rows], psychrometric[batch_rows];
};

// The result of a lane's run once its pass `pass` has given t_new from
// t_prev: true when the run has ended, with its result in *out; otherwise
// t_prev takes the relaxed estimate for the next pass.
inline bool finish_pass(float t_new, float* t_prev, int pass, float* out) {
  if (converged(t_new, *t_prev)) {
    *out = single(static_cast<double>(t_new) - kelvin_offset);
    return true;
  }
  if (pass == max_passes) {
    *out = failure_value;
    return true;
  }
  *t_prev = single(relax_previous * static_cast<double>(*t_prev) +
                   relax_new * static_cast<double>(t_new));
  return false;
}

// The solvers that run in lanes: the globe, the natural wet bulb (radiation
// on) and the psychrometric wet bulb (radiation off).
enum solver { globe_solver, natural_solver, psychrometric_solver };

// Runs one solver for every prepared row of the slice, Lanes rows at a
// time, and writes each row's result to out[row]. The lanes' state is held
// in vectors, one element per lane, and one pass of all lanes is one call
// of the pass function on those vectors. A lane whose row has ended takes
// the next row; when none is left it idles, its arithmetic going on with the
// values it holds, and is never read.
template <int Lanes, solver Solver>
TARNU_LANE_INLINE void run_lanes(slice* s, float* out) {
  typedef typename lanes<Lanes>::f F;
  typedef typename lanes<Lanes>::d D;
  // Plausible air for lanes that never receive a row.
  F t_a = F{} + 300.0f, p = F{} + 1000.0f, e_a = F{} + 10.0f, t_prev = t_a;
  D wind = D{} + 1.0, solar = D{}, mean_radiant_t4 = D{} + 8.1e9;
  int row[Lanes], pass[Lanes] = {};
  int next = 0;
  int active = 0;
  auto load = [&](int j) {
    row[j] = -1;
    if (next == s->n_prepared) return;
    const int r = s->prepared[next++];
    const solver_inputs& in = s->inputs[r];
    t_a[j] = in.air_temperature_k;
    p[j] = in.pressure_hpa;
    e_a[j] = in.ambient.vapor_pressure_hpa;
    wind[j] = effective_wind_speed(in.wind_speed_m_s);
    solar[j] = Solver == globe_solver ? s->globe_solar[r] : s->wick_solar[r];
    mean_radiant_t4[j] = in.ambient.mean_radiant_t4;
    t_prev[j] = Solver == globe_solver ? in.air_temperature_k : in.ambient.dew_point_k;
    pass[j] = 1;
    row[j] = r;
    ++active;
  };
  for (int j = 0; j < Lanes; ++j) load(j);
  while (active > 0) {
    F t_new;
    if (Solver == globe_solver)
      globe_pass_to(&t_new, t_prev, t_a, p, wind, solar, mean_radiant_t4);
    else
      wet_bulb_pass_to(&t_new, t_prev, t_a, p, wind, Solver == natural_solver ? 1 : 0,
                       solar, mean_radiant_t4, e_a);
    for (int j = 0; j < Lanes; ++j) {
      if (row[j] < 0) continue;
      float previous = t_prev[j];
      if (finish_pass(t_new[j], &previous, pass[j], &out[row[j]])) {
        --active;
        load(j);
      } else {
        t_prev[j] = previous;
        ++pass[j];
      }
    }
  }
}

template <int Lanes>
TARNU_LANE_INLINE void compute_slice(const row_input* rows, row_result* results,
                                     row_sun* suns, int n) {
  slice s;
  s.n_prepared = 0;
  // consecutive rows of one instant or one latitude share the sun's steps
  sun_cache sun;
  for (int i = 0; i < n; ++i) {
    const row_input& r = rows[i];
    solver_inputs& in = s.inputs[i];
    if (prepare_observation(r, &in, &sun) != 0) {
      results[i].code = -1;
      for (float& v : results[i].value) v = failure_value;
      if (suns != nullptr) suns[i].hour_angle = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    if (suns != nullptr) {
      suns[i] = row_sun{sun.sun.sin_delta,   sun.sun.cos_delta,   sun.sun.distance,
                        sun.sin_phi,         sun.cos_phi,         sun.hour_angle,
                        sun.sin_hour_angle,  sun.cos_hour_angle};
    }
    s.globe_solar[i] =
        globe_solar_term(in.solar_w_m2, in.direct_beam_fraction, in.cos_zenith);
    s.wick_solar[i] =
        wick_solar_term(in.solar_w_m2, in.direct_beam_fraction, in.cos_zenith);
    s.prepared[s.n_prepared++] = i;
  }
  run_lanes<Lanes, globe_solver>(&s, s.globe);
  run_lanes<Lanes, natural_solver>(&s, s.natural);
  run_lanes<Lanes, psychrometric_solver>(&s, s.psychrometric);
  for (int k = 0; k < s.n_prepared; ++k) {
    const int i = s.prepared[k];
    float* v = results[i].value;
    v[value::estimated_wind_speed_m_s] = s.inputs[i].wind_speed_m_s;
    v[value::globe_temperature_c] = s.globe[i];
    v[value::natural_wet_bulb_c] = s.natural[i];
    v[value::psychrometric_wet_bulb_c] = s.psychrometric[i];
    results[i].code = combine_wbgt(s.inputs[i].air_temperature_c, s.globe[i],
                                   s.natural[i], &v[value::wbgt_c]);
  }
}

template <int Lanes>
TARNU_LANE_INLINE void compute_all(const row_input* rows, row_result* results,
                                   row_sun* suns, int n) {
  for (int start = 0; start < n; start += batch_rows) {
    const int m = n - start < batch_rows ? n - start : batch_rows;
    compute_slice<Lanes>(rows + start, results + start,
                         suns != nullptr ? suns + start : nullptr, m);
  }
}

// The kernel: everything above inlined into one function per instruction
// set, so that the whole of it is compiled for that set.
#define TARNU_BATCH_KERNEL(name, attributes)                                  \
  attributes void name(const row_input* rows, row_result* results,          \
                       row_sun* suns, int n, int lanes) {                     \
    switch (lanes) {                                                          \
      case 4: compute_all<4>(rows, results, suns, n); break;                  \
      case 8: compute_all<8>(rows, results, suns, n); break;                  \
      default: compute_all<16>(rows, results, suns, n); break;                \
    }                                                                         \
  }

TARNU_BATCH_KERNEL(compute_baseline, )

// An AVX2 kernel beside it on x86.
#if defined(__x86_64__) || defined(__i386__)
#define TARNU_AVX2_KERNEL 1
#endif

#ifdef TARNU_AVX2_KERNEL
TARNU_BATCH_KERNEL(compute_avx2, __attribute__((target("avx2"))))

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

void compute_wbgt_batch(const row_input* rows, row_result* results, int n,
                        int lanes, batch_kernel kernel, row_sun* suns) noexcept {
#ifdef TARNU_AVX2_KERNEL
  static const bool avx2 = has_avx2();
  if (kernel == batch_kernel::best && avx2) {
    compute_avx2(rows, results, suns, n, lanes);
    return;
  }
#else
  (void)kernel;
#endif
  compute_baseline(rows, results, suns, n, lanes);
}

}  // namespace tarnu
