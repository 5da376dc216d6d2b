#!/bin/sh
# The whole test suite: installs what is missing, runs the C++ unit tests
# through ctest, installs the package into a temporary library, runs the
# testthat suite against it, checks that the results depend neither on
# compiler flags nor on the Windows makefile, drives the app in a headless
# browser, fuzzes briefly, kills a grid
# run with kill -9 and resumes it, and runs wbgt() on a Slurm cluster of one
# node started for the purpose. Ends with
# one line "N passed, N failed".
set -u
cd "$(dirname "$0")/.."
tools/deps.sh test || exit 1

passed=0
failed=0
tally() { passed=$((passed + $1)); failed=$((failed + $2)); }

echo "== C++ unit tests"
mkdir -p build
build=build/cpp
if cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >"$build.log" 2>&1 &&
   cmake --build "$build" -j2 >>"$build.log" 2>&1; then
  (cd "$build" && ctest --output-on-failure) | tee "$build.ctest" | tail -n 3
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$build.ctest")
  bad=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$build.ctest")
  tally $((${total:-0} - ${bad:-0})) ${bad:-1}
else
  cat "$build.log"; tally 0 1
fi

echo "== R package tests"
lib=$(mktemp -d)
trap 'rm -rf "$lib"' EXIT
installed=false
if tools/install.sh "$lib"; then
  installed=true
  counts="$lib/.counts"
  R_LIBS="$lib" Rscript tools/run-testthat.R "$counts" || true
  if [ -f "$counts" ]; then
    tally "$(sed -n 1p "$counts")" "$(sed -n 2p "$counts")"
  else
    tally 0 1
  fi
else
  tally 0 1
fi

echo "== the app in a headless browser"
if $installed && tools/browser-test.sh "$lib"; then tally 1 0; else tally 0 1; fi

echo "== flag independence"
if tools/check-flags.sh; then tally 1 0; else tally 0 1; fi

echo "== the Windows build, emulated"
if tools/windows-build.sh; then tally 1 0; else tally 0 1; fi

echo "== fuzzing, short run with a fixed seed"
if tools/fuzz.sh --quick; then tally 2 0; else tally 0 1; fi

# (tools/resume-test.sh prints its own heading)
if $installed && tools/resume-test.sh "$lib"; then tally 1 0; else tally 0 1; fi

# (tools/cluster-test.sh prints its own heading)
if $installed && tools/cluster-test.sh "$lib"; then tally 1 0; else tally 0 1; fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
