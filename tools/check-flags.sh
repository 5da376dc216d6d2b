#!/bin/sh
# Builds the package twice, with R's default flags and with
# -O3 -march=native (which, on a CPU with FMA, lets the compiler fuse
# multiply-adds unless the package prevents it), and compares the results
# of both native routines bit for bit.
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'CXXFLAGS = -O3 -march=native\nCXX17FLAGS = -O3 -march=native\n' >"$work/native.mk"

tools/install.sh "$work/default"
R_MAKEVARS_USER="$work/native.mk" tools/install.sh "$work/native"
grep -q -- '-march=native' "$work/native/.install.log" || {
  echo "the native build did not use -march=native" >&2; exit 1; }

for lib in default native; do
  Rscript --vanilla tools/flag-results.R "$work/$lib" "$work/$lib.bin"
done
if cmp -s "$work/default.bin" "$work/native.bin"; then
  echo "flag independence: default and -O3 -march=native builds agree bit for bit"
else
  echo "flag independence: results differ between default and -O3 -march=native builds" >&2
  exit 1
fi
