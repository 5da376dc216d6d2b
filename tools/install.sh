#!/bin/sh
# Builds and installs the package from this checkout into the library $1.
# Any further arguments go to R CMD INSTALL.
set -eu
lib=$1; shift
mkdir -p "$lib"
R CMD INSTALL --preclean --no-multiarch "$@" -l "$lib" . >"$lib/.install.log" 2>&1 || {
  cat "$lib/.install.log" >&2
  exit 1
}
