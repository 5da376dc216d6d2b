# Running a computation over rows: in one call, or in tasks under the
# user's future plan.
#
# A task is a run of consecutive rows, computed chunk by chunk by
# run_task() wherever the plan puts it; each chunk's columns go to the one
# result store of the call (see result_store()). The plan decides only where
# the tasks run (see run_site()):
# - "here": in this process (sequential plans, and local plans of one
#   worker or without forks); one chunk a task, its inputs and its values
#   handed over in memory.
# - "fork": forked workers (multicore), one task per worker, all started at
#   once (every later fork would make this process copy the pages it writes
#   to once more); they read the inputs from the memory they share with this
#   process (see forked_inputs) and write their results to the store's files.
# - "files": other workers of this machine (multisession), two tasks per
#   worker so that one that finishes early takes more; the input columns
#   are written to files, each task's rows just before it starts and the
#   later tasks' rows while the first ones run, and the workers read them
#   chunk by chunk and write their results to the store's files.
# - "remote": any other plan (such as a batch scheduler), whose workers may
#   share no folder with this process; one chunk a task, its inputs
#   travelling with the future and its values coming back with the future's
#   value.
# Every row is computed on its own, so the result is identical whatever the
# plan and the chunk size.

# Runs `compute` over n rows. `inputs` is a named list of atomic vectors
# (double, integer or logical), each of length n or 1 (a value for every
# row). `compute` names the package's function compute(chunk, m, spec),
# where `chunk` is `inputs` restricted to m consecutive rows (entries of
# length 1 stay so) and `spec` is passed unchanged to every call; it returns
# a named list of the columns `store_columns`, each of length m ("status"
# and "cause" integers, the others doubles), and may attach to it an
# attribute "notes", any small R object about the chunk.
#
# Up to chunk_size rows are one call of compute in this process. More rows
# are cut into chunks of chunk_size rows (the last shorter), computed under
# the plan the user has set, with progress signalled after every chunk,
# counted in rows.
#
# Returns the list of the columns `store_columns` for all n rows, with the
# attribute "notes": the chunks' notes in the order of their rows, a list
# of one element per chunk.
run_rows <- function(inputs, n, chunk_size, compute, spec = list()) {
  check_run_inputs(inputs, n)
  if (n <= chunk_size) {
    res <- compute_chunk(compute, inputs, n, spec)
    attr(res, "notes") <- list(attr(res, "notes"))
    return(res)
  }
  site <- run_site()
  dir <- NULL
  if (site %in% c("fork", "files")) {
    dir <- tempfile("tarnu-chunks-")
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  }
  store <- result_store(n, dir)
  bounds <- task_bounds(n, chunk_size, site)
  count <- length(bounds) - 1L
  template <- list(compute = compute, spec = spec, chunk_size = chunk_size,
                   store = store$target, parent = Sys.getpid(),
                   progress = progressr::progressor(steps = n))
  source <- task_source(inputs, n, site, dir, count)
  on.exit(source$close(), add = TRUE)
  notes <- vector("list", count)
  run_chunks(
    count,
    launch = function(t) {
      f <- future_call("run_task", c(template, source$open(bounds[t] + 1, bounds[t + 1])))
      source$started()
      f
    },
    collect = function(t, done) {
      for (j in seq_along(done$first)) {
        if (!is.null(done$parts[[j]])) store$put(done$first[j], done$parts[[j]])
      }
      notes[[t]] <<- done$notes
    }
  )
  res <- store$value()
  attr(res, "notes") <- do.call(c, notes)
  res
}

# Inputs as run_rows() takes them: a named list of double, integer or
# logical vectors of length n or 1.
check_run_inputs <- function(inputs, n) {
  ok <- is.list(inputs) && !is.null(names(inputs)) &&
    all(vapply(inputs, function(x) {
      (is.double(x) || is.integer(x) || is.logical(x)) && length(x) %in% c(1, n)
    }, NA))
  if (!ok) {
    abort(sprintf(paste("`inputs` must be a named list of double, integer or",
                        "logical vectors of length %.0f or 1."), n),
          class = "tarnu_error_internal")
  }
  invisible(inputs)
}

