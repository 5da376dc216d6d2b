# Runs the testthat suite (under valgrind, from tools/valgrind.sh) and writes
# to the file given as the first argument: the number of passed tests, the
# number of failed ones, then one line "file: test" for each failure.
args <- commandArgs(trailingOnly = TRUE)
library(testthat)
res <- as.data.frame(test_dir("tests/testthat", package = "tarnu",
                              load_package = "installed",
                              stop_on_failure = FALSE,
                              reporter = ProgressReporter$new(show_praise = FALSE)))
bad <- res$failed > 0 | res$error
failures <- if (any(bad)) paste0(res$file[bad], ": ", res$test[bad])
writeLines(c(as.character(c(sum(!bad & !res$skipped), sum(bad))), failures), args[[1]])
