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
# end; run it under `/usr/bin/time -v` for the peak of the whole tree. Each
# round also times the native routine alone in one and in `workers`
# processes: the ratio is the most any plan can reach on this machine at
# that time (not in a run of one plan, which measures that plan's peak
# memory).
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

# The machine's own limit: the native routine alone on the 17 columns of all
# rows (built beforehand), in one process against `workers` forked processes
# that each take their share. No plan can scale better than this at the time
# of the run; a shared host often gives a second process less than a core.
columns <- if (length(plans) > 1) tarnu:::observation_columns(list(
  time = as.numeric(args$time), averaging_minutes = 60, urban = 0,
  latitude = 36.1, longitude = -79.95, solar = args$solar,
  pressure = as.double(args$pressure), air_temperature = args$air_temperature,
  humidity = args$dew_point, wind_speed = args$wind_speed, wind_height = 10,
  vertical_temperature_difference = 0), n,
  list(time = "instant", humidity = "dew_point", units = list(), implausible = "fail"))
shares <- if (length(plans) > 1) split(seq_len(n), ceiling(seq_len(n) / ceiling(n / workers)))
shares <- lapply(shares, function(rows) lapply(columns, `[`, rows))
native_time <- function(parts) {
  system.time({
    if (length(parts) == 1) {
      .Call(tarnu:::tarnu_calculate, parts[[1]])
    } else {
      jobs <- lapply(parts, function(part) {
        parallel::mcparallel(.Call(tarnu:::tarnu_calculate, part)$status[1])
      })
      parallel::mccollect(jobs)
    }
  })[["elapsed"]]
}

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
ceiling_ratios <- numeric()
reference <- NULL
for (round in seq_len(iterations)) {
  if (length(plans) > 1) {
    ceiling_ratios <- c(ceiling_ratios, native_time(list(columns)) / native_time(shares))
  }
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
if (length(ceiling_ratios) > 0) {
  cat(sprintf(paste0("\nthe machine's limit: the native routine alone, %d forked processes",
                     " against one: %.2fx (median; rounds: %s)\n"),
              workers, stats::median(ceiling_ratios),
              paste(sprintf("%.2f", ceiling_ratios), collapse = ", ")))
  if ("sequential" %in% plans) {
    cat("each plan's speed-up divided by that limit, round by round (median):\n")
    for (name in setdiff(plans, "sequential")) {
      cat(sprintf("  %-13s %.2f\n", name, stats::median(
        times$sequential / times[[name]] / ceiling_ratios)))
    }
  }
}
rm(columns, shares)
status <- readLines("/proc/self/status")
cat("\npeak memory of the main process:",
    trimws(sub("VmHWM:", "", grep("^VmHWM", status, value = TRUE))), "\n")
