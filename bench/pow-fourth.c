/* Is pow(x, 4.0) of a float x the product (x * x) * (x * x)? The square of
 * a float is exact in double precision, so the product is the fourth power
 * rounded once, correctly; pow equals it only where the C library's pow is
 * correctly rounded. Counts the floats from lo to hi (bit patterns, default
 * 128 K to 400 K) where the two differ:
 *   cc -O2 -ffp-contract=off bench/pow-fourth.c -o /tmp/pow-fourth -lm && /tmp/pow-fourth
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  const uint32_t lo = argc > 1 ? (uint32_t)strtoul(argv[1], 0, 0) : 0x43000000u;
  const uint32_t hi = argc > 2 ? (uint32_t)strtoul(argv[2], 0, 0) : 0x43c80000u;
  volatile double four = 4.0; /* no folding into a product by the compiler */
  unsigned long long n = 0, differ = 0;
  for (uint32_t b = lo;; ++b) {
    float f;
    memcpy(&f, &b, sizeof f);
    const double x = f, square = x * x;
    const double p = pow(x, four), q = square * square;
    if (memcmp(&p, &q, sizeof p) != 0 && ++differ <= 3)
      printf("x = %a: pow %a, product %a\n", x, p, q);
    ++n;
    if (b == hi) break;
  }
  printf("%llu floats, pow differs from the product for %llu\n", n, differ);
  return 0;
}
