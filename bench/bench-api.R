# The HTTP API (serve_api()) on 127.0.0.1, from a client in this process:
# the latency of a one-row JSON request (p50, p95 of BENCH_REQUESTS
# sequential requests, default 300), and the rows per second of a CSV
# request of BENCH_ROWS rows (default 10^5, the Greensboro year repeated;
# times with their offset) against wbgt() in this process on the same rows
# (the numbers read from the same CSV text). The CSV request and the
# in-process call alternate BENCH_ROUNDS times (default 5); the figures are
# medians. Run from the package root with the package installed in R_LIBS:
#   R_LIBS=$PWD/build/lib Rscript bench/bench-api.R
suppressPackageStartupMessages(library(tarnu))
source("tests/testthat/helper-api.R")
requests <- as.integer(Sys.getenv("BENCH_REQUESTS", "300"))
n <- as.numeric(Sys.getenv("BENCH_ROWS", "1e5"))
rounds <- as.integer(Sys.getenv("BENCH_ROUNDS", "5"))

g <- greensboro
i <- rep_len(seq_len(nrow(g)), n)
time <- g$time[i] + (seq_len(n) - 1) %/% nrow(g) * 365 * 86400
csv <- paste0(
  "time,solar,air_temperature,dew_point,wind_speed,pressure\n",
  paste(format(time, "%Y-%m-%dT%H:%M:%S-05:00", tz = "Etc/GMT+5"), pmax(g$ghi_w_m2[i], 0),
        g$air_temperature_c[i], g$dew_point_c[i], g$wind_speed_m_s[i], g$pressure_hpa[i],
        sep = ",", collapse = "\n"), "\n")
query <- "/v1/wbgt?latitude=36.1&longitude=-79.95&wind_height=10&averaging_minutes=60"
in_process <- function() {
  t <- utils::read.csv(text = csv)
  args <- list(time = time, latitude = 36.1, longitude = -79.95, solar = t$solar,
               air_temperature = t$air_temperature, dew_point = t$dew_point,
               wind_speed = t$wind_speed, pressure = t$pressure, wind_height = 10,
               averaging_minutes = 60)
  system.time(suppressWarnings(do.call(wbgt, args)))[["elapsed"]]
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
  api <- local_ <- numeric(rounds)
  for (r in seq_len(rounds)) {
    api[r] <- system.time(a <- api_request(server, query, body = csv, type = "text/csv",
                                           accept = "text/csv"))[["elapsed"]]
    stopifnot(a$status == 200L)
    local_[r] <- in_process()
  }
  cat(sprintf("one-row JSON request, %d in sequence: p50 %.1f ms, p95 %.1f ms\n", requests,
              1000 * stats::median(latency), 1000 * stats::quantile(latency, 0.95)))
  cat(sprintf("%s-row CSV request: %.0f rows/s (%.2f s); wbgt() in process: %.0f rows/s (%.2f s); ratio %.2f\n",
              format(n, big.mark = " ", scientific = FALSE), n / stats::median(api), stats::median(api),
              n / stats::median(local_), stats::median(local_), stats::median(local_ / api)))
}, finally = stop_api(server))
