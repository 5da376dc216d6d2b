# Benchmark of the batch routine on 10^5 and 10^6 realistic rows (the test
# fixture repeated): rows per second, memory allocated by the call, and the
# per-row cost to compare with bench_wbgt (the bare model loop on the same
# rows). Run from the repository root with the package installed:
#   R_LIBS=build/lib Rscript bench/bench-calculate.R
library(tarnu)
fixture <- utils::read.csv("tests/testthat/fixtures/wbgt_fixture.csv")
inputs <- lapply(fixture[1:17], as.double)
table_of <- function(n) lapply(inputs, function(col) rep_len(col, n))
calculate <- function(columns) .Call(tarnu:::tarnu_calculate, columns)

sizes <- c(1e5, 1e6)
tables <- lapply(sizes, table_of)
invisible(calculate(tables[[1]]))  # warm up: caches the message strings
res <- bench::mark(
  `1e5` = calculate(tables[[1]]),
  `1e6` = calculate(tables[[2]]),
  iterations = 5, check = FALSE, filter_gc = FALSE
)
out <- data.frame(
  rows = sizes,
  median_s = as.numeric(res$median),
  rows_per_s = sizes / as.numeric(res$median),
  us_per_row = as.numeric(res$median) / sizes * 1e6,
  mem_alloc_mb = as.numeric(res$mem_alloc) / 2^20,
  result_mb = sizes * (4 + 8 + 5 * 8) / 2^20
)
print(out, digits = 4)
cat(sprintf("10^6 call / (10 x 10^5 call): %.3f\n",
            out$median_s[2] / (10 * out$median_s[1])))
