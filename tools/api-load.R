# The HTTP API under load, on 127.0.0.1 only: a server of serve_api() in a
# process of its own, `requests` requests of a few random observations
# through `clients` parallel connections, every answer compared with
# wbgt() in this session; then `bodies` random and truncated JSON and CSV
# bodies, none of which may give a 5xx or go unanswered. Prints the
# figures; exits with status 1 on a failure, a mismatch or a 5xx.
#
#   R_LIBS=<library> Rscript tools/api-load.R [requests] [clients] [bodies]
#
# (a shorter run of the same is part of tests/testthat/test-api.R)
args <- as.integer(commandArgs(trailingOnly = TRUE))
requests <- if (length(args) >= 1) args[1] else 2000L
clients <- if (length(args) >= 2) args[2] else 8L
bodies <- if (length(args) >= 3) args[3] else 5000L
suppressMessages(library(tarnu))
source("tests/testthat/helper-api.R")
set.seed(20261217)
server <- start_api(token = "load-run-token")
result <- tryCatch({
  load <- api_load_run(server, requests, clients, rows = 5, token = "load-run-token")
  cat(sprintf("load run: %d requests of 5 rows, %d parallel clients, %d failures, %d mismatches, %.1f s\n",
              load$requests, load$clients, load$failures, load$mismatches, load$seconds))
  fuzz <- api_fuzz_run(server, bodies, token = "load-run-token")
  cat(sprintf("fuzz run: %d bodies, %d answers of 5xx, %d without an answer; statuses:\n",
              bodies, fuzz$server_errors, fuzz$no_answer))
  print(fuzz$statuses)
  alive <- api_request(server, "/v1/health", method = "GET")$status == 200L
  cat("server alive after both runs:", alive, "\n")
  load$failures == 0 && load$mismatches == 0 && fuzz$server_errors == 0 &&
    fuzz$no_answer == 0 && alive
}, finally = stop_api(server))
quit(status = if (isTRUE(result)) 0 else 1)
