#!/bin/sh
# Installs what the build and the tests need, from Debian's packages, when
# something is missing. As root it runs apt-get; otherwise it prints the
# command to run and fails.
set -u
debs="r-base-dev r-cran-testthat r-cran-bench r-cran-future r-cran-future.apply
r-cran-progressr r-cran-cli r-cran-knitr r-cran-rmarkdown r-cran-roxygen2
r-cran-withr qpdf pandoc devscripts cmake g++ make libgtest-dev libbenchmark-dev"
rpkgs="testthat bench future future.apply progressr cli knitr rmarkdown roxygen2 withr"

missing=""
for cmd in R Rscript cmake g++ make qpdf pandoc checkbashisms; do
  command -v "$cmd" >/dev/null 2>&1 || missing="$missing $cmd"
done
[ -f /usr/include/gtest/gtest.h ] || missing="$missing gtest"
[ -f /usr/include/benchmark/benchmark.h ] || missing="$missing benchmark"
if command -v Rscript >/dev/null 2>&1; then
  for p in $rpkgs; do
    Rscript -e "quit(status = !requireNamespace('$p', quietly = TRUE))" >/dev/null 2>&1 ||
      missing="$missing R:$p"
  done
fi
[ -z "$missing" ] && exit 0

echo "missing:$missing"
cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(echo $debs)"
if [ "$(id -u)" = 0 ]; then
  sh -c "$cmd" || exit 1
else
  echo "run as root:  sudo sh -c '$cmd'" >&2
  exit 1
fi
