// libFuzzer harness of the WBGT driver and its batch path with unvalidated
// input: the whole-number fields and the urban flag as integers over the
// whole 32-bit range, the real fields as any doubles (NaN, infinities,
// extremes, denormals). The first byte gives the number of rows (1 to 24,
// enough to fill and refill every lane).
//
// Checked for each row: the driver does not crash, returns 0 or -1, writes
// all five outputs, and its outputs agree with its return code. And the
// batch path gives every row's code and outputs bit for bit as the driver
// does, whatever its neighbours in the batch.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "decode.h"
#include "tarnu_model.h"
#include "tarnu_rows.h"

using namespace tarnu_fuzz;

namespace {

constexpr int max_rows = 24;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_driver: %s\n", what);
  std::abort();
}

void check_driver(const tarnu::row_result& res) {
  const int rc = res.code;
  const float* out = res.value;
  using namespace tarnu::value;
  if (rc != 0 && rc != -1) fail("return code other than 0 and -1");
  for (int k = 0; k < tarnu::n_result_values; ++k)
    if (is_unwritten(out[k])) fail("an output was left unwritten");
  const float failed = tarnu::failure_value;
  if (rc == -1) {
    if (out[wbgt_c] != failed) fail("-1 returned with a WBGT value");
    if (out[estimated_wind_speed_m_s] == failed &&
        (out[globe_temperature_c] != failed || out[natural_wet_bulb_c] != failed ||
         out[psychrometric_wet_bulb_c] != failed))
      fail("solar failure with solver outputs");
  } else if (out[globe_temperature_c] == failed || out[natural_wet_bulb_c] == failed ||
             out[wbgt_c] == failed) {
    fail("0 returned with a failed globe, natural wet bulb or WBGT");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_reader in(data, size);
  const int n = 1 + in.byte() % max_rows;
  tarnu::row_input rows[max_rows];
  tarnu::row_result expected[max_rows], got[max_rows];
  for (int i = 0; i < n; ++i) {
    double f[n_fields];
    decode_fields(in, f);
    rows[i] = unvalidated_row(f);
    for (float& o : expected[i].value) o = unwritten();
    tarnu::compute_wbgt(rows[i], &expected[i]);
    check_driver(expected[i]);
  }
  // Lane counts 4 and 16: rows run in other lanes and other orders.
  for (int lanes : {4, 16}) {
    tarnu::compute_wbgt_batch(rows, got, n, lanes);
    for (int i = 0; i < n; ++i)
      if (std::memcmp(&got[i], &expected[i], sizeof got[i]) != 0)
        fail("the batch path differs from the driver");
  }
  return 0;
}
