# A server of serve_api() in a background R process on a free loopback
# port, and requests to it with the curl package. Also sourced by
# tools/api-load.R and bench/bench-api.R.

# Starts serve_api(...) in an Rscript of its own with the library paths of
# this session; waits until /v1/health answers (at most `wait` seconds).
# Returns list(url, pid, log); stop it with stop_api().
start_api <- function(..., wait = 60) {
  port <- httpuv::randomPort(min = 20000, max = 60000, host = "127.0.0.1")
  dir <- tempfile("api-")
  dir.create(dir)
  pid_file <- file.path(dir, "pid")
  log <- file.path(dir, "log")
  args <- list(...)
  code <- sprintf(paste0(".libPaths(%s); writeLines(as.character(Sys.getpid()), %s); ",
                         "do.call(tarnu::serve_api, c(list(port = %d), %s))"),
                  deparse1(.libPaths()), deparse1(pid_file), port, deparse1(args))
  system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
          stdout = log, stderr = log, wait = FALSE)
  server <- list(url = sprintf("http://127.0.0.1:%d", port), pid = NA_integer_, log = log)
  deadline <- Sys.time() + wait
  repeat {
    if (is.na(server$pid) && file.exists(pid_file)) {
      server$pid <- as.integer(readLines(pid_file, warn = FALSE))[1]
    }
    up <- !is.na(server$pid) &&
      identical(tryCatch(api_request(server, "/v1/health", method = "GET")$status,
                         error = function(e) NA), 200L)
    if (up) return(server)
    if (Sys.time() > deadline) {
      stop_api(server)
      stop("the API server did not start: ", paste(readLines(log, warn = FALSE), collapse = "\n"))
    }
    Sys.sleep(0.2)
  }
}

# Stops the server started by start_api(), by its process id.
stop_api <- function(server) {
  if (!is.na(server$pid)) tools::pskill(server$pid, tools::SIGTERM)
  invisible()
}

# A curl handle for a request: the body (text or raw), its type, the
# headers; list(status, type, text, headers (lower case)) once fetched.
api_handle <- function(body = NULL, type = "application/json", accept = NULL,
                       token = NULL, method = "POST", origin = NULL) {
  h <- curl::new_handle()
  headers <- list()
  if (!is.null(origin)) headers$Origin <- origin
  if (!is.null(body)) {
    curl::handle_setopt(h, copypostfields = if (is.raw(body)) body else charToRaw(enc2utf8(body)),
                        customrequest = method)
    headers[["Content-Type"]] <- type
  } else if (method != "GET") {
    curl::handle_setopt(h, customrequest = method)
  }
  if (!is.null(accept)) headers$Accept <- accept
  if (!is.null(token)) headers$Authorization <- paste("Bearer", token)
  if (length(headers)) do.call(curl::handle_setheaders, c(list(h), headers))
  h
}

api_answer <- function(r) {
  list(status = as.integer(r$status_code), type = r$type,
       text = rawToChar(r$content), headers = curl::parse_headers_list(r$headers))
}

api_request <- function(server, path, ...) {
  api_answer(curl::curl_fetch_memory(paste0(server$url, path), handle = api_handle(...)))
}

# Many requests at once through `clients` parallel connections: `requests`
# is a list of lists (path and the arguments of api_handle()); returns the
# answers in the same order.
api_parallel <- function(server, requests, clients) {
  pool <- curl::new_pool(total_con = clients, host_con = clients, multiplex = FALSE)
  answers <- vector("list", length(requests))
  for (i in seq_along(requests)) {
    local({
      j <- i
      req <- requests[[j]]
      curl::curl_fetch_multi(paste0(server$url, req$path), pool = pool,
                             handle = do.call(api_handle, req[names(req) != "path"]),
                             done = function(r) answers[[j]] <<- api_answer(r),
                             fail = function(msg) answers[[j]] <<- list(status = NA_integer_,
                                                                        text = msg))
    })
  }
  curl::multi_run(pool = pool)
  answers
}

# `n` random observations as wbgt()'s arguments (full-precision doubles,
# some rows failing), and the same as a JSON body of columns.
random_rows <- function(n) {
  list(time = as.POSIXct("2024-07-15 12:00", tz = "UTC") + round(stats::runif(n, 0, 86400 * 30)),
       latitude = stats::runif(n, -60, 60), longitude = stats::runif(n, -180, 180),
       solar = ifelse(stats::runif(n) < 0.1, NA, stats::runif(n, 0, 900)),
       air_temperature = stats::runif(n, -10, 45), relative_humidity = stats::runif(n, 5, 100),
       wind_speed = stats::runif(n, 0, 15), pressure = stats::runif(n, 850, 1030),
       wind_height = 10, averaging_minutes = 60)
}

