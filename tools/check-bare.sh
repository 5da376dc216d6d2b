#!/bin/sh
# R CMD check of the package as a machine without its optional packages
# would run it: without terra and ncdf4 (gridded files), shiny and bslib
# (the app), plumber and httpuv (the HTTP API), sodium (its tokens) and
# curl (its tests' client). The same tarball as `make check`, checked with
# a site library that holds every installed package but those (symbolic
# links), so the examples, tests and vignettes that need them must skip.
# rmarkdown needs bslib: where it cannot be loaded without the packages
# hidden, the vignettes' code is still run but their outputs are not
# rebuilt (as on such a machine, which cannot have rmarkdown).
#   tools/check-bare.sh   (after `make check`, which builds the tarball)
set -eu
hidden="terra ncdf4 shiny bslib plumber httpuv sodium curl"
root=$(cd "$(dirname "$0")/.." && pwd)
tarball=$(ls "$root"/build/check/tarnu_*.tar.gz | head -n 1)
work="$root/build/check-bare"
rm -rf "$work" && mkdir -p "$work/site"
for dir in $(Rscript -e 'cat(.Library.site, sep = "\n")'); do
  [ -d "$dir" ] || continue
  for package in "$dir"/*; do
    [ -e "$package" ] || continue
    name=$(basename "$package")
    case " $hidden " in *" $name "*) continue ;; esac
    [ -e "$work/site/$name" ] || ln -s "$package" "$work/site/$name"
  done
done
cp "$tarball" "$work/"
cd "$work"
R_LIBS_SITE="$work/site" Rscript -e "for (p in strsplit('$hidden', ' ')[[1]]) if (requireNamespace(p, quietly = TRUE)) stop(p, ' is not hidden')"
vignettes=""
if ! R_LIBS_SITE="$work/site" Rscript -e 'stopifnot(requireNamespace("rmarkdown", quietly = TRUE))' >/dev/null 2>&1; then
  echo "check-bare: rmarkdown cannot be loaded without $hidden: the vignettes are run, not rebuilt"
  vignettes="--no-build-vignettes"
fi
R_LIBS_SITE="$work/site" _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual $vignettes "$(basename "$tarball")"
