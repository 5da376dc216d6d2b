# Running the batch routine, in one call or in chunks under the user's
# future plan.

# Runs the batch routine. `inputs` is a list of vectors, each of length n
# or of length 1 (a value for every row), and build(inputs, m) turns m rows
# of them into the routine's 17 double columns. Up to chunk_size rows go to
# one call in this process; more rows are cut into chunks of chunk_size rows
# that future.apply evaluates under the plan the user has set, with one
# progress step per chunk. Every row is computed on its own, so the chunks
# put together are identical to one call.
run_native <- function(inputs, n, chunk_size, build = expand_columns) {
  if (n <= chunk_size) {
    return(.Call(tarnu_calculate, build(inputs, n)))
  }
  starts <- seq(1, n, by = chunk_size)
  ends <- pmin(starts + chunk_size - 1, n)
  varying <- lengths(inputs) != 1L
  # Each chunk carries the slices of the varying inputs only; inputs of
  # length 1 stay single values, which keeps what goes to workers small.
  chunks <- lapply(seq_along(starts), function(k) {
    rows <- starts[k]:ends[k]
    chunk <- inputs
    chunk[varying] <- lapply(inputs[varying], function(col) col[rows])
    chunk
  })
  progress <- progressr::progressor(steps = length(chunks))
  parts <- future.apply::future_lapply(
    chunks, calculate_chunk, build = build, progress = progress,
    future.packages = "tarnu"
  )
  combine_results(parts)
}

# Evaluates one chunk (on a worker, possibly). The status messages travel
# back as the distinct messages and one integer per row, which is much
# cheaper to send than a string per row.
calculate_chunk <- function(chunk, build, progress) {
  m <- max(lengths(chunk))
  res <- .Call(tarnu_calculate, build(chunk, m))
  messages <- unique(res$status_message)
  res$status_message <- list(messages = messages,
                             index = match(res$status_message, messages))
  progress()
  res
}

expand_columns <- function(columns, n) {
  lapply(columns, function(col) if (length(col) == n) col else rep_len(col, n))
}

# Puts the results of calculate_chunk() together, as one call returns them.
combine_results <- function(parts) {
  out <- lapply(seq_along(result_columns), function(k) {
    if (result_columns[k] == "status_message") {
      return(unlist(lapply(parts, function(part) {
        part$status_message$messages[part$status_message$index]
      }), use.names = FALSE))
    }
    unlist(lapply(parts, .subset2, k), use.names = FALSE)
  })
  names(out) <- result_columns
  out
}
