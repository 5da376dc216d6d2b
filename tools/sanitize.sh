#!/bin/sh
# make sanitize: the package built with gcc's AddressSanitizer and
# UndefinedBehaviorSanitizer and the whole testthat suite run against it,
# then the C++ unit tests built the same way (CMake option TARNU_SANITIZE).
# Any sanitizer report fails the run. R itself is not instrumented, so the
# ASan runtime is preloaded into it; leak detection is off because R frees
# much of its memory only at exit, by design.
set -u
cd "$(dirname "$0")/.."
tools/deps.sh quality || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags="-g -O1 -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer"
# CXX_STD = CXX17 makes R compile with CXX17FLAGS as well as CXXFLAGS, and
# link with LDFLAGS.
cat >"$work/sanitize.mk" <<END
CXXFLAGS = $flags
CXX17FLAGS = $flags
LDFLAGS = -fsanitize=address,undefined,float-cast-overflow
END
status=0

echo "== R tests under ASan/UBSan"
# (not test-loaded by R CMD INSTALL: that R runs without the ASan runtime)
if ! R_MAKEVARS_USER="$work/sanitize.mk" tools/install.sh "$work/lib" --no-test-load; then
  echo "sanitize: the instrumented package did not build" >&2
  exit 1
fi
grep -q -- '-fsanitize=address' "$work/lib/.install.log" || {
  echo "sanitize: the package was not built with the sanitizer flags" >&2; exit 1; }
asan=$(gcc -print-file-name=libasan.so)
LD_PRELOAD="$asan" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=99 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=98 \
  R_LIBS="$work/lib" Rscript tools/run-testthat.R "$work/counts" >"$work/r.log" 2>&1
rc=$?
tail -n 4 "$work/r.log"
if grep -E 'ERROR: AddressSanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer' "$work/r.log"; then
  echo "sanitize: findings in the R tests (above)" >&2
  grep -A40 -E 'ERROR: AddressSanitizer|runtime error:' "$work/r.log" | head -n 80 >&2
  status=1
elif [ "$rc" -ne 0 ] || [ ! -f "$work/counts" ] || [ "$(sed -n 2p "$work/counts")" != 0 ]; then
  echo "sanitize: the R tests failed or did not finish (exit $rc)" >&2
  tail -n 40 "$work/r.log" >&2
  status=1
else
  echo "R tests under ASan/UBSan: $(sed -n 1p "$work/counts") passed, 0 sanitizer findings"
fi

echo "== C++ unit tests under ASan/UBSan"
build=build/sanitize
if cmake -S . -B "$build" -DTARNU_SANITIZE=ON -DTARNU_BENCHMARKS=OFF \
     -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/cmake.log" 2>&1 &&
   cmake --build "$build" -j2 >>"$work/cmake.log" 2>&1; then
  if (cd "$build" && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure) >"$work/ctest.log" 2>&1; then
    tail -n 3 "$work/ctest.log"
  else
    cat "$work/ctest.log" >&2
    status=1
  fi
else
  cat "$work/cmake.log" >&2
  status=1
fi

[ "$status" -eq 0 ] && echo "sanitize: no findings"
exit "$status"
