# Runs the testthat suite against the installed package and writes the
# number of passed and failed tests to the file given as the first argument.
args <- commandArgs(trailingOnly = TRUE)
counts_file <- args[[1]]
filter <- if (length(args) > 1) args[[2]] else NULL
library(testthat)
res <- as.data.frame(test_dir("tests/testthat", package = "tarnu",
                              load_package = "installed", filter = filter,
                              stop_on_failure = FALSE,
                              reporter = ProgressReporter$new(show_praise = FALSE)))
bad <- res$failed > 0 | res$error
writeLines(as.character(c(sum(!bad & !res$skipped), sum(bad))), counts_file)
