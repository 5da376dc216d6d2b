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
# the sun over intervals of the plausibility rules, every hour of 1950-2049
# at sites from pole to pole
hours <- seq(-631152000, 2524608000, by = 3600)
n <- length(hours)
sun <- .Call(tarnu:::tarnu_sun_geometry, hours, rep_len(seq(-90, 90, length.out = 7919), n),
             rep_len(seq(-180, 180, length.out = 997), n), rep_len(c(0, 1, 60, 1440), n))
out <- c(out, unlist(sun, use.names = FALSE))
writeBin(out, args[[2]])
