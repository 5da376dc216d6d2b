// Time per call and mean number of passes of the globe and wet-bulb solvers
// over a small set of day and night, calm and windy, dry and humid
// observations. Argument -1 cycles through the whole set, one observation per
// call; argument k runs observation k alone.
#include <benchmark/benchmark.h>

#include <cmath>

#include "tarnu_model.h"

using namespace tarnu;

namespace {

// Rows are filled by position, so the order of these fields must match the initialisers below;
// name becomes the label of a single-observation run.
struct Observation {
  const char* name;
  float air_temperature_c, humidity_percent, pressure_hpa, wind_speed_m_s;
  float solar_w_m2, direct_beam_fraction, cos_zenith;
};

// Solar values as solar_parameters leaves them: no irradiance and no direct
// beam with the sun down.
const Observation kObservations[] = {
    {"hot_humid_calm_day", 35.0f, 70.0f, 1010.0f, 0.5f, 900.0f, 0.8f, 0.9f},
    {"hot_dry_windy_day", 38.0f, 15.0f, 1005.0f, 5.0f, 850.0f, 0.85f, 0.85f},
    {"warm_moderate_day", 30.0f, 50.0f, 1013.25f, 2.0f, 800.0f, 0.7f, 0.8f},
    {"mild_cloudy_day", 22.0f, 85.0f, 1015.0f, 1.5f, 250.0f, 0.2f, 0.5f},
    {"humid_calm_night", 20.0f, 90.0f, 1012.0f, 0.3f, 0.0f, 0.0f, -0.4f},
    {"cold_dry_windy_night", -5.0f, 40.0f, 1020.0f, 6.0f, 0.0f, 0.0f, -0.7f},
};
constexpr int kCount = sizeof(kObservations) / sizeof(kObservations[0]);

// Solver inputs as compute_wbgt prepares them.
struct Inputs {
  float t_a, p, u, s, f_dir, c_z;
  ambient_state ambient;
};

// Temperature in kelvin comes first because the vapour pressure needs it, and the dew point and
// emissivity are then derived from that pressure.
Inputs prepare(const Observation& o) {
  Inputs in;
  in.t_a = single(static_cast<double>(o.air_temperature_c) + kelvin_offset);
  in.p = o.pressure_hpa;
  in.u = o.wind_speed_m_s;
  in.s = o.solar_w_m2;
  in.f_dir = o.direct_beam_fraction;
  in.c_z = o.cos_zenith;
  // The percentage is scaled in double and rounded to float once: 70 % gives 0.7 of the saturation
  // pressure.
  const float fraction = single(static_cast<double>(o.humidity_percent) * 0.01);
  in.ambient.vapor_pressure_hpa = fraction * esat(in.t_a, 0);
  in.ambient.dew_point_k = dew_point(in.ambient.vapor_pressure_hpa, 0);
  const double eps_a = atmospheric_emissivity(in.ambient.vapor_pressure_hpa);
  const double t4 = std::pow(static_cast<double>(in.t_a), 4.0);
  // Half the sum of the sky and ground terms, left as a fourth power of kelvin: no root is taken.
  in.ambient.mean_radiant_t4 = (eps_a * t4 + t4 * ground_emissivity) * 0.5;
  return in;
}

float run_globe(const Inputs& in, int* passes) {
  return globe_temperature_passes(in.t_a, in.p, in.u, in.s, in.f_dir, in.c_z,
                                  &in.ambient, passes);
}
// Differs from run_psychrometric only in the literal 1 where that passes 0. The three wrappers
// share one signature so that each can be the template argument below.
float run_natural(const Inputs& in, int* passes) {
  return wet_bulb_temperature_passes(in.t_a, in.p, in.u, in.s, in.f_dir,
                                     in.c_z, 1, &in.ambient, passes);
}
float run_psychrometric(const Inputs& in, int* passes) {
  return wet_bulb_temperature_passes(in.t_a, in.p, in.u, in.s, in.f_dir,
                                     in.c_z, 0, &in.ambient, passes);
}

template <float (*Solver)(const Inputs&, int*)>
void solver_benchmark(benchmark::State& state) {
  Inputs inputs[kCount];
  // Prepared ahead of the timed loop, so only the solver's own work is measured.
  for (int i = 0; i < kCount; ++i) inputs[i] = prepare(kObservations[i]);
  const int only = static_cast<int>(state.range(0));
  state.SetLabel(only < 0 ? "all" : kObservations[only].name);
  int next = only < 0 ? 0 : only;
  long total_passes = 0;
  long failures = 0;
  for (auto _ : state) {
    int passes = 0;
    const float result = Solver(inputs[next], &passes);
    benchmark::DoNotOptimize(result);
    total_passes += passes;
    // The comparison adds 1 for a result equal to the failure value, else 0.
    failures += result == failure_value;
    // With six observations next runs 0 to 5 and wraps to 0; for a single observation the test
    // stops at only < 0 and next stays put.
    if (only < 0 && ++next == kCount) next = 0;
  }
  // The total is divided by the iterations: 12 passes in 4 calls show as 3.
  state.counters["passes"] = benchmark::Counter(
      static_cast<double>(total_passes), benchmark::Counter::kAvgIterations);
  state.counters["failures"] = benchmark::Counter(
      static_cast<double>(failures), benchmark::Counter::kAvgIterations);
}

// Registers -1 to kCount - 1, which keeps the index into kObservations within bounds.
void observation_args(benchmark::internal::Benchmark* b) {
  b->ArgName("obs");
  for (int i = -1; i < kCount; ++i) b->Arg(i);
}

}  // namespace

BENCHMARK_TEMPLATE(solver_benchmark, run_globe)
    ->Name("globe_temperature")
    ->Apply(observation_args);
BENCHMARK_TEMPLATE(solver_benchmark, run_natural)
    ->Name("natural_wet_bulb")
    ->Apply(observation_args);
BENCHMARK_TEMPLATE(solver_benchmark, run_psychrometric)
    ->Name("psychrometric_wet_bulb")
    ->Apply(observation_args);
