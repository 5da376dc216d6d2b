#!/bin/sh
# make valgrind: the testthat suite with R running under valgrind's
# memcheck. Fails on any memcheck error and on any definite leak whose
# allocation stack passes through the package's library; leaks of R itself
# (R keeps much of its memory until exit, by design) are only reported.
#
# valgrind computes x87 long double in 64-bit precision, and R reads decimal
# text through long double, so a number parsed from text under valgrind can
# differ from the normal run in its last bit: tests that compare with
# recorded decimal values skip themselves when TARNU_UNDER_VALGRIND is set.
# Every test failure fails the run.
set -u
cd "$(dirname "$0")/.."
tools/deps.sh quality || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools/install.sh "$work/lib" || exit 1

echo "== R tests under valgrind memcheck"
log="build/valgrind.log"
mkdir -p build
start=$(date +%s)
# R reads the file of -f through a buffer; a forked worker (the tests use
# future's multicore plan) that exits under valgrind moves the shared file
# offset back to where R's reading stood at the fork, and R then reads part
# of the file again. A file of one line, read to its end before any fork,
# has nothing to read again.
echo 'source("tools/valgrind-testthat.R")' >"$work/run.R"
R_LIBS="$work/lib" TARNU_UNDER_VALGRIND=true R -d "valgrind --error-exitcode=1 --suppressions=$PWD/tools/valgrind.supp --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=none --num-callers=30 --log-file=$log" \
  --vanilla --no-echo -f "$work/run.R" --args "$work/counts" >"$work/r.log" 2>&1
rc=$?
echo "   $(($(date +%s) - start)) s under valgrind"
status=0
grep -E 'in use at exit|(definitely|indirectly|possibly) lost:|still reachable:|ERROR SUMMARY' "$log" |
  sed 's/^==[0-9]*== */   /'
errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -n 1)
# definite leaks whose allocation stack runs through the package: one of its
# entry points, its model, or its library when there is no debug info
ours=$(awk '/definitely lost in loss record/ {rec = 1; hit = 0; next}
            rec && /^==[0-9]*== *$/ {if (hit) n++; rec = 0; next}
            rec && /tarnu_(calculate|esat)|R_init_tarnu|tarnu::|tarnu\.so/ {hit = 1}
            END {print n + 0}' "$log")
if [ "$rc" -ne 0 ] || [ "${errors:-1}" != 0 ]; then
  echo "valgrind: memcheck errors (exit $rc, ${errors:-?} errors); see $log" >&2
  grep -B2 -A25 -E 'Invalid|uninitialised|Mismatched|overlap' "$log" | head -n 80 >&2
  status=1
fi
if [ "$ours" -ne 0 ]; then
  echo "valgrind: $ours definite leak record(s) from tarnu; see $log" >&2
  status=1
fi
if [ ! -f "$work/counts" ]; then
  echo "valgrind: the R tests did not finish" >&2
  grep -v "^. |" "$work/r.log" | tail -n 40 >&2
  status=1
else
  echo "   $(sed -n 1p "$work/counts") tests passed, $(sed -n 2p "$work/counts") failed under valgrind"
  tail -n +3 "$work/counts" >"$work/failed"
  if [ -s "$work/failed" ]; then
    echo "valgrind: tests failed under valgrind:" >&2
    cat "$work/failed" >&2
    grep -v "^. |" "$work/r.log" >build/valgrind-r.log
    echo "(details in build/valgrind-r.log)" >&2
    status=1
  fi
fi
[ "$status" -eq 0 ] && echo "valgrind: 0 errors, no definite leaks from tarnu"
exit "$status"
