#!/bin/sh
# R CMD check of the package as a machine without terra and ncdf4 would run
# it: the same tarball as `make check`, checked with a site library that
# holds every installed package but those two (symbolic links), so the
# examples, tests and vignettes that need them must skip.
#   tools/check-bare.sh   (after `make check`, which builds the tarball)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tarball=$(ls "$root"/build/check/tarnu_*.tar.gz | head -n 1)
work="$root/build/check-bare"
rm -rf "$work" && mkdir -p "$work/site"
for dir in $(Rscript -e 'cat(.Library.site, sep = "\n")'); do
  [ -d "$dir" ] || continue
  for package in "$dir"/*; do
    [ -e "$package" ] || continue
    name=$(basename "$package")
    case "$name" in terra|ncdf4) continue ;; esac
    [ -e "$work/site/$name" ] || ln -s "$package" "$work/site/$name"
  done
done
cp "$tarball" "$work/"
cd "$work"
R_LIBS_SITE="$work/site" Rscript -e 'stopifnot(!requireNamespace("terra", quietly = TRUE), !requireNamespace("ncdf4", quietly = TRUE))'
R_LIBS_SITE="$work/site" _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual "$(basename "$tarball")"
