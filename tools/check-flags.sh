#!/bin/sh
# Builds the package with R's default flags and again with aggressive user
# flags (-O3 -march=native, which on a CPU with FMA lets the compiler fuse
# multiply-adds unless the package prevents it, and -Ofast, which adds
# fast-math), and compares the results of both native routines bit for bit;
# then builds the C++ unit tests with the same flags and runs them (among
# them the comparison of the passes' settled powers with std::pow, on
# random and special values).
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tools/install.sh "$work/default"
Rscript --vanilla tools/flag-results.R "$work/default" "$work/default.bin"
status=0
i=0
# An executable linked with -Ofast starts by setting the processor to treat
# subnormal numbers as zero (GCC's crtfastmath.o); the package's library,
# which R links without the compiler flags, never does. The one test whose
# inputs are subnormal (a pressure of 4.9e-324 hPa is valid) is left out.
cpp_filter="-RowInterface.EveryColumnIsValidatedByItsBounds"
for flags in "-O3 -march=native" "-Ofast -march=native -ffp-contract=fast"; do
  i=$((i + 1))
  printf 'CXXFLAGS = %s\nCXX17FLAGS = %s\n' "$flags" "$flags" >"$work/user$i.mk"
  R_MAKEVARS_USER="$work/user$i.mk" tools/install.sh "$work/user$i"
  grep -q -- "$flags" "$work/user$i/.install.log" || {
    echo "the build did not use $flags" >&2; exit 1; }
  Rscript --vanilla tools/flag-results.R "$work/user$i" "$work/user$i.bin"
  if cmp -s "$work/default.bin" "$work/user$i.bin"; then
    echo "flag independence: default and $flags builds agree bit for bit"
  else
    echo "flag independence: results differ between default and $flags builds" >&2
    status=1
  fi
  if cmake -S . -B "$work/cpp$i" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$flags" >/dev/null &&
     cmake --build "$work/cpp$i" --target tarnu_tests -j2 >/dev/null &&
     "$work/cpp$i/tarnu_tests" --gtest_brief=1 --gtest_filter="$cpp_filter" >"$work/cpp$i.log" 2>&1; then
    echo "flag independence: the C++ unit tests pass when built with $flags"
  else
    cat "$work/cpp$i.log" >&2 || true
    echo "flag independence: the C++ unit tests fail when built with $flags" >&2
    status=1
  fi
done
exit $status
