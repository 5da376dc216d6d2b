# Running a computation over rows: in one call, or in tasks under the
# user's future plan.
#
# A task is a run of consecutive rows, computed chunk by chunk by
# run_task() wherever the plan puts it; each chunk's columns go to the one
# result store of the call (see result_store()). The plan decides only where
# the tasks run (see run_site()):
# - "here": in this process (sequential plans, and local plans of one
#   worker or without forks), where a future would only wrap the call: the
#   chunks in turn, without futures (run_here()), their inputs and values
#   handed over in memory.
# - "fork": forked workers (multicore), one task per worker, all started at
#   once (every later fork would make this process copy the pages it writes
#   to once more); they read the inputs from the memory they share with this
#   process (see forked_inputs) and write their results to the store's files.
# - "files": other workers of this machine (multisession), two tasks per
#   worker so that one that finishes early takes more; the input columns
#   are written to files of each task's rows (see task_files()), just before
#   it starts or, for the later tasks, while the first ones run, and the
#   workers read them chunk by chunk and write their results to the store's
#   files.
# Every file is a checked file (see R/checked-file.R), renamed into place
# once written (the result files with their header alone, then filled in
# place by the tasks), and checked for its header, its size and its
# values' checksums before its values are used.
# - "remote": any other plan (such as a batch scheduler), whose workers may
#   share no folder with this process; one chunk a task, its inputs
#   travelling with the future and its values coming back with the future's
#   value.
# Every row is computed on its own, so the result is identical whatever the
# plan and the chunk size.

# Runs `compute` over n rows. `inputs` is a named list of atomic vectors
# (double, integer or logical), each of length n or 1 (a value for every
# row). `compute` names the package's function compute(chunk, m, given),
# where `chunk` is `inputs` restricted to m consecutive rows (entries of
# length 1 stay so) and `given` is passed unchanged to every call; it returns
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
run_rows <- function(inputs, n, chunk_size, compute, given = list()) {
  check_run_inputs(inputs, n)
  if (n <= chunk_size) {
    res <- compute_chunk(compute, inputs, n, given)
    attr(res, "notes") <- list(attr(res, "notes"))
    return(res)
  }
  site <- run_site()
  if (site == "here") return(run_here(inputs, n, chunk_size, compute, given))
  dir <- NULL
  if (site %in% c("fork", "files")) {
    dir <- work_folder("chunks")
    private_folder(dir)
    on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  }
  store <- result_store(n, dir)
  bounds <- task_bounds(n, chunk_size, site)
  count <- length(bounds) - 1L
  template <- list(compute = compute, given = given, chunk_size = chunk_size,
                   store = store$target, parent = Sys.getpid(),
                   progress = progressr::progressor(steps = n))
  source <- task_source(inputs, site, dir, bounds, chunk_size)
  on.exit(source$close(), add = TRUE)
  notes <- vector("list", count)
  run_chunks(
    count,
    launch = function(t) {
      f <- future_call("run_task", c(template, source$open(t)))
      source$started(t)
      f
    },
    collect = function(t, done) {
      for (j in seq_along(done$first)) store$put(done$first[j], done$parts[[j]])
      notes[[t]] <<- done$notes
      source$done(t)
    }
  )
  res <- store$value()
  attr(res, "notes") <- do.call(c, notes)
  res
}

