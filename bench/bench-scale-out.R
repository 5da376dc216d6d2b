# Scale-out of wbgt() under future plans, measured in one run against the
# sequential plan (medians; the machine is shared). Run from the package root
# with the package installed in the library of R_LIBS:
#   make install && R_LIBS=$PWD/build/lib Rscript bench/bench-scale-out.R
# Environment:
#   BENCH_ROWS        rows (default 1e6: the Greensboro year repeated 115 times)
#   BENCH_ITERATIONS  timed runs of every plan (default 3)
#   BENCH_PLANS       plans to time (default "sequential,multisession,multicore")
#   BENCH_WORKERS     workers of the parallel plans (default 2)
#   BENCH_CHUNK       chunk_size (default 1e5)
# The calls give the dew point, 10 m wind and 60-minute averaging, as the
# Greensboro data need. Every plan's result is checked to be identical to the
# sequential one. The peak memory (VmHWM) of this process is printed at the
# end; run it under `/usr/bin/time -v` for the peak of the whole tree.
suppressPackageStartupMessages(library(tarnu))

env_number <- function(name, default) as.numeric(Sys.getenv(name, default))
n <- env_number("BENCH_ROWS", "1e6")
iterations <- env_number("BENCH_ITERATIONS", "3")
workers <- env_number("BENCH_WORKERS", "2")
chunk_size <- env_number("BENCH_CHUNK", "1e5")
plans <- strsplit(Sys.getenv("BENCH_PLANS", "sequential,multisession,multicore"),
                  ",")[[1]]

g <- greensboro
i <- rep_len(seq_len(nrow(g)), n)
args <- list(time = g$time[i], latitude = 36.1, longitude = -79.95,
             solar = pmax(g$ghi_w_m2[i], 0),
             air_temperature = g$air_temperature_c[i],
             dew_point = g$dew_point_c[i], wind_speed = g$wind_speed_m_s[i],
             pressure = g$pressure_hpa[i], wind_height = 10,
             averaging_minutes = 60, chunk_size = chunk_size)
rm(g, i)

plan_of <- function(name) {
  switch(name,
         sequential = future::sequential,
         multisession = future::tweak(future::multisession, workers = workers),
         multicore = future::tweak(future::multicore, workers = workers))
}

cat(sprintf("R %s, tarnu %s, future %s; %g rows, chunk_size %g, %d workers, %d runs each\n\n",
            getRversion(), packageVersion("tarnu"), packageVersion("future"),
            n, chunk_size, workers, iterations))
# The plans take turns, one timed call each per round, so that a busy spell
# of the shared machine does not fall on one plan only; the first call of a
# plan in a round starts its workers and is not timed.
times <- setNames(rep(list(numeric()), length(plans)), plans)
reference <- NULL
for (round in seq_len(iterations)) {
  for (name in plans) {
    future::plan(plan_of(name))
    result <- do.call(wbgt, args)  # warm-up: workers started, package loaded
    if (is.null(reference)) reference <- result
    stopifnot(identical(result, reference))
    rm(result)
    # a one-plan run keeps no reference, so that its peak memory is that of
    # one call
    if (length(plans) == 1) reference <- NULL
    gc()
    times[[name]] <- c(times[[name]], system.time(do.call(wbgt, args))[["elapsed"]])
    future::plan(future::sequential)
  }
}
for (name in plans) {
  cat(sprintf("  %-13s median %7.2f s   (runs: %s)\n", name,
              stats::median(times[[name]]),
              paste(sprintf("%.2f", times[[name]]), collapse = ", ")))
}
if ("sequential" %in% plans) {
  cat("\nspeed-up over the sequential plan (ratio of the medians; median of the rounds' ratios):\n")
  for (name in setdiff(plans, "sequential")) {
    cat(sprintf("  %-13s %.2fx  %.2fx\n", name,
                stats::median(times$sequential) / stats::median(times[[name]]),
                stats::median(times$sequential / times[[name]])))
  }
}
status <- readLines("/proc/self/status")
cat("\npeak memory of the main process:",
    trimws(sub("VmHWM:", "", grep("^VmHWM", status, value = TRUE))), "\n")