# Where the tasks of the current plan run: "here", "fork", "files" or
# "remote" (see the top of this file). A local plan of one worker, or a
# multicore plan where forks are not allowed, evaluates its futures in this
# process.
run_site <- function() {
  plan <- future::plan("next")
  if (inherits(plan, "uniprocess")) return("here")
  local <- inherits(plan, c("multicore", "multisession"))
  if (local && future::nbrOfWorkers() == 1) return("here")
  if (inherits(plan, "multicore")) {
    return(if (future::supportsMulticore()) "fork" else "here")
  }
  if (local) "files" else "remote"
}

# The tasks' bounds: task t holds rows bounds[t] + 1 to bounds[t + 1]. One
# chunk a task in this process and on remote workers; tasks of equal
# numbers of rows otherwise, one per forked worker and two per other worker.
task_bounds <- function(n, chunk_size, site) {
  chunks <- ceiling(n / chunk_size)
  workers <- future::nbrOfWorkers()
  count <- switch(site, fork = min(chunks, workers),
                  files = min(chunks, 2 * workers), chunks)
  if (count == chunks) {
    return(c(0, pmin(seq_len(chunks) * chunk_size, n)))
  }
  round(seq(0, n, length.out = count + 1))
}

# How the tasks get their inputs at `site`. open(first, last) returns what a
# task of rows first to last takes with it (its `inputs`, and the `key` of
# forked_inputs or the input `files` it reads instead); started() is told
# when that task is launched; close() forgets the inputs once the call ends.
task_source <- function(inputs, n, site, dir, count) {
  source <- list(
    open = function(first, last) {
      list(first = first, last = last, inputs = chunk_inputs(inputs, first:last))
    },
    started = function() invisible(),
    close = function() invisible()
  )
  if (site == "fork") {
    key <- basename(dir)
    forked_inputs[[key]] <- inputs
    source$open <- function(first, last) {
      list(first = first, last = last, inputs = list(), key = key)
    }
    source$close <- function() rm(list = key, envir = forked_inputs)
  } else if (site == "files") {
    files <- input_files(inputs, n, dir)
    inputs[names(files$files)] <- list(NA)  # read from the files on the worker
    # Each task's rows are written before it starts; once the tasks that the
    # workers take first are launched, the rest of the rows, while they run.
    first_round <- min(future::nbrOfWorkers(), count)
    launched <- 0
    source$open <- function(first, last) {
      files$write(last)
      list(first = first, last = last, inputs = inputs, files = files$files)
    }
    source$started <- function() {
      launched <<- launched + 1
      if (launched == first_round) files$write(n)
    }
  }
  source
}

# The inputs of the calls of run_rows() in progress under a multicore plan,
# by key: a forked worker reads them from the memory it shares with this
# process, so that they are neither copied nor sent.
forked_inputs <- new.env(parent = emptyenv())

# The files of the input columns of length n (each a file of n values:
# doubles, or integers for integer and logical columns) in the folder `dir`.
# `files` describes them for the workers (see read_input_rows());
# write(last) writes the rows not yet written, up to row `last`.
input_files <- function(inputs, n, dir) {
  on_disk <- names(inputs)[lengths(inputs) == n]
  files <- lapply(stats::setNames(nm = on_disk), function(name) {
    list(path = file.path(dir, paste0("input-", name)), type = typeof(inputs[[name]]))
  })
  file.create(vapply(files, `[[`, "", "path"))
  written <- 0
  write <- function(last) {
    if (last <= written) return(invisible())
    for (name in on_disk) {
      .Call(tarnu_write_values, inputs[[name]], written, last - written,
            files[[name]]$path, written)
    }
    written <<- last
  }
  list(files = files, write = write)
}

# Elements `rows` (consecutive) of an input file of input_files().
read_input_rows <- function(file, rows) {
  con <- file(file$path, "rb")
  on.exit(close(con))
  double <- file$type == "double"
  size <- if (double) 8 else 4
  seek(con, (rows[1] - 1) * size)
  x <- readBin(con, if (double) "double" else "integer", n = length(rows), size = size)
  if (file$type == "logical") as.logical(x) else x
}

