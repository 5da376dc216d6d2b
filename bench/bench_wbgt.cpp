// Benchmark of the WBGT driver on two sets of rows: compute_wbgt called row
// by row, and the batch path compute_wbgt_batch with 4, 8 and 16 lanes,
// on the same rows in the same run. The sets are the realistic
// observations of the test fixture (day and night, all seasons, both
// hemispheres, 2 m and 10 m winds, urban and rural sites, some failing
// rows) and a hot-summer mix (mid-latitude afternoons, 28-42 degC). Each
// iteration computes the whole set; ns_per_row is the time per row. After
// the run, the speed-up of each batch variant over the row-by-row driver is
// printed from the medians (run with --benchmark_repetitions=N).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tarnu_model.h"
#include "tarnu_rows.h"

#ifndef TARNU_SOURCE_DIR
#define TARNU_SOURCE_DIR "."
#endif

namespace {

using tarnu::n_input_columns;
using tarnu::row_input;
using tarnu::row_result;

// The valid rows of the fixture, its input columns found by their names.
std::vector<row_input> fixture_rows() {
  std::vector<row_input> rows;
  std::ifstream in(TARNU_SOURCE_DIR "/tests/testthat/fixtures/wbgt_fixture.csv");
  auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, ',')) {
      if (!f.empty() && f.front() == '"') f = f.substr(1, f.size() - 2);
      fields.push_back(f);
    }
    return fields;
  };
  std::string line;
  if (!std::getline(in, line)) return rows;
  const std::vector<std::string> header = split(line);
  int index[n_input_columns];
  for (int k = 0; k < n_input_columns; ++k) {
    index[k] = -1;
    for (std::size_t j = 0; j < header.size(); ++j)
      if (header[j] == tarnu::input_column_names[k]) index[k] = static_cast<int>(j);
    if (index[k] < 0) return rows;
  }
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = split(line);
    double field[n_input_columns];
    for (int k = 0; k < n_input_columns; ++k)
      field[k] = std::strtod(fields[index[k]].c_str(), nullptr);
    row_input r;
    if (tarnu::validate_row(field, &r) == nullptr) rows.push_back(r);
  }
  return rows;
}

// Hot summer afternoons and evenings at 33 N: 28-42 degC, 20-90 %, calm to
// 6 m/s at 10 m, 100-1000 W/m^2.
std::vector<row_input> summer_rows() {
  std::mt19937_64 rng(1);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  std::vector<row_input> rows(4096);
  for (row_input& r : rows) {
    r.year = 2024;
    r.month = 6 + static_cast<int>(uniform(0, 3));
    r.day = 1 + static_cast<int>(uniform(0, 28));
    r.hour = 10 + static_cast<int>(uniform(0, 11));
    r.minute = 0;
    r.gmt_offset_hours = -5;
    r.averaging_minutes = 60;
    r.urban = uniform(0, 1) < 0.5;
    r.latitude_deg_north = 33;
    r.longitude_deg_east = -84;
    r.solar_w_m2 = uniform(100, 1000);
    r.pressure_hpa = uniform(990, 1020);
    r.air_temperature_c = uniform(28, 42);
    r.relative_humidity_percent = uniform(20, 90);
    r.wind_speed_m_s = uniform(0, 6);
    r.wind_height_m = 10;
    r.vertical_temperature_difference_c = 0;
  }
  return rows;
}

const std::vector<row_input>& rows_of(int set) {
  static const std::vector<row_input> fixture = fixture_rows();
  static const std::vector<row_input> summer = summer_rows();
  return set == 0 ? fixture : summer;
}

const char* const set_names[] = {"fixture", "summer"};
// The batch kernels, in the order of tarnu::batch_kernel.
const char* const kernel_names[] = {"best", "baseline"};

void finish(benchmark::State& state, std::size_t n) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(state.iterations() * n),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(set_names[state.range(0)]);
}

void BM_compute_wbgt(benchmark::State& state) {
  const std::vector<row_input>& rows = rows_of(static_cast<int>(state.range(0)));
  if (rows.empty()) {
    state.SkipWithError("fixture not found");
    return;
  }
  std::vector<row_result> out(rows.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < rows.size(); ++i) tarnu::compute_wbgt(rows[i], &out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  finish(state, rows.size());
}
BENCHMARK(BM_compute_wbgt)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_compute_wbgt_batch(benchmark::State& state) {
  const std::vector<row_input>& rows = rows_of(static_cast<int>(state.range(0)));
  if (rows.empty()) {
    state.SkipWithError("fixture not found");
    return;
  }
  const int lanes = static_cast<int>(state.range(1));
  const auto kernel = static_cast<tarnu::batch_kernel>(state.range(2));
  std::vector<row_result> out(rows.size());
  for (auto _ : state) {
    tarnu::compute_wbgt_batch(rows.data(), out.data(), static_cast<int>(rows.size()),
                              lanes, kernel);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  finish(state, rows.size());
}
BENCHMARK(BM_compute_wbgt_batch)
    ->ArgsProduct({{0, 1},
                   {4, 8, 16},
                   {static_cast<int>(tarnu::batch_kernel::best),
                    static_cast<int>(tarnu::batch_kernel::baseline)}})
    ->ArgNames({"set", "lanes", "kernel"})
    ->Unit(benchmark::kMicrosecond);

// Console output as usual, and the medians kept for the speed-up table.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      median_[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
  }
  void print_ratios() const {
    for (int set = 0; set < 2; ++set) {
      const auto base = median_.find("BM_compute_wbgt/" + std::to_string(set));
      if (base == median_.end()) continue;
      for (int kernel : {0, 1}) {
        for (int lanes : {4, 8, 16}) {
          const auto b = median_.find("BM_compute_wbgt_batch/set:" + std::to_string(set) +
                                      "/lanes:" + std::to_string(lanes) +
                                      "/kernel:" + std::to_string(kernel));
          if (b == median_.end()) continue;
          std::printf("speed-up, %s rows, %2d lanes, %s kernel: %.2f\n", set_names[set],
                      lanes, kernel_names[kernel], base->second / b->second);
        }
      }
    }
  }

 private:
  std::map<std::string, double> median_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
