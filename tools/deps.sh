#!/bin/sh
# Installs what the build and the tests need, from Debian's packages, when
# something is missing. As root it runs apt-get; otherwise it prints the
# command to run and fails.
set -u
debs="r-base-dev r-cran-testthat r-cran-bench r-cran-future r-cran-future.apply
r-cran-progressr r-cran-cli r-cran-knitr r-cran-rmarkdown r-cran-roxygen2
r-cran-withr r-cran-terra r-cran-ncdf4 qpdf pandoc devscripts cmake g++ make libgtest-dev libbenchmark-dev
clang-14 libfuzzer-14-dev libclang-rt-14-dev llvm-14 valgrind heaptrack time"
rpkgs="testthat bench future future.apply progressr cli knitr rmarkdown roxygen2 withr terra ncdf4"

missing=""
for cmd in R Rscript cmake g++ make qpdf pandoc checkbashisms clang++-14 \
    llvm-profdata-14 llvm-cov-14 valgrind heaptrack; do
  command -v "$cmd" >/dev/null 2>&1 || missing="$missing $cmd"
done
[ -f /usr/include/gtest/gtest.h ] || missing="$missing gtest"
[ -f /usr/include/benchmark/benchmark.h ] || missing="$missing benchmark"
[ -x /usr/bin/time ] || missing="$missing time"
ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  missing="$missing libfuzzer"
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
