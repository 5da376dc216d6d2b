# TEMPORARY stand-ins until the runner and sun branches are merged.
run_rows <- function(inputs, n, chunk_size, compute, spec = list()) {
  f <- package_function(compute)
  if (n <= chunk_size) {
    res <- f(inputs, n, spec)
    attr(res, "notes") <- list(attr(res, "notes"))
    return(res)
  }
  chunks <- split_rows(1, n, chunk_size)
  parts <- lapply(seq_along(chunks$first), function(k) {
    rows <- chunks$first[k]:chunks$last[k]
    f(chunk_inputs(inputs, rows), length(rows), spec)
  })
  out <- lapply(names(parts[[1]]), function(col) unlist(lapply(parts, `[[`, col)))
  names(out) <- names(parts[[1]])
  attr(out, "notes") <- lapply(parts, attr, "notes")
  out
}
