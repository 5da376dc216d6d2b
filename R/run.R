# Running the batch routine, in one call or in chunks under the user's
# future plan.

# Runs the batch routine. `inputs` is a list of vectors, each of length n
# or of length 1 (a value for every row), and build(inputs, m) turns m rows
# of them into the routine's 17 double columns; it runs where the chunk is
# computed, so conversions done there are spread over the workers. Up to
# chunk_size rows go to one call in this process; more rows are cut into
# chunks of chunk_size rows, each evaluated as a future under the plan the
# user has set, with one progress step per chunk. Every row is computed on
# its own, so the chunks put together are identical to one call.
run_native <- function(inputs, n, chunk_size, build = expand_columns) {
  if (n <= chunk_size) {
    return(.Call(tarnu_calculate, build(inputs, n)))
  }
  starts <- seq(1, n, by = chunk_size)
  ends <- pmin(starts + chunk_size - 1, n)
  out <- chunked_result(n)
  progress <- progressr::progressor(steps = length(starts))
  run_chunks(
    length(starts),
    launch = function(k) {
      future_call(calculate_chunk, chunk_inputs(inputs, starts[k]:ends[k]),
                  build)
    },
    collect = function(k, part) {
      out$store(starts[k]:ends[k], part)
      progress()
    }
  )
  out$value()
}

# Evaluates k = 1..count futures made by launch(k), with no more in flight
# than the plan has workers (all of them at once on a plan without a limit,
# such as a batch scheduler), and hands each value to collect(k, value) as
# soon as it is ready. Only the chunks in flight exist at any time, so the
# memory needed beyond the input and the result is a few chunks.
run_chunks <- function(count, launch, collect) {
  slots <- min(count, future::nbrOfWorkers())
  pending <- list()
  ids <- integer()
  next_k <- 1L
  while (next_k <= count || length(pending) > 0) {
    while (length(pending) < slots && next_k <= count) {
      pending[[length(pending) + 1L]] <- launch(next_k)
      ids <- c(ids, next_k)
      next_k <- next_k + 1L
    }
    done <- which(vapply(pending, future::resolved, logical(1)))
    if (length(done) == 0) {
      Sys.sleep(0.005)
      next
    }
    for (d in done) collect(ids[d], future::value(pending[[d]]))
    pending <- pending[-done]
    ids <- ids[-done]
  }
  invisible()
}

# A future that evaluates fun(...) with the package loaded. Only fun and the
# arguments travel to the worker.
future_call <- function(fun, ...) {
  args <- list(...)
  future::future(do.call(fun, args), globals = list(fun = fun, args = args),
                 packages = "tarnu", seed = NULL)
}

# The rows `rows` of the inputs; inputs of length 1 stay single values, which
# keeps what goes to a worker small.
chunk_inputs <- function(inputs, rows) {
  varying <- lengths(inputs) != 1L
  inputs[varying] <- lapply(inputs[varying], function(col) col[rows])
  inputs
}

# Evaluates one chunk (on a worker, possibly). The status messages travel
# back as the distinct messages and one integer per row, which is much
# cheaper to send than a string per row.
calculate_chunk <- function(chunk, build) {
  m <- max(lengths(chunk))
  res <- .Call(tarnu_calculate, build(chunk, m))
  messages <- unique(res$status_message)
  res$status_message <- list(messages = messages,
                             index = match(res$status_message, messages))
  res
}

expand_columns <- function(columns, n) {
  lapply(columns, function(col) if (length(col) == n) col else rep_len(col, n))
}

# The result of n rows, filled chunk by chunk in place: store(rows, part)
# copies the result of calculate_chunk() for those rows, value() returns the
# list that one call of the routine would have returned.
chunked_result <- function(n) {
  columns <- lapply(result_columns, function(name) {
    switch(name, status = , status_message = integer(n), double(n))
  })
  names(columns) <- result_columns
  messages <- character()
  list(
    store = function(rows, part) {
      messages <<- union(messages, part$status_message$messages)
      index <- match(part$status_message$messages, messages)
      columns$status_message[rows] <<- index[part$status_message$index]
      for (name in setdiff(result_columns, "status_message")) {
        columns[[name]][rows] <<- part[[name]]
      }
    },
    value = function() {
      columns$status_message <- messages[columns$status_message]
      columns
    }
  )
}