# run_rows() where the plan evaluates its futures in this process: the
# chunks computed one after another, without a future each (which would
# run the same call here), each chunk's columns written into the result's
# in place (see compute_chunk()).
run_here <- function(inputs, n, chunk_size, compute, given) {
  store <- result_store(n)
  chunks <- split_rows(1, n, chunk_size)
  notes <- vector("list", length(chunks$first))
  progress <- progressr::progressor(steps = n)
  for (j in seq_along(chunks$first)) {
    rows <- chunks$first[j]:chunks$last[j]
    res <- compute_chunk(compute, chunk_inputs(inputs, rows), length(rows), given,
                         into = store$place(rows[1]))
    notes[j] <- list(attr(res, "notes"))
    progress(amount = length(rows))
    # the chunk's garbage collected now serves the next chunk (see run_task())
    rm(res)
    gc(full = FALSE)
  }
  res <- store$value()
  attr(res, "notes") <- notes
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
# chunk a task on remote workers; tasks of equal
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

# How the tasks get their inputs at `site`; task t holds the rows
# bounds[t] + 1 to bounds[t + 1]. open(t) returns what task t takes with it
# (its rows, its `inputs`, and the `key` of forked_inputs or the input
# `files` it reads instead); started(t) is told when it is launched and
# done(t) when its value has been collected; close() forgets the inputs
# once the call ends.
task_source <- function(inputs, site, dir, bounds, chunk_size) {
  rows_of <- function(t) list(first = bounds[t] + 1, last = bounds[t + 1])
  source <- list(
    open = function(t) {
      task <- rows_of(t)
      c(task, list(inputs = chunk_inputs(inputs, task$first:task$last)))
    },
    started = function(t) invisible(),
    done = function(t) invisible(),
    close = function() invisible()
  )
  if (site == "fork") {
    key <- basename(dir)
    forked_inputs[[key]] <- inputs
    source$open <- function(t) c(rows_of(t), list(inputs = list(), key = key))
    source$close <- function() rm(list = key, envir = forked_inputs)
  } else if (site == "files") {
    on_disk <- lengths(inputs) == bounds[length(bounds)]
    files <- task_files(inputs[on_disk], dir, bounds, chunk_size)
    inputs[on_disk] <- list(NA)  # read from the files on the worker
    # Each task's files are written before it starts; once the tasks that
    # the workers take first are launched, the later tasks' files, while
    # the first ones run.
    first_round <- min(future::nbrOfWorkers(), length(bounds) - 1)
    source$open <- function(t) c(rows_of(t), list(inputs = inputs, files = files$write(t)))
    source$started <- function(t) {
      if (t == first_round) for (later in seq_len(length(bounds) - 1)) files$write(later)
    }
    source$done <- files$remove
  }
  source
}

# The inputs of the calls of run_rows() in progress under a multicore plan,
# by key: a forked worker reads them from the memory it shares with this
# process, so that they are neither copied nor sent.
forked_inputs <- new.env(parent = emptyenv())

# The input files of the tasks in the folder `dir`: for task t and each
# column of `inputs`, a checked file of the task's rows (doubles, or
# integers for integer and logical columns; see runner_identity()).
# write(t) writes task t's files, once, and returns their description for
# the worker (see read_input_rows()), with the checksum of each chunk's
# values; remove(t) deletes them.
task_files <- function(inputs, dir, bounds, chunk_size) {
  force(inputs)
  run <- run_id(dir)
  written <- list()
  write <- function(t) {
    if (length(written) >= t && !is.null(written[[t]])) return(written[[t]])
    first <- bounds[t] + 1
    chunks <- split_rows(first, bounds[t + 1], chunk_size)
    rows <- bounds[t + 1] - bounds[t]
    files <- lapply(stats::setNames(seq_along(inputs), names(inputs)), function(k) {
      x <- inputs[[k]]
      path <- file.path(dir, sprintf("input-%d-%d", t, k))
      identity <- runner_identity("input", names(inputs)[k], run, first, rows)
      size <- value_bytes(x)
      sums <- write_checked(path, checked_header(identity, rows * size), function(tmp, start) {
        vapply(seq_along(chunks$first), function(j) {
          m <- chunks$last[j] - chunks$first[j] + 1
          write_values(x, chunks$first[j] - 1, m, tmp, start + (chunks$first[j] - first) * size)
        }, 0)
      }, private = TRUE)
      list(path = path, type = typeof(x), identity = identity, rows = rows, sums = sums)
    })
    written[[t]] <<- files
    files
  }
  remove <- function(t) {
    if (length(written) >= t && !is.null(written[[t]])) {
      unlink(vapply(written[[t]], `[[`, "", "path"))
    }
  }
  list(write = write, remove = remove)
}

# The values of chunk j (rows `rows`, counted from the task's first row) of
# an input file of task_files(), after the file's header and size and the
# chunk's checksum have been checked.
read_input_rows <- function(file, rows, j) {
  type <- if (file$type == "double") "double" else "integer"
  bad <- runner_file_error(file$path)
  opened <- open_checked(file$path, file$identity, 0, file$rows * if (type == "double") 8 else 4,
                         bad)
  x <- read_checked_values(file$path, opened, type, rows[1] - 1, length(rows), file$sums[j],
                           bad)
  if (file$type == "logical") as.logical(x) else x
}

# The identity of a file of the runner (see checked_header()): its `kind`
# ("input" or "result"), the name of its column, the run's id and the `rows`
# rows from `first` on whose values it holds.
runner_identity <- function(kind, name, run, first, rows) {
  sprintf("%s column %s of run %.0f, rows %.0f to %.0f", kind, name, run, first,
          first + rows - 1)
}

# The bytes of a value of the column x: 8 for doubles, 4 for integers and
# logicals (written as integers).
value_bytes <- function(x) if (is.double(x)) 8 else 4

# The error of a file of the runner at `path` found wrong, for `reason`:
# of class tarnu_error_io, naming the file.
runner_file_error <- function(path) {
  function(reason) abort_io("Cannot use the working file", path, reason)
}

# The id of the run whose files are in the folder `dir`, a name of
# tempfile(): a number from its last hexadecimal digits.
run_id <- function(dir) as.double(strtoi(substring(basename(dir), nchar(basename(dir)) - 6), 16L))

# The rows of one task, computed where the plan put it, chunk by chunk:
# each chunk's columns go to the store (see store_rows()) and advance the
# progress by its rows. Returns the first row of each chunk, its notes and
# the columns that travel back (NULL where written to the store's files).
run_task <- function(task) {
  # A forked worker ends with its task: the memory it frees may stay with it
  # for the next chunk (see src/binding/columns.cpp). Never in this process.
  # It ends with the session too, should the session be killed.
  if (!is.null(task$key) && Sys.getpid() != task$parent) {
    die_with_parent(task$parent)
    .Call(tarnu_keep_freed_memory)
  }
  chunks <- split_rows(task$first, task$last, task$chunk_size)
  done <- list(first = chunks$first, notes = vector("list", length(chunks$first)),
               parts = vector("list", length(chunks$first)))
  # Another worker of this machine (a multisession worker, a session of
  # its own) would notice that the session died only when it sends its
  # value: it stops at the next chunk instead.
  local_worker <- !is.null(task$store) && is.null(task$key) && Sys.getpid() != task$parent
  for (j in seq_along(chunks$first)) {
    if (local_worker && j > 1 && !process_alive(task$parent)) {
      abort(sprintf("The session (process %.0f) that started this task has ended.",
                    task$parent), class = "tarnu_error_internal")
    }
    rows <- chunks$first[j]:chunks$last[j]
    res <- compute_chunk(task$compute, task_chunk(task, rows, j), length(rows), task$given)
    done$notes[j] <- list(attr(res, "notes"))
    done$parts[j] <- list(store_rows(task$store, rows[1], res))
    task$progress(amount = length(rows))
    # A chunk leaves its garbage, many times the size of its result.
    # Collected now, its memory serves the next chunk; left to R's
    # collector, which runs late in a large session or in a worker forked
    # from one, every chunk would take fresh memory (and a forked worker
    # pays a page fault for every page of it).
    rm(res)
    gc(full = FALSE)
  }
  done
}

# The inputs of the task's rows `rows`, its chunk j.
task_chunk <- function(task, rows, j) {
  chunk <- if (is.null(task$key)) {
    chunk_inputs(task$inputs, rows - task$first + 1)
  } else {
    chunk_inputs(forked_inputs[[task$key]], rows)
  }
  for (name in names(task$files)) {
    chunk[[name]] <- read_input_rows(task$files[[name]], rows - task$first + 1, j)
  }
  chunk
}

# The package's function `compute` on m rows of inputs, its result checked
# for the columns of store_columns with their types and lengths. With
# `into` (a result store's columns and the chunk's first row in them, see
# result_store()), compute writes its columns there in place and returns
# an empty list (with its notes).
compute_chunk <- function(compute, chunk, m, given, into = NULL) {
  if (!is.null(into)) {
    res <- package_function(compute)(chunk, m, given, into)
    if (!(is.list(res) && length(res) == 0L)) {
      abort(sprintf("`%s()` must write its rows into the store.", compute),
            class = "tarnu_error_internal")
    }
    return(res)
  }
  res <- package_function(compute)(chunk, m, given)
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
# their chunks, and where this process reads them. `target` is what a task
# takes along (see store_rows()); put(first, part) takes the part that a
# task's chunk of rows from `first` on hands back; value() returns the
# columns of all rows.
#
# With a folder `dir`, a checked file per column, made with its header
# alone, which the tasks fill in place and this process reads once every
# task is done, straight into the result's columns (each page of them
# touched once); a chunk hands back the number of its rows and the
# checksums of the values it wrote, and the files are checked for their
# header, their size and every chunk's values. The target is the files'
# paths by column, with the byte where each file's values start as the
# attribute "starts". Without a folder, the columns of each chunk travel
# back with its task's value and are copied into the result's columns,
# which are made without values and filled in place: every row must be
# put before value(), and none after.
result_store <- function(n, dir = NULL) {
  if (!is.null(dir)) {
    paths <- result_files(dir)
    integer <- store_columns %in% store_integers
    identities <- runner_identity("result", store_columns, run_id(dir), 1, n)
    headers <- lapply(seq_along(paths), function(k) {
      checked_header(identities[k], n * if (integer[k]) 4 else 8)
    })
    for (k in seq_along(paths)) write_checked(paths[[k]], headers[[k]], private = TRUE)
    target <- structure(paths, starts = stats::setNames(lengths(headers), store_columns))
    chunks <- list()
    return(list(
      target = target,
      put = function(first, part) chunks[[length(chunks) + 1L]] <<- c(first = first, part),
      value = function() read_result_files(paths, identities, n, do.call(rbind, chunks))
    ))
  }
  columns <- stats::setNames(.Call(tarnu_new_columns, store_columns %in% store_integers, n),
                             store_columns)
  list(
    target = NULL,
    put = function(first, part) {
      # in place: the columns are this store's alone until value()
      .Call(tarnu_put_rows, columns, first, unname(part[store_columns]))
      invisible()
    },
    # where a chunk from row `first` on writes its columns in place itself
    place = function(first) list(columns = columns, first = first),
    value = function() columns
  )
}

# On the task's side: the columns `res` of the rows from `first` on written
# to the store's files (returning the number of rows and the checksum of
# each column's values), or returned (without attributes) to travel back.
store_rows <- function(target, first, res) {
  if (is.null(target)) return(res[store_columns])
  starts <- attr(target, "starts")
  sums <- vapply(store_columns, function(name) {
    x <- res[[name]]
    write_values(x, 0, length(x), target[[name]], starts[[name]] + (first - 1) * value_bytes(x))
  }, 0)
  c(rows = length(res[[1]]), sums)
}

# The files of the result columns in the folder `dir`, named by column.
result_files <- function(dir) {
  stats::setNames(file.path(dir, paste0("result-", store_columns)), store_columns)
}

# The n rows of the result columns from the files of result_files()
# (`identities`, their identities by column), read into new columns at
# once, once each file is checked for its header and size, and `chunks` (a
# matrix of the chunks' first row, number of rows and checksum of each
# column) for rows 1 to n, each once, and the values of each.
read_result_files <- function(paths, identities, n, chunks) {
  integer <- store_columns %in% store_integers
  opened <- lapply(seq_along(paths), function(k) {
    open_checked(paths[[k]], identities[k], 0, n * if (integer[k]) 4 else 8,
                 runner_file_error(paths[[k]]))
  })
  chunks <- chunks[order(chunks[, "first"]), , drop = FALSE]
  starts <- unname(chunks[, "first"])
  ends <- starts + unname(chunks[, "rows"]) - 1
  if (any(starts != c(1, ends[-length(ends)] + 1)) || ends[length(ends)] != n) {
    abort(sprintf("The result files in '%s' do not hold every row once.",
                  dirname(paths[[1]])), class = "tarnu_error_io")
  }
  columns <- lapply(seq_along(paths), function(k) {
    .Call(tarnu_read_columns, paths[[k]], integer[k], n, opened[[k]]$start)[[1]]
  })
  names(columns) <- store_columns
  for (name in store_columns) {
    for (j in seq_len(nrow(chunks))) {
      first <- chunks[j, "first"]
      if (!values_match(columns[[name]], first - 1, ends[j] - first + 1, chunks[j, name])) {
        runner_file_error(paths[[name]])(sprintf("its rows %.0f to %.0f are not the values written there",
                                                 first, ends[j]))
      }
    }
  }
  columns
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
# so far, such as progress, and costs this process CPU time, taken from the
# workers on a machine with few cores. So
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
# future small (a function of the package is some kilobytes, and a
# multisession future waits on its socket the longer, the larger it is).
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

# The folder of the working files of runs on this machine's workers: the
# option `tarnu.work_dir`, or the session's temporary folder.
work_dir <- function() getOption("tarnu.work_dir", tempdir())

# The path of a new work folder of this process under work_dir(), for
# files of the kind `kind` ("chunks", "inputs"), not yet made (see
# private_folder()). Its name, "tarnu-<kind>-<host>-<pid>-<hex>", tells its
# owner to the next run in that folder: the folders that runs of this host
# left when they died are removed first (see sweep_work_folders()). Its
# last hexadecimal digits make the run's id (see run_id()).
work_folder <- function(kind) {
  root <- work_dir()
  sweep_work_folders(root)
  tempfile(sprintf("tarnu-%s-%s-%d-", kind, host_name(), Sys.getpid()), tmpdir = root)
}

# This machine's name as work folders carry it: letters, digits and dots.
host_name <- function() gsub("[^A-Za-z0-9.]", "", Sys.info()[["nodename"]])

# The work folders of `root` (full paths) with their host and owner's
# process id, from their names (see work_folder()).
work_folders <- function(root) {
  pattern <- "^tarnu-(chunks|inputs)-([A-Za-z0-9.]*)-([0-9]+)-[0-9a-f]+$"
  names <- list.files(root, pattern = pattern)
  names <- names[dir.exists(file.path(root, names))]
  data.frame(path = file.path(root, names), host = sub(pattern, "\\2", names),
             pid = as.numeric(sub(pattern, "\\3", names)))
}

# Removes the work folders of `root` that runs of this host left behind
# when they died (killed, or a machine that stopped): those whose process
# no longer exists. The folders of live processes, and of other hosts that
# share the folder, are left alone; so is a folder whose process id was
# taken since by another process, until that one ends too.
sweep_work_folders <- function(root) {
  if (!dir.exists(root)) return(invisible())
  folders <- work_folders(root)
  mine <- folders$host == host_name() & folders$pid != Sys.getpid() &
    folders$pid >= 1 & folders$pid <= 4194304
  dead <- folders$path[mine][!vapply(folders$pid[mine], process_alive, NA)]
  unlink(dead, recursive = TRUE)
  invisible(dead)
}

# Whether the process `pid` of this machine exists.
process_alive <- function(pid) .Call(tarnu_process_alive, pid)

# Makes the folder `path` (and the folders above it that are missing),
# readable and writable by its owner alone (mode 700) before anything is
# written in it, wherever it is (a shared `tarnu.work_dir` too). A folder
# that cannot be made is an error of class tarnu_error_io with the
# system's reason.
private_folder <- function(path) {
  made <- with_private_umask(with_reason(dir.create(path, recursive = TRUE, mode = "0700")))
  if (!made$value || !dir.exists(path)) {
    abort_io("Cannot make the work folder", path,
             if (nzchar(made$reason)) made$reason else "unknown reason")
  }
  Sys.chmod(path, "0700", use_umask = FALSE)
  invisible(path)
}

# Called first in a process forked from the session whose process id is
# `parent`: the process ends when the session ends, even by kill -9 (on
# Linux, by a signal the kernel sends; see tarnu_die_with_parent), and at
# once if the session has already ended.
die_with_parent <- function(parent) invisible(.Call(tarnu_die_with_parent, parent))