# The rows of one task, computed where the plan put it, chunk by chunk:
# each chunk's columns go to the store (see store_rows()) and advance the
# progress by its rows. Returns the first row of each chunk, its notes and
# the columns that travel back (NULL where written to the store's files).
run_task <- function(task) {
  # A forked worker ends with its task: the memory it frees may stay with it
  # for the next chunk (see src/binding/columns.cpp). Never in this process.
  if (!is.null(task$key) && Sys.getpid() != task$parent) .Call(tarnu_keep_freed_memory)
  chunks <- split_rows(task$first, task$last, task$chunk_size)
  done <- list(first = chunks$first, notes = vector("list", length(chunks$first)),
               parts = vector("list", length(chunks$first)))
  for (j in seq_along(chunks$first)) {
    rows <- chunks$first[j]:chunks$last[j]
    res <- compute_chunk(task$compute, task_chunk(task, rows), length(rows), task$spec)
    done$notes[j] <- list(attr(res, "notes"))
    done$parts[j] <- list(store_rows(task$store, rows[1], res))
    task$progress(amount = length(rows))
    # A chunk leaves its garbage (some 30 MB for 10^5 rows of wbgt()).
    # Collected now, its memory serves the next chunk; left to R's
    # collector, which runs late in a large session or in a worker forked
    # from one, every chunk would take fresh memory (and a forked worker
    # pays a page fault for every page of it).
    rm(res)
    gc(full = FALSE)
  }
  done
}

# The inputs of the task's rows `rows`.
task_chunk <- function(task, rows) {
  chunk <- if (is.null(task$key)) {
    chunk_inputs(task$inputs, rows - task$first + 1)
  } else {
    chunk_inputs(forked_inputs[[task$key]], rows)
  }
  for (name in names(task$files)) {
    chunk[[name]] <- read_input_rows(task$files[[name]], rows)
  }
  chunk
}

# The package's function `compute` on m rows of inputs, its result checked
# for the columns of store_columns with their types and lengths.
compute_chunk <- function(compute, chunk, m, spec) {
  res <- package_function(compute)(chunk, m, spec)
  types <- ifelse(store_columns %in% store_integers, "integer", "double")
  ok <- is.list(res) && identical(names(res), store_columns) &&
    identical(unname(vapply(res, typeof, "")), types) && all(lengths(res) == m)
  if (!ok) {
    abort(sprintf("`%s()` must return the columns %s of %.0f rows.", compute,
                  paste0("`", store_columns, "`", collapse = ", "), m),
          class = "tarnu_error_internal")
  }
  res
}

# The result of run_rows() for n rows: where the tasks write the columns of
# their chunks, and where this process reads them. With a folder `dir`, a
# file per column, which the tasks fill in place (see store_rows()) and this
# process reads once every task is done, straight into the result's columns
# (each page of them touched once). Without one, the columns of each chunk
# travel back with its task's value and put(first, columns) copies them
# into the result's columns from row `first` on. `target` is what a task
# takes along: the files, or NULL.
result_store <- function(n, dir = NULL) {
  if (!is.null(dir)) {
    paths <- result_files(dir)
    file.create(paths)
    return(list(target = paths,
                put = function(first, part) stop("the results are in files"),
                value = function() read_result_files(paths, n)))
  }
  columns <- lapply(stats::setNames(nm = store_columns), function(name) {
    if (name %in% store_integers) integer(n) else double(n)
  })
  list(
    target = NULL,
    put = function(first, part) {
      rows <- first - 1 + seq_along(part[[1]])
      for (name in store_columns) columns[[name]][rows] <<- part[[name]]
    },
    value = function() columns
  )
}

# On the task's side: the columns `res` of the rows from `first` on written
# to the store's files, or returned (without attributes) to travel back.
store_rows <- function(target, first, res) {
  if (is.null(target)) return(res[store_columns])
  for (name in store_columns) {
    .Call(tarnu_write_values, res[[name]], 0, length(res[[name]]), target[[name]],
          first - 1)
  }
  NULL
}

