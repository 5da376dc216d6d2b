// The tables of the powers of floats that the solver passes settle without
// calling pow (see tarnu_inline.h, "Powers settled without calling pow").
// Every entry is computed with std::pow, or exactly, once at load time.
#include <cmath>

#include "tarnu_model.h"

namespace tarnu {

power_table::power_table(double exponent) noexcept {
  const double not_a_number = std::nan("");
  for (int b = 0; b < 512; ++b) {
    // a positive normal float's sign and exponent bits are 1 to 254
    of_binade[b] = b >= 1 && b <= 254 ? std::pow(std::ldexp(1.0, b - 127), exponent)
                                      : not_a_number;
  }
  for (int k = 0; k < power_segments; ++k) {
    const double centre = 1.0 + (k + 0.5) / power_segments;  // exact
    of_centre[k] = std::pow(centre, exponent);
    inverse[k] = 1.0 / centre;
  }
  // (1 + r)^y = 1 + sum of (y over j) r^j
  double coefficient = 1.0;
  for (int j = 1; j <= 5; ++j) {
    coefficient = coefficient * (exponent - (j - 1)) / j;
    series[j - 1] = coefficient;
  }
}

const power_table reynolds_power(cylinder_reynolds_exponent);
const power_table diffusivity_power(static_cast<double>(diffusivity_exponent));
const power_table schmidt_power(-schmidt_exponent);
const double prandtl_schmidt_power = std::pow(prandtl_air, schmidt_exponent);

}  // namespace tarnu
