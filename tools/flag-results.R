# Writes the raw bytes of the native routines' results, for a bitwise
# comparison between builds made with different compiler flags.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[[1]], .libPaths()))
t <- seq(180, 340, length.out = 4000)
out <- c(.Call(tarnu:::tarnu_esat, t, rep(0, length(t))),
         .Call(tarnu:::tarnu_esat, t, rep(1, length(t))))
d <- utils::read.csv("tests/testthat/fixtures/wbgt_fixture.csv")
# and a row with NA in each column in turn (the NA test must survive the flags)
missing <- d[seq_along(tarnu:::input_columns), ]
for (k in seq_along(tarnu:::input_columns)) missing[k, tarnu:::input_columns[k]] <- NA
d <- rbind(d, missing)
res <- .Call(tarnu:::tarnu_calculate, lapply(d[tarnu:::input_columns], as.double))
out <- c(out, as.double(res$status), unlist(res[-(1:2)], use.names = FALSE))
writeBin(out, args[[2]])
