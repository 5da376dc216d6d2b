# Benchmarks of the R layer, with the bench package (medians are the figures
# to quote; the machine is shared). Run from the package root with the
# package installed in the library of R_LIBS:
#   make install && R_LIBS=$PWD/build/lib Rscript bench/bench-r-interface.R
# BENCH_ITERATIONS (default 5) sets the iterations of every expression;
# BENCH_PARTS (default "overhead,parallel") selects the parts.
#
# 1. Overhead of wbgt() over the bare batch routine on 10^6 realistic rows
#    (the Greensboro typical year repeated): wbgt() with its default chunk
#    size (ten chunks as futures, sequential plan), wbgt() in one
#    chunk, wbgt() with dew point instead of humidity, against
#    .Call(tarnu_calculate) on the 17 prepared double columns.
# 2. Speed-up of a two-worker multisession plan over the sequential plan on
#    the same 10^6 rows.
suppressPackageStartupMessages({
  library(tarnu)
  library(bench)
})
iterations <- as.integer(Sys.getenv("BENCH_ITERATIONS", "5"))
parts <- strsplit(Sys.getenv("BENCH_PARTS", "overhead,parallel"), ",")[[1]]
n <- 1e6

g <- greensboro
i <- rep_len(seq_len(nrow(g)), n)
args <- list(time = g$time[i], latitude = 36.1, longitude = -79.95,
             solar = pmax(g$ghi_w_m2[i], 0),
             air_temperature = g$air_temperature_c[i],
             relative_humidity = g$relative_humidity_percent[i],
             wind_speed = g$wind_speed_m_s[i], pressure = g$pressure_hpa[i],
             wind_height = 10, averaging_minutes = 60)
args_dew <- args
args_dew$relative_humidity <- NULL
args_dew$dew_point <- g$dew_point_c[i]

# The 17 columns as wbgt() hands them to the routine.
utc <- as.POSIXlt(args$time, tz = "UTC")
columns <- lapply(list(
  utc$year + 1900, utc$mon + 1, utc$mday, utc$hour, utc$min, 0, 60, 0,
  36.1, -79.95, args$solar, args$pressure, args$air_temperature,
  args$relative_humidity, args$wind_speed, 10, 0
), function(x) rep_len(as.double(x), n))
bare <- .Call(tarnu:::tarnu_calculate, columns)
stopifnot(identical(as.list(as.data.frame(do.call(wbgt, args))), bare))

cat(sprintf("R %s, tarnu %s, %d rows, %d iterations each\n\n",
            getRversion(), packageVersion("tarnu"), n, iterations))

bench_overhead <- function() {
  future::plan(future::sequential)
  overhead <- bench::mark(
    bare_call = .Call(tarnu:::tarnu_calculate, columns),
    wbgt_default_chunks = do.call(wbgt, args),
    wbgt_one_chunk = do.call(wbgt, c(args, chunk_size = n)),
    wbgt_dew_point = do.call(wbgt, args_dew),
    iterations = iterations, check = FALSE, memory = TRUE, filter_gc = FALSE
  )
  print(overhead[, c("expression", "min", "median", "mem_alloc", "n_gc")])
  base <- as.numeric(overhead$median[1])
  cat("\noverhead of the median over the bare call:\n")
  for (k in 2:nrow(overhead)) {
    cat(sprintf("  %-20s %+6.1f %%\n", as.character(overhead$expression[k]),
                100 * (as.numeric(overhead$median[k]) / base - 1)))
  }
}

# The same call under a sequential and a two-worker multisession plan. The
# workers are started and load the package before the measurement.
bench_parallel <- function() {
  run_under <- function(plan) {
    future::plan(plan)
    invisible(do.call(wbgt, args))  # warm-up
    bench::mark(do.call(wbgt, args), iterations = iterations, check = FALSE,
                memory = FALSE, filter_gc = FALSE)
  }
  sequential <- run_under(future::sequential)
  multisession <- run_under(future::tweak(future::multisession, workers = 2))
  parallel_result <- do.call(wbgt, args)
  future::plan(future::sequential)
  stopifnot(identical(parallel_result, do.call(wbgt, c(args, chunk_size = n))))
  cat("\nplans (chunk_size 1e5, ten chunks):\n")
  cat(sprintf("  sequential          min %s  median %s\n",
              format(sequential$min), format(sequential$median)))
  cat(sprintf("  multisession (2)    min %s  median %s\n",
              format(multisession$min), format(multisession$median)))
  cat(sprintf("  speed-up of the median %.2fx\n",
              as.numeric(sequential$median) / as.numeric(multisession$median)))
}

if ("overhead" %in% parts) bench_overhead()
if ("parallel" %in% parts) bench_parallel()
