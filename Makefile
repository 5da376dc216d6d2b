# Entry points; every target installs what it needs first (tools/deps.sh,
# by group: the package alone for install and demo, more for the others).
.PHONY: demo test check deps install bench clean sanitize valgrind fuzz scale \
  cluster-test windows-build

LIB ?= build/lib

deps:
	@tools/deps.sh

install: deps
	tools/install.sh $(LIB)

demo: install
	R_LIBS="$(abspath $(LIB))" Rscript tools/demo.R

test:
	@tools/run-tests.sh

check:
	@tools/deps.sh check
	rm -rf build/check && mkdir -p build/check
	R CMD build --no-manual . && mv tarnu_*.tar.gz build/check/
	cd build/check && _R_CHECK_FORCE_SUGGESTS_=false R CMD check --as-cran --no-manual tarnu_*.tar.gz
	tools/check-bare.sh

bench:
	@tools/deps.sh bench
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build/bench -j2 >/dev/null
	for b in build/bench/bench_*; do $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

# The build that Windows makes (src/Makevars.win), emulated here (also part
# of make test).
windows-build:
	@tools/windows-build.sh

clean:
	rm -rf build src/Makevars src/binding/*.o src/model/*.o src/*.so

# A Slurm cluster of one node on this machine (also part of make test).
cluster-test:
	@tools/cluster-test.sh

# Quality checks (README, "Quality checks"); each script installs the
# quality tools (tools/deps.sh quality) first.
sanitize:
	@tools/sanitize.sh

valgrind:
	@tools/valgrind.sh

FUZZ_SECONDS ?= 60
fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz.sh

SCALE_ROWS ?= 1e7
scale:
	@SCALE_ROWS=$(SCALE_ROWS) tools/scale.sh
