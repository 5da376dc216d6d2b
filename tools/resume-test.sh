#!/bin/sh
# A grid run killed with kill -9 about half way, then resumed: a grid of
# 1.2 * 10^6 cell-hours (tools/resume-test.R) is written to a GeoTIFF file
# in 20 blocks by an uninterrupted run (then, a second case, its daily
# summaries to a NetCDF file); a second run to another file is
# killed (SIGKILL, no chance to clean up) once its checkpoint folder holds
# 10 finished blocks, leaving its lock, and run again with resume = TRUE,
# which takes the lock over. Prints the wall time of the full run's call and
# of the resumed run's call, and the part of the latter spent reading the
# kept blocks' inputs again to check them (for the record: times are not
# checked); fails unless the resumed run computed only the blocks the
# killed run did not keep (and any kept block that failed its check), left
# neither lock nor checkpoint, and its file holds the full run's values,
# value for value.
#
# tools/resume-test.sh [LIB]: LIB is a library where the package is already
# installed (make test passes its own); without it the package is
# installed into a temporary one.
set -u
cd "$(dirname "$0")/.."
echo "== resume after kill -9"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 1 ]; then
  lib=$1
else
  tools/deps.sh || exit 1
  lib="$work/lib"
  tools/install.sh "$lib" || exit 1
fi
r() { R_LIBS="$lib" Rscript tools/resume-test.R "$@"; }
seconds() { sed -n 's/^seconds //p' "$1"; }

r make "$work" || exit 1

# One case: an uninterrupted run to $1, a run to $2 killed and resumed.
killed_and_resumed() {
full_file=$1
resumed_file=$2
r run "$work" "$full_file" >"$work/full.out" 2>&1 || { cat "$work/full.out"; exit 1; }

# Rscript itself in the background (not a function), so that $! is its id
R_LIBS="$lib" Rscript tools/resume-test.R run "$work" "$resumed_file" >"$work/killed.out" 2>&1 &
pid=$!
partial="$work/$resumed_file.tarnu-partial"
while [ "$(ls "$partial" 2>/dev/null | grep -c '^block-.*\.bin$')" -lt 10 ]; do
  kill -0 "$pid" 2>/dev/null || { echo "the run ended before it was killed"; cat "$work/killed.out"; exit 1; }
  sleep 0.05
done
kill -9 "$pid"
wait "$pid" 2>/dev/null
kept=$(ls "$partial" | grep -c '^block-.*\.bin$')
if [ -e "$work/$resumed_file" ]; then echo "the killed run left $resumed_file"; exit 1; fi
# its lock stays, that of a dead process, which the resumed run takes over
lock="$work/$resumed_file.tarnu-lock"
if [ ! -e "$lock" ]; then echo "the killed run left no lock"; exit 1; fi

r run "$work" "$resumed_file" resume >"$work/resumed.out" 2>&1 || { cat "$work/resumed.out"; exit 1; }
if [ -e "$partial" ]; then echo "the checkpoint folder is left after the resumed run"; exit 1; fi
if [ -e "$lock" ]; then echo "the lock is left after the resumed run"; exit 1; fi
r compare "$work" "$full_file" "$resumed_file" || exit 1

full=$(seconds "$work/full.out")
resumed=$(seconds "$work/resumed.out")
computed=$(sed -n 's/^computed //p' "$work/resumed.out")
rejected=$(sed -n 's/^rejected //p' "$work/resumed.out")
checking=$(sed -n 's/^checking //p' "$work/resumed.out")
awk -v what="$resumed_file" -v full="$full" -v resumed="$resumed" -v kept="$kept" -v computed="$computed" \
    -v rejected="$rejected" -v checking="$checking" 'BEGIN {
  printf "%s: full run %.2f s; killed with %d of 20 blocks kept; resumed run %.2f s (%.0f %% of the full run), %d blocks computed, %d kept blocks rejected; %.2f s of it reading the kept blocks\x27 inputs again\n",
    what, full, kept, resumed, 100 * resumed / full, computed, rejected, checking
  if (computed != 20 - kept + rejected) {
    print "the resumed run computed other blocks than those the killed run did not keep"
    exit 1
  }
}' || exit 1
}

killed_and_resumed full.tif resumed.tif
killed_and_resumed daily-full.nc daily-resumed.nc
