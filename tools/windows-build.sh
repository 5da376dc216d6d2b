#!/bin/sh
# make windows-build: the package built as Windows builds it, as far as
# this machine can: in a throwaway copy, src/Makevars.win takes the place of
# src/Makevars and R CMD INSTALL runs with --no-configure (on Windows R runs
# configure.win, which only checks the compiler, in place of configure).
# The results must be identical, bit for bit, to those of the normal build.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git ls-files -co --exclude-standard | grep -v '^build/' | tar -cf - -T - | tar -xf - -C "$work/src"
cp "$work/src/src/Makevars.win" "$work/src/src/Makevars"
mkdir "$work/win"
R CMD INSTALL --no-configure --no-multiarch -l "$work/win" "$work/src" >"$work/win.log" 2>&1 || {
  cat "$work/win.log" >&2; exit 1; }
compiled=$(grep -c -- '-ffp-contract=off.* -c ' "$work/win.log" || true)
echo "windows-build: $compiled files compiled with -ffp-contract=off from src/Makevars.win"
tools/install.sh "$work/unix"
Rscript --vanilla tools/flag-results.R "$work/unix" "$work/unix.bin"
Rscript --vanilla tools/flag-results.R "$work/win" "$work/win.bin"
if cmp -s "$work/unix.bin" "$work/win.bin"; then
  echo "windows-build: results identical to the build through configure"
else
  echo "windows-build: results differ from the build through configure" >&2
  exit 1
fi