# The files of the result columns in the folder `dir`, named by column; each
# holds one value per row (integers or doubles).
result_files <- function(dir) {
  stats::setNames(file.path(dir, paste0("result-", store_columns)), store_columns)
}

# The result columns of n rows from the files of result_files(), read
# into new columns at once.
read_result_files <- function(paths, n) {
  columns <- .Call(tarnu_read_columns, unname(paths[store_columns]),
                   store_columns %in% store_integers, as.double(n))
  stats::setNames(columns, store_columns)
}

# Rows first to last in blocks of at most size rows: the first and the last
# row of each block.
split_rows <- function(first, last, size) {
  starts <- if (last >= first) seq(first, last, by = size) else numeric()
  list(first = starts, last = c(starts[-1] - 1, last)[seq_along(starts)])
}

# Evaluates k = 1..count futures made by launch(k), with no more in flight
# than the plan has workers (all of them at once on a plan without a limit,
# such as a batch scheduler), and hands each value to collect(k, value) as
# soon as it is ready. Only the futures in flight exist at any time.
#
# Asking whether a future is resolved relays the conditions it has signalled
# so far, such as progress, and costs this process CPU time (one to two
# milliseconds), taken from the workers on a machine with few cores. So
# while futures remain to be launched, the pause between two rounds of
# asking grows from 5 to 50 ms while none is ready; once all are launched,
# this process waits on the oldest one for up to wait_seconds at a time (a
# wait that ends as soon as it is resolved) and asks the others in between.
run_chunks <- function(count, launch, collect, wait_seconds = 0.25) {
  slots <- min(count, future::nbrOfWorkers())
  pending <- list()
  ids <- integer()
  next_k <- 1L
  pause <- 0.005
  while (next_k <= count || length(pending) > 0) {
    while (length(pending) < slots && next_k <= count) {
      pending[[length(pending) + 1L]] <- launch(next_k)
      ids <- c(ids, next_k)
      next_k <- next_k + 1L
    }
    if (next_k > count) {
      for (f in pending[-1]) future::resolved(f, timeout = 0)
      if (!wait_resolved(pending[[1]], wait_seconds)) next
      collect(ids[1], future::value(pending[[1]]))
      pending <- pending[-1]
      ids <- ids[-1]
      next
    }
    done <- which(vapply(pending, future::resolved, logical(1)))
    if (length(done) == 0) {
      Sys.sleep(pause)
      pause <- min(2 * pause, 0.05)
      next
    }
    pause <- 0.005
    for (d in done) collect(ids[d], future::value(pending[[d]]))
    pending <- pending[-done]
    ids <- ids[-done]
  }
  invisible()
}

# Whether the future f is resolved, waiting up to `seconds` for it: futures
# of local workers end the wait as soon as they are resolved; for others,
# which answer at once, the rest of the time is slept.
wait_resolved <- function(f, seconds) {
  start <- proc.time()[["elapsed"]]
  if (future::resolved(f, timeout = seconds)) return(TRUE)
  Sys.sleep(max(0, seconds - (proc.time()[["elapsed"]] - start)))
  FALSE
}

# A future that evaluates the package's function `name` on the arguments
# `...`. Only the name and the arguments travel to the worker, which keeps a
# future small (a function of the package is some kilobytes, and every
# multisession future waits some tens of milliseconds for its socket).
future_call <- function(name, ...) {
  args <- list(...)
  future::future(do.call(package_function(name), args),
                 globals = list(name = name, args = args,
                                package_function = package_function),
                 packages = "tarnu", seed = NULL)
}

# The package's function of that name.
package_function <- function(name) get(name, envir = asNamespace("tarnu"), mode = "function")

# The rows `rows` of the inputs; inputs of length 1 stay single values, which
# keeps what goes to a worker small.
chunk_inputs <- function(inputs, rows) {
  varying <- lengths(inputs) != 1L
  inputs[varying] <- lapply(inputs[varying], function(col) col[rows])
  inputs
}
