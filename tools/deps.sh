#!/bin/sh
# Installs from Debian's packages what the named groups need, when something
# is missing. As root it runs apt-get; otherwise it prints the command to run
# and fails.
#
#   tools/deps.sh            the package: make install, make demo
#   tools/deps.sh test       make test: the C++ unit tests, the testthat suite
#                            with the packages it uses when installed, the
#                            short fuzzing run, the Slurm cluster test and
#                            the browser test of the app
#   tools/deps.sh check      make check (R CMD check --as-cran)
#   tools/deps.sh bench      make bench
#   tools/deps.sh cluster    make cluster-test
#   tools/deps.sh quality    make sanitize, make valgrind, make fuzz, make scale
#
# Each requirement is a Debian package with a probe that tells whether it is
# there: cmd:NAME (a command), file:PATH (a file, or the first match of a
# pattern) or R:NAME (an R package).
set -u

group_package() {
  need r-base-dev cmd:R cmd:Rscript cmd:g++ cmd:make
  need r-cran-future R:future
  need r-cran-progressr R:progressr
}
# the R packages the tests and the vignettes use (Suggests)
group_r_suggests() {
  need r-cran-testthat R:testthat
  need r-cran-withr R:withr
  need r-cran-knitr R:knitr
  need r-cran-rmarkdown R:rmarkdown
  need r-cran-ggplot2 R:ggplot2
  need r-cran-dplyr R:dplyr
  need r-cran-terra R:terra
  need r-cran-ncdf4 R:ncdf4
}
# the HTTP API (serve_api()) and its tests
group_api() {
  need r-cran-plumber R:plumber
  need r-cran-jsonlite R:jsonlite
  need r-cran-curl R:curl
  need r-cran-httpuv R:httpuv
  need r-cran-sodium R:sodium
}
group_cpp_tests() {
  need cmake cmd:cmake
  need g++ cmd:g++
  need libgtest-dev file:/usr/include/gtest/gtest.h
}
# tools/fuzz.sh: clang with libFuzzer and the sanitizer runtimes
group_fuzzer() {
  need clang-14 cmd:clang++-14
  need libfuzzer-14-dev "file:/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a"
  need libclang-rt-14-dev "file:/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a"
}
group_cluster() {
  group_package
  need slurm-wlm cmd:slurmctld cmd:slurmd cmd:sbatch
  need munge cmd:munged cmd:mungekey
  need r-cran-future.batchtools R:future.batchtools
  need r-cran-batchtools R:batchtools
}
# the browser app and its test in headless Chromium (puppeteer-core comes
# from npm, pinned in tests/browser/package-lock.json)
group_app() {
  need r-cran-shiny R:shiny
  need r-cran-bslib R:bslib
  need r-cran-httpuv R:httpuv
  need chromium cmd:chromium
  need npm cmd:npm cmd:node
}
group_test() {
  group_package; group_r_suggests; group_cpp_tests; group_fuzzer; group_cluster
  group_app
  group_api
  # gdalinfo reads the GeoTIFF files of wbgt_raster() as GDAL sees them
  need gdal-bin cmd:gdalinfo
}
group_check() {
  group_package; group_r_suggests; group_api
  need r-cran-future.batchtools R:future.batchtools
  need r-cran-roxygen2 R:roxygen2
  need qpdf cmd:qpdf
  need pandoc cmd:pandoc
  need devscripts cmd:checkbashisms
  need r-cran-shiny R:shiny
  need r-cran-bslib R:bslib
}
group_bench() {
  group_package; group_cpp_tests
  need libbenchmark-dev file:/usr/include/benchmark/benchmark.h
  need r-cran-bench R:bench
}
group_quality() {
  group_test
  need llvm-14 cmd:llvm-profdata-14 cmd:llvm-cov-14
  need valgrind cmd:valgrind
  need heaptrack cmd:heaptrack cmd:heaptrack_print
  need time file:/usr/bin/time
}

missing=""   # Debian packages to install
rpkgs=""     # "deb:R-package" pairs, probed together at the end
need() {
  deb=$1; shift
  for probe in "$@"; do
    case $probe in
      cmd:*) command -v "${probe#cmd:}" >/dev/null 2>&1 ;;
      file:*) set -- ${probe#file:}; [ -e "$1" ] ;;
      R:*) rpkgs="$rpkgs $deb:${probe#R:}"; true ;;
    esac || { add "$deb"; return; }
  done
}
add() {
  case " $missing " in *" $1 "*) ;; *) missing="$missing $1" ;; esac
}

[ $# -gt 0 ] || set -- package
for group in "$@"; do
  case $group in
    package|test|check|bench|cluster|quality) group_$group ;;
    *) echo "tools/deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done
if command -v Rscript >/dev/null 2>&1; then
  # one R session for all the R packages; it prints the missing pairs
  for pair in $(Rscript --vanilla -e '
      p <- commandArgs(TRUE)
      there <- function(name) nzchar(system.file(package = name))
      writeLines(p[!vapply(sub(".*:", "", p), there, NA)])' $rpkgs 2>/dev/null); do
    add "${pair%%:*}"
  done
else
  for pair in $rpkgs; do add "${pair%%:*}"; done
fi
[ -z "$missing" ] && exit 0

echo "missing:$missing"
cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" = 0 ]; then
  sh -c "$cmd" || exit 1
else
  echo "run as root:  sudo sh -c '$cmd'" >&2
  exit 1
fi
