// libFuzzer harness of the WBGT driver with unvalidated input: the seven
// integer fields and the urban flag as integers far outside their ranges,
// the nine real fields as any doubles (NaN, infinities, extremes,
// denormals). The driver must not crash, must return 0 or -1, must write all
// five outputs, and its outputs must agree with its return code.
// The integers cover the whole 32-bit range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "decode.h"
#include "tarnu_model.h"

using namespace tarnu_fuzz;

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_driver: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  double f[n_fields];
  decode_fields(data, size, f);
  float out[5];
  for (float& o : out) o = unwritten();
  const int rc = tarnu::compute_wbgt(
      saturating_int(f[0]), saturating_int(f[1]), saturating_int(f[2]),
      saturating_int(f[3]), saturating_int(f[4]), saturating_int(f[5]),
      saturating_int(f[6]), f[8], f[9], f[10], f[11], f[12], f[13], f[14],
      f[15], f[16], saturating_int(f[7]), &out[0], &out[1], &out[2], &out[3],
      &out[4]);
  if (rc != 0 && rc != -1) fail("return code other than 0 and -1");
  for (float o : out)
    if (is_unwritten(o)) fail("an output was left unwritten");
  const float failed = tarnu::failure_value;
  if (rc == -1) {
    if (out[4] != failed) fail("-1 returned with a WBGT value");
    if (out[0] == failed &&
        (out[1] != failed || out[2] != failed || out[3] != failed))
      fail("solar failure with solver outputs");
  } else if (out[1] == failed || out[2] == failed || out[4] == failed) {
    fail("0 returned with a failed globe, natural wet bulb or WBGT");
  }
  return 0;
}
