#!/bin/sh
# make fuzz: builds the libFuzzer harnesses of fuzz/ with clang, ASan and
# UBSan, runs each for a bounded time (FUZZ_SECONDS in all, default 60, split
# between the harnesses), and reports the executions, libFuzzer's coverage
# counters and the source coverage that the corpus reaches. The corpora stay
# in build/fuzz/ and grow from run to run; a crash leaves its input there.
#
# tools/fuzz.sh --quick (used by make test): the sanitized harnesses only,
# each for a fixed number of runs from a fixed seed on an empty corpus, so
# that the run is the same every time.
#
# Then the file side (tools/fuzz-files.R), against the package installed
# from this checkout into build/fuzz-files/lib: NetCDF files, zips and
# checkpoints made hostile, for FUZZ_SECONDS more (--quick: a fixed set of
# cases from a fixed seed). Findings are kept under build/fuzz-files/findings/.
set -u
cd "$(dirname "$0")/.."
quick=false
[ "${1:-}" = --quick ] && quick=true
# the short run needs clang and libFuzzer only, which make test installs
if $quick; then tools/deps.sh test; else tools/deps.sh quality; fi || exit 1
seconds=${FUZZ_SECONDS:-60}
harnesses="row driver"
per=$((seconds / 2))
[ "$per" -ge 1 ] || per=1
out=build/fuzz
$quick && out=build/fuzz-quick
mkdir -p "$out"
cxx=clang++-14
common="-std=c++17 -g -O1 -ffp-contract=off -Isrc/model"
# the model and the row validation, plain C++ without R
sources="src/model/*.cpp src/binding/validate.cpp"
sanitize="-fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all"
coverage="-fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping"

status=0
for h in $harnesses; do
  $quick || echo "== fuzz_$h: building"
  # shellcheck disable=SC2086
  $cxx $common $sanitize fuzz/fuzz_$h.cpp $sources -o "$out/fuzz_$h" &&
    { $quick || $cxx $common $coverage fuzz/fuzz_$h.cpp $sources -o "$out/fuzz_$h.cov"; } || {
    echo "fuzz: fuzz_$h did not build" >&2; exit 1; }
  if $quick; then
    rm -rf "$out/corpus-$h" && mkdir -p "$out/corpus-$h"
    if UBSAN_OPTIONS=print_stacktrace=1 "$out/fuzz_$h" -runs=100000 -seed=1 \
         -artifact_prefix="$out/crash-$h-" "$out/corpus-$h" >"$out/$h.log" 2>&1; then
      echo "   fuzz_$h: 100000 runs, no finding"
    else
      echo "fuzz: fuzz_$h found a problem; input saved as $out/crash-$h-*" >&2
      grep -E -A30 'ERROR|runtime error|fuzz_(row|driver):|deadly signal' "$out/$h.log" | head -n 60 >&2
      status=1
    fi
    continue
  fi
  corpus="$out/corpus-$h"
  mkdir -p "$corpus"
  [ -n "$(ls -A "$corpus")" ] || : >"$corpus/empty"
  echo "== fuzz_$h: ${per} s"
  UBSAN_OPTIONS=print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    "$out/fuzz_$h" -max_total_time="$per" -print_final_stats=1 \
    -artifact_prefix="$out/crash-$h-" "$corpus" >"$out/$h.log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$h.log")
  last=$(grep -E '^#[0-9]+' "$out/$h.log" | tail -n 1)
  cov=$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$last" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
  units=$(ls "$corpus" | wc -l)
  grep '^fuzz_row:' "$out/$h.log" | tail -n 1 | sed 's/^/   /'
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: fuzz_$h found a problem (exit $rc); input saved as $out/crash-$h-*" >&2
    grep -E -A30 'ERROR|runtime error|fuzz_(row|driver):|deadly signal' "$out/$h.log" | head -n 60 >&2
    status=1
    continue
  fi
  echo "   ${execs:-?} executions, libFuzzer coverage: ${cov:-?} edges, ${ft:-?} features, corpus of $units inputs"
  # source coverage reached by the corpus
  LLVM_PROFILE_FILE="$out/$h.profraw" "$out/fuzz_$h.cov" -runs=0 "$corpus" >/dev/null 2>&1
  llvm-profdata-14 merge -sparse "$out/$h.profraw" -o "$out/$h.profdata" &&
    llvm-cov-14 report "$out/fuzz_$h.cov" -instr-profile="$out/$h.profdata" \
      src/model/*.cpp $([ "$h" = row ] && echo src/binding/validate.cpp) \
      >"$out/$h.coverage" 2>/dev/null &&
    awk '/^TOTAL/ {printf "   source coverage of the model%s: regions %s, functions %s, lines %s, branches %s\n", \
      (h == "row" ? " and the validation" : ""), $4, $7, $10, $13}' h="$h" "$out/$h.coverage"
done

$quick || echo "== file side: ${seconds} s"
lib=build/fuzz-files/lib
if tools/install.sh "$lib"; then
  if $quick; then files_args=--quick; else files_args="--seconds $seconds"; fi
  # shellcheck disable=SC2086
  R_LIBS="$(pwd)/$lib" Rscript tools/fuzz-files.R $files_args >build/fuzz-files/run.log 2>&1
  rc=$?
  sed 's/^/   /' build/fuzz-files/run.log
  [ "$rc" -eq 0 ] || { echo "fuzz: the file side found a problem" >&2; status=1; }
else
  echo "fuzz: the package did not install for the file side" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "fuzz: no crash, no sanitizer finding, every check held"
exit "$status"
