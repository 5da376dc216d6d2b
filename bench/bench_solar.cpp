// Time per call of the sun position and the solar parameters over a small
// set of realistic instants and sites (day and night, both hemispheres).
#include <benchmark/benchmark.h>

#include <cstddef>

#include "tarnu_model.h"

namespace {

struct Observation {
  int year;
  int month;
  double day;  // day of the month with fraction of the UT day
  float latitude;
  float longitude;
  float irradiance;  // measured, W/m^2
};

constexpr Observation kObservations[] = {
    {2021, 6, 21.25, 40.0f, -75.0f, 120.0f},    // early morning, mid-latitude
    {2021, 6, 21.70, 40.0f, -75.0f, 900.0f},    // near local noon
    {2021, 12, 21.90, 40.0f, -75.0f, 0.0f},     // winter night
    {2023, 3, 15.50, 0.5f, 32.6f, 1000.0f},     // equatorial afternoon
    {2030, 1, 10.10, -33.9f, 151.2f, 1050.0f},  // southern summer midday
    {2030, 7, 4.80, 51.5f, -0.1f, 350.0f},      // evening, northern summer
    {2045, 9, 30.35, 64.8f, -147.7f, 60.0f},    // high latitude, low sun
    {1998, 2, 28.95, -15.8f, -47.9f, 0.0f},     // night, southern tropics
};
constexpr std::size_t kCount = sizeof(kObservations) / sizeof(kObservations[0]);

void BM_solar_position(benchmark::State& state) {
  std::size_t i = 0;
  double ra, dec, elev, refr, az, dist;
  for (auto _ : state) {
    const Observation& o = kObservations[i];
    const int rc = tarnu::solar_position(o.year, o.month, o.day, 0.0, o.latitude,
                                         o.longitude, &ra, &dec, &elev, &refr,
                                         &az, &dist);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(elev);
    benchmark::DoNotOptimize(az);
    benchmark::DoNotOptimize(dist);
    i = i + 1 == kCount ? 0 : i + 1;
  }
}
BENCHMARK(BM_solar_position);

void BM_solar_parameters(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const Observation& o = kObservations[i];
    float irradiance = o.irradiance;
    float cos_zenith, fraction;
    const int rc = tarnu::solar_parameters(o.year, o.month, o.day, o.latitude,
                                           o.longitude, &irradiance,
                                           &cos_zenith, &fraction);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(irradiance);
    benchmark::DoNotOptimize(cos_zenith);
    benchmark::DoNotOptimize(fraction);
    i = i + 1 == kCount ? 0 : i + 1;
  }
}
BENCHMARK(BM_solar_parameters);

}  // namespace
