# Two builds of the HTTP API side by side: a server of serve_api() from
# each of two libraries (BENCH_LIB_A, BENCH_LIB_B) on 127.0.0.1 answers the
# CSV request of bench-api.R (BENCH_ROWS rows, default 10^5) in turn,
# BENCH_ROUNDS times (default 15), after two requests each to warm them
# up. Taking turns puts both under the same load of the machine, which
# moves a single run of bench-api.R by a fifth. Prints the medians of the
# server's CPU seconds (from /proc) and of the wall-clock seconds per
# request, and checks that both answers are the same bytes.
# Run from the package root:
#   BENCH_LIB_A=/tmp/lib-old BENCH_LIB_B=/tmp/lib-new R_LIBS=/tmp/lib-new \
#     Rscript bench/bench-api-ab.R
suppressPackageStartupMessages(library(tarnu))
source("tests/testthat/helper-api.R")
libs <- c(A = Sys.getenv("BENCH_LIB_A"), B = Sys.getenv("BENCH_LIB_B"))
stopifnot(all(nzchar(libs)), all(dir.exists(libs)))
n <- as.numeric(Sys.getenv("BENCH_ROWS", "1e5"))
rounds <- as.integer(Sys.getenv("BENCH_ROUNDS", "15"))

source("bench/api-request.R")

# start_api() passes this session's library paths to the server: the
# library under test first, then those without the package.
others <- .libPaths()[!dir.exists(file.path(.libPaths(), "tarnu"))]
servers <- list()
tryCatch({
  for (k in names(libs)) {
    .libPaths(c(libs[[k]], others))
    servers[[k]] <- start_api(max_body_mb = 50)
  }
  for (s in servers) for (warm in 1:2) csv_request_to(s)
  cpu <- wall <- matrix(NA_real_, rounds, 2, dimnames = list(NULL, names(libs)))
  answers <- list()
  for (r in seq_len(rounds)) for (k in names(libs)) {
    before <- cpu_of(servers[[k]]$pid)
    wall[r, k] <- system.time(a <- csv_request_to(servers[[k]]))[["elapsed"]]
    cpu[r, k] <- cpu_of(servers[[k]]$pid) - before
    stopifnot(a$status == 200L)
    answers[[k]] <- a$text
  }
  stopifnot(identical(answers$A, answers$B))
  cat(sprintf("%s-row CSV request, %d rounds in turn: server CPU A %.3f s, B %.3f s; wall A %.3f s, B %.3f s\n",
              format(n, big.mark = " ", scientific = FALSE), rounds,
              stats::median(cpu[, "A"]), stats::median(cpu[, "B"]),
              stats::median(wall[, "A"]), stats::median(wall[, "B"])))
}, finally = for (s in servers) stop_api(s))
