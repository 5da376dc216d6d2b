// Benchmark of compute_wbgt over the realistic observations of the test
// fixture (day and night, all seasons, both hemispheres, 2 m and 10 m winds,
// urban and rural sites): time per row and rows per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tarnu_model.h"

#ifndef TARNU_SOURCE_DIR
#define TARNU_SOURCE_DIR "."
#endif

namespace {

struct Row {
  int i[8];
  double x[9];
};

// Reads the 17 input columns of the fixture (the first 17 fields per line).
std::vector<Row> load_rows() {
  std::vector<Row> rows;
  std::ifstream in(TARNU_SOURCE_DIR "/tests/testthat/fixtures/wbgt_fixture.csv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string field;
    Row r;
    for (int k = 0; k < 17 && std::getline(fields, field, ','); ++k) {
      if (!field.empty() && field.front() == '"') field = field.substr(1, field.size() - 2);
      const double v = std::strtod(field.c_str(), nullptr);
      if (k < 8) r.i[k] = static_cast<int>(v); else r.x[k - 8] = v;
    }
    rows.push_back(r);
  }
  return rows;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> data = load_rows();
  return data;
}

void BM_compute_wbgt(benchmark::State& state) {
  const std::vector<Row>& data = rows();
  if (data.empty()) {
    state.SkipWithError("fixture not found");
    return;
  }
  size_t k = 0;
  float out[5];
  for (auto _ : state) {
    const Row& r = data[k];
    int rc = tarnu::compute_wbgt(r.i[0], r.i[1], r.i[2], r.i[3], r.i[4], r.i[5],
                                 r.i[6], r.x[0], r.x[1], r.x[2], r.x[3], r.x[4],
                                 r.x[5], r.x[6], r.x[7], r.x[8], r.i[7], &out[0],
                                 &out[1], &out[2], &out[3], &out[4]);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out);
    if (++k == data.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_compute_wbgt)->Unit(benchmark::kNanosecond);

}  // namespace