# wbgt()'s arguments as JSON, numbers with 17 significant digits (which
# read back to the same doubles), times in UTC: an object of columns and
# single values; an array of row objects ("rows"); or an object with
# `rows` and the single values beside them ("fields").
exact_json <- function(args, form = c("columns", "rows", "fields")) {
  form <- match.arg(form)
  args$time <- format(args$time, "%Y-%m-%dT%H:%M:%SZ", tz = "UTC")
  cells <- lapply(args, function(x) {
    if (is.numeric(x)) ifelse(is.na(x), "null", sprintf("%.17g", x)) else paste0("\"", x, "\"")
  })
  members <- function(cells) paste0("\"", names(cells), "\":", cells, collapse = ",")
  single <- lengths(args) == 1
  if (form == "columns") {
    cells[!single] <- lapply(cells[!single], function(x) paste0("[", paste(x, collapse = ","), "]"))
    return(paste0("{", members(cells), "}"))
  }
  n <- max(lengths(args))
  in_rows <- if (form == "rows") cells else cells[!single]
  rows <- vapply(seq_len(n), function(i) {
    paste0("{", members(lapply(in_rows, function(x) x[min(i, length(x))])), "}")
  }, "")
  rows <- paste0("[", paste(rows, collapse = ","), "]")
  if (form == "rows") rows else paste0("{\"rows\":", rows, ",", members(cells[single]), "}")
}

# Text cells as the nearest doubles ("" missing), by the JSON reader, which
# rounds correctly where R's own reader may not.
exact_numbers <- function(x) {
  as.double(jsonlite::parse_json(paste0("[", paste(ifelse(x == "", "null", x), collapse = ","), "]"),
                                 simplifyVector = TRUE))
}

# The rows of a JSON answer as a data frame, numbers as the doubles they
# read as.
answer_rows <- function(answer) {
  jsonlite::fromJSON(answer$text, simplifyVector = TRUE)$rows
}

# Does the answer hold exactly wbgt()'s result on `args`: the same columns
# and, for every numeric column, the same doubles?
same_as_wbgt <- function(rows, expected) {
  expected <- as.data.frame(expected)
  expected$time <- format(expected$time, "%Y-%m-%dT%H:%M:%SZ", tz = "UTC")
  if (!identical(names(rows), names(expected))) return(FALSE)
  all(vapply(names(expected), function(k) {
    if (is.numeric(expected[[k]])) {
      identical(as.double(rows[[k]]), as.double(expected[[k]]))
    } else {
      identical(as.character(rows[[k]]), as.character(expected[[k]]))
    }
  }, NA))
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# The load run: `requests` requests of `rows` random observations each,
# through `clients` parallel connections, every answer compared with
# wbgt() in this session. list(requests, clients, failures (no answer or
# not 200), mismatches (an answer other than wbgt()'s), seconds).
api_load_run <- function(server, requests, clients, rows, token = NULL) {
  inputs <- lapply(seq_len(requests), function(i) random_rows(rows))
  calls <- lapply(inputs, function(args) {
    list(path = "/v1/wbgt", body = exact_json(args), token = token)
  })
  seconds <- system.time(answers <- api_parallel(server, calls, clients))[["elapsed"]]
  ok <- vapply(answers, function(a) identical(a$status, 200L), NA)
  same <- vapply(seq_along(answers), function(i) {
    ok[i] && same_as_wbgt(answer_rows(answers[[i]]),
                          suppressWarnings(do.call(tarnu::wbgt, inputs[[i]])))
  }, NA)
  list(requests = requests, clients = clients, failures = sum(!ok),
       mismatches = sum(ok & !same), seconds = seconds,
       first_mismatch = if (any(ok & !same)) list(input = inputs[[which(ok & !same)[1]]],
                                                  answer = answers[[which(ok & !same)[1]]]))
}

# The body parser's fuzz run: `bodies` bodies made from valid JSON and CSV
# by truncating them, changing, inserting and deleting bytes, or made of
# random bytes, sent as JSON or CSV. list(statuses (a table),
# server_errors (5xx), no_answer).
api_fuzz_run <- function(server, bodies, token = NULL, clients = 4) {
  args <- random_rows(3)
  csv <- paste0("time,latitude,longitude,solar,air_temperature,relative_humidity,",
                "wind_speed,wind_height,averaging_minutes\n",
                "2024-07-15T15:00-05:00,36.1,-79.95,800,33,55,3,10,60\n",
                "2024-07-15T16:00-05:00,36.1,-79.95,,33,55,3,10,60\n")
  seeds <- lapply(c(exact_json(args), csv,
                    '[{"time":"2024-07-15T15:00Z","latitude":1e999,"solar":"NaN"}]',
                    paste0(strrep("[", 3000), strrep("]", 3000))), charToRaw)
  tokens <- charToRaw('{}[]",:0123456789.eE+-nulltruefalse\\\n\r ')
  mutate <- function(x) {
    switch(sample(5, 1),
           x[seq_len(sample(length(x), 1) - 1)],                       # truncated
           { i <- sample(length(x), min(length(x), sample(8, 1)))
             x[i] <- as.raw(sample(0:255, length(i), TRUE)); x },      # bytes changed
           { i <- sample(length(x), 1)
             c(x[seq_len(i)], sample(tokens, sample(20, 1), TRUE),
               x[-seq_len(i)]) },                                      # JSON tokens inserted
           x[-sample(length(x), min(length(x) - 1, sample(10, 1)))],   # bytes deleted
           as.raw(sample(0:255, sample(200, 1), TRUE)))                # random bytes
  }
  calls <- lapply(seq_len(bodies), function(i) {
    list(path = "/v1/wbgt", body = mutate(seeds[[sample(length(seeds), 1)]]), token = token,
         type = sample(c("application/json", "text/csv"), 1))
  })
  answers <- api_parallel(server, calls, clients)
  status <- vapply(answers, function(a) a$status, 0L)
  list(statuses = table(status, useNA = "ifany"), server_errors = sum(status >= 500, na.rm = TRUE),
       no_answer = sum(is.na(status)))
}
