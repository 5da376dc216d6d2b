# The HTTP API (serve_api()) on 127.0.0.1, from a client in this process:
# the latency of a one-row JSON request (p50, p95 of BENCH_REQUESTS
# sequential requests, default 300), and the rows per second of a CSV
# request of BENCH_ROWS rows (default 10^5, the Greensboro year repeated;
# times with their offset) against wbgt() in this process on the same rows
# (the numbers read from the same CSV text). The CSV request and the
# in-process call alternate BENCH_ROUNDS times (default 5); the figures are
# medians. Wall-clock times move with whatever else runs on the machine, so
# the CPU times are given too: the server's (from /proc, all its threads)
# and the client's for a CSV request, against wbgt()'s in this process.
# The CSV answer is asked for without compression (Accept-Encoding:
# identity), as curl sends it; one more request asks for gzip, as the curl
# package and browsers do, for which httpuv compresses the answer.
# Run from the package root with the package installed in R_LIBS:
#   R_LIBS=$PWD/build/lib Rscript bench/bench-api.R
suppressPackageStartupMessages(library(tarnu))
source("tests/testthat/helper-api.R")
requests <- as.integer(Sys.getenv("BENCH_REQUESTS", "300"))
n <- as.numeric(Sys.getenv("BENCH_ROWS", "1e5"))
rounds <- as.integer(Sys.getenv("BENCH_ROUNDS", "5"))

source("bench/api-request.R")
# The CPU seconds of this process (user and system).
cpu_self <- function() sum(proc.time()[c("user.self", "sys.self")])
csv_request <- function(encoding) csv_request_to(server, encoding)

in_process <- function() {
  t <- utils::read.csv(text = csv)
  args <- list(time = time, latitude = 36.1, longitude = -79.95, solar = t$solar,
               air_temperature = t$air_temperature, dew_point = t$dew_point,
               wind_speed = t$wind_speed, pressure = t$pressure, wind_height = 10,
               averaging_minutes = 60)
  time <- system.time(suppressWarnings(do.call(wbgt, args)))
  c(elapsed = time[["elapsed"]], cpu = time[["user.self"]] + time[["sys.self"]])
}

server <- start_api(max_body_mb = 50)
tryCatch({
  one <- exact_json(list(time = as.POSIXct("2024-07-15 20:00", tz = "UTC"), latitude = 36.1,
                         longitude = -79.95, solar = 800, air_temperature = 33,
                         relative_humidity = 55, wind_speed = 3, wind_height = 10,
                         averaging_minutes = 60))
  api_request(server, "/v1/wbgt", body = one)  # warm up
  latency <- vapply(seq_len(requests), function(k) {
    system.time(a <- api_request(server, "/v1/wbgt", body = one))[["elapsed"]]
  }, 0)
  csv_request("identity")  # warm up (the server's heap grows to its size)
  api <- local_ <- api_cpu <- client_cpu <- local_cpu <- numeric(rounds)
  for (r in seq_len(rounds)) {
    server_before <- cpu_of(server$pid)
    client_before <- cpu_self()
    api[r] <- system.time(a <- csv_request("identity"))[["elapsed"]]
    client_cpu[r] <- cpu_self() - client_before
    api_cpu[r] <- cpu_of(server$pid) - server_before
    stopifnot(a$status == 200L)
    one <- in_process()
    local_[r] <- one[["elapsed"]]
    local_cpu[r] <- one[["cpu"]]
  }
  cat(sprintf("one-row JSON request, %d in sequence: p50 %.1f ms, p95 %.1f ms\n", requests,
              1000 * stats::median(latency), 1000 * stats::quantile(latency, 0.95)))
  cat(sprintf("%s-row CSV request: %.0f rows/s (%.2f s); wbgt() in process: %.0f rows/s (%.2f s); ratio %.2f\n",
              format(n, big.mark = " ", scientific = FALSE), n / stats::median(api), stats::median(api),
              n / stats::median(local_), stats::median(local_), stats::median(local_ / api)))
  server_before <- cpu_of(server$pid)
  gzip <- system.time(g <- csv_request("gzip"))[["elapsed"]]
  stopifnot(g$status == 200L, identical(g$text, a$text))
  cat(sprintf("the same request with its answer gzipped: %.2f s, server CPU %.2f s\n", gzip,
              cpu_of(server$pid) - server_before))
  cat(sprintf(paste0("CPU of the CSV request: server %.2f s, client %.2f s; wbgt() in process %.2f s; ",
                     "ratio %.2f (server only %.2f)\n"),
              stats::median(api_cpu), stats::median(client_cpu), stats::median(local_cpu),
              stats::median(local_cpu / (api_cpu + client_cpu)), stats::median(local_cpu / api_cpu)))
}, finally = stop_api(server))
