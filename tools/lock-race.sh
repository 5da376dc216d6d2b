#!/bin/sh
# Two runs to the same output file at the same moment, in two R processes,
# N times (default 20): each trial must end with one run that writes the
# file and one that gets the lock error, and the file must hold the values
# of a run alone. Prints the count of each outcome; fails otherwise.
#
# tools/lock-race.sh LIB [N]: LIB is a library where the package is installed.
set -u
cd "$(dirname "$0")/.."
lib=$1
trials=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
r() { R_LIBS="$lib" Rscript tools/lock-race.R "$@"; }
r make "$work" || exit 1
bad=0
for trial in $(seq "$trials"); do
  rm -f "$work/out.nc"
  # both start 10 s from now, once R and the packages are loaded (on a
  # busy host too)
  start=$(($(date +%s) + 10))
  r run "$work" "$start" >"$work/a.out" 2>&1 &
  a=$!
  r run "$work" "$start" >"$work/b.out" 2>&1 &
  b=$!
  wait "$a" "$b"
  outcome=$(cat "$work/a.out" "$work/b.out" | sort | tr '\n' ' ')
  echo "$outcome" >>"$work/outcomes"
  if [ "$outcome" != "locked written " ]; then
    echo "trial $trial: $outcome"
    bad=$((bad + 1))
  elif ! r check "$work"; then
    echo "trial $trial: the file written is not that of a run alone"
    bad=$((bad + 1))
  fi
  if ls "$work" | grep -q 'tarnu-lock\|tarnu-partial'; then
    echo "trial $trial: a lock or a checkpoint is left"
    bad=$((bad + 1))
  fi
done
echo "outcomes of $trials trials:"
sort "$work/outcomes" | uniq -c
[ "$bad" -eq 0 ]
