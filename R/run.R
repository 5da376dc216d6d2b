# Running the batch routine, in one call or in chunks under the user's
# future plan.

# Runs the batch routine. `inputs` is a list of vectors, each of length n
# or of length 1 (a value for every row), and `build` names the package's
# function build(inputs, m) that turns m rows of them into the routine's 17
# double columns (see fit_columns()); it runs where the chunk is computed,
# so conversions done there are spread over the workers. Up to
# chunk_size rows go to one call in this process; more rows are cut into
# chunks of chunk_size rows, computed in futures under the plan the user has
# set (one future per chunk, or a few tasks of many chunks on the workers
# of this machine: see run_local()), with progress counted in rows. Every
# row is computed on its own, so the chunks put together are identical to
# one call.
#
# build() may attach an attribute "notes" to its columns (a named numeric
# vector, such as counts of values it changed); the result carries them as
# the attribute "notes", a matrix of one row per chunk.
#
# The rules of the R layer are applied where the rows are computed (see
# calculate_rows(), and `messages` for restate_messages()).
run_native <- function(inputs, n, chunk_size, build = "fit_columns",
                       messages = character()) {
  if (n <= chunk_size) {
    res <- calculate_rows(inputs, n, build, messages)
    res$status_message <- attr(res, "messages")[res$status_message]
    attr(res, "messages") <- NULL
    attr(res, "notes") <- rbind(attr(res, "notes"))
    return(res)
  }
  out <- chunked_result(n)
  progress <- progressr::progressor(steps = n)  # counted in rows
  if (inherits(future::plan("next"), c("multisession", "multicore"))) {
    run_local(inputs, n, chunk_size, build, messages, out, progress)
    return(out$value())
  }
  chunks <- split_rows(1, n, chunk_size)
  starts <- chunks$first
  ends <- chunks$last
  # Chunks computed in this process leave their garbage here, beside the
  # result, and R would collect it only once it has grown in proportion to
  # all that memory: collected after each chunk, the peak of 10^7 rows fell
  # from 1.88 to 1.40 GB (inputs and result 1.16 GB), at no cost in time
  # that could be measured.
  here <- inherits(future::plan("next"), "uniprocess")
  run_chunks(
    length(starts),
    launch = function(k) {
      future_call("calculate_chunk", chunk_inputs(inputs, starts[k]:ends[k]), build,
                  messages)
    },
    collect = function(k, part) {
      out$store(starts[k]:ends[k], part)
      progress(amount = ends[k] - starts[k] + 1)
      if (here) gc(full = FALSE)
    }
  )
  out$value()
}

# The chunks on workers of this machine (multisession, multicore). R's
# sockets and pipes carry megabytes slowly (about 50 MB/s here, against more
# than 1 GB/s through a file), a worker waits while its chunk arrives, and
# every future has a cost of its own (a forked worker copies every page
# either process then writes to; a multisession future can wait 40 ms on
# the socket). So the rows go out in a few tasks, each a run of consecutive
# rows that the worker computes in chunks, one at a time, and everything
# else travels through files in this session's temporary folder:
# - a forked worker finds the inputs in the memory it shares with this
#   process (see forked_inputs); for other workers the input columns are
#   written to files, each task's rows before it starts, and the worker
#   reads the rows of one chunk at a time. Only file names and the inputs
#   of length 1 travel with a future.
# - the result is a file per column, which the workers fill in place, chunk
#   by chunk (see result_files()); this process reads the files once all
#   tasks are done, straight into the result's columns (each page of them
#   touched once: a copy from a vector read per task touched three).
run_local <- function(inputs, n, chunk_size, build, messages, out, progress) {
  dir <- tempfile("tarnu-chunks-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  forked <- inherits(future::plan("next"), "multicore")
  task <- list(dir = dir, files = character(), chunk_size = chunk_size,
               results = result_files(dir), messages = messages)
  if (forked) {
    task$key <- basename(dir)
    forked_inputs[[task$key]] <- inputs
    on.exit(rm(list = task$key, envir = forked_inputs), add = TRUE)
    inputs <- list()
  } else {
    # numbers (and logicals) travel as doubles: the columns are built from
    # doubles in any case
    on_disk <- vapply(inputs, function(x) {
      (is.numeric(x) || is.logical(x)) && length(x) == n
    }, NA)
    task$files <- names(inputs)[on_disk]
    to_write <- lapply(inputs[on_disk], as.double)
    file.create(file.path(dir, task$files))
    inputs[on_disk] <- list(NA_real_)  # read from the files on the worker
  }
  # The input files are written task by task, each task's rows just before
  # it starts, and the rows of the later tasks while the first ones run
  # (written all at once beforehand, with writeBin(), 10^7 rows kept the
  # workers waiting 2.4 s).
  written <- 0
  write_inputs <- function(last) {
    if (forked || last <= written) return(invisible())
    for (name in task$files) {
      .Call(tarnu_write_values, to_write[[name]], written, last - written,
            file.path(dir, name), written)
    }
    written <<- last
  }
  file.create(task$results)
  # Tasks of equal numbers of rows: one per forked worker, all forked at the
  # start (every later fork would make this process copy the pages it
  # writes to once more); two per other worker, so that a worker that
  # finishes early takes more.
  workers <- future::nbrOfWorkers()
  count <- min(ceiling(n / chunk_size), workers * if (forked) 1 else 2)
  bounds <- round(seq(0, n, length.out = count + 1))
  run_chunks(
    count,
    launch = function(t) {
      task$first <- bounds[t] + 1
      task$last <- bounds[t + 1]
      task$inputs <- chunk_inputs(inputs, task$first:task$last)
      write_inputs(task$last)
      f <- future_call("calculate_task", task, build)
      if (t == min(count, workers)) write_inputs(n)
      f
    },
    collect = function(t, done) {
      for (j in seq_along(done$first)) {
        notes <- if (!is.null(done$notes)) done$notes[j, , drop = FALSE]
        out$expect(done$first[j], done$last[j], done$messages[[j]], notes)
      }
      progress(amount = bounds[t + 1] - bounds[t])
    }
  )
  out$fill(read_result_files(task$results, n))
}

# The inputs of the calls of run_local() in progress under a multicore plan,
# by key: a forked worker reads them from the memory it shares with this
# process, so that they are neither copied nor sent.
forked_inputs <- new.env(parent = emptyenv())

# The result columns of integers; the others are doubles.
integer_results <- c("status", "status_message")

# The files of the result columns of run_local() in the folder `dir`, named
# by column. Each holds one value per row, as written by writeBin(): the
# status and the numeric results as they are, the status message as the
# index of the row's message among the distinct messages of its chunk.
result_files <- function(dir) {
  stats::setNames(file.path(dir, paste0("result-", result_columns)), result_columns)
}

# The result columns of n rows from the files of result_files(), read
# into new columns at once.
read_result_files <- function(paths, n) {
  columns <- .Call(tarnu_read_columns, unname(paths[result_columns]),
                   result_columns %in% integer_results, as.double(n))
  stats::setNames(columns, result_columns)
}

# The rows of a task of run_local(), on the worker, in chunks of at most
# chunk_size rows, their results written in place to the result files.
# Returns the first and last row of each chunk with its distinct messages
# and, as rows of a matrix, the notes of its columns (see run_native()).
calculate_task <- function(task, build) {
  # a forked worker ends with its task: its freed memory serves the next
  # chunk (see src/binding/columns.cpp)
  if (!is.null(task$key)) .Call(tarnu_keep_freed_memory)
  chunks <- split_rows(task$first, task$last, task$chunk_size)
  chunks$messages <- vector("list", length(chunks$first))
  for (j in seq_along(chunks$first)) {
    rows <- chunks$first[j]:chunks$last[j]
    chunk <- if (is.null(task$key)) {
      chunk_inputs(task$inputs, rows - task$first + 1)
    } else {
      chunk_inputs(forked_inputs[[task$key]], rows)
    }
    for (name in task$files) {
      chunk[[name]] <- read_doubles(file.path(task$dir, name), rows)
    }
    res <- calculate_rows(chunk, length(rows), build, task$messages)
    chunks$notes <- rbind(chunks$notes, attr(res, "notes"))
    chunks$messages[[j]] <- attr(res, "messages")
    for (name in result_columns) write_result_rows(res[[name]], task$results[[name]], rows[1])
    # A chunk leaves some 30 MB of garbage. Collected now, its memory serves
    # the next chunk; left to R's collector, which in a worker forked from a
    # large session runs late, every chunk takes fresh memory, and a forked
    # process pays a page fault for every page of it (measured here: a third
    # to two thirds fewer faults per task).
    rm(res)
    gc(full = FALSE)
  }
  chunks
}

# Writes the values x (doubles or integers) to the file `path` as the
# elements from `first` on.
write_result_rows <- function(x, path, first) {
  .Call(tarnu_write_values, x, 0, length(x), path, first - 1)
}

# Rows first to last in blocks of at most size rows: the first and the last
# row of each block.
split_rows <- function(first, last, size) {
  starts <- if (last >= first) seq(first, last, by = size) else numeric()
  list(first = starts, last = c(starts[-1] - 1, last)[seq_along(starts)])
}

# Elements `rows` (consecutive) of the doubles in the file `path`.
read_doubles <- function(path, rows) {
  con <- file(path, "rb")
  on.exit(close(con))
  seek(con, (rows[1] - 1) * 8)
  readBin(con, "double", n = length(rows))
}

# Evaluates k = 1..count futures made by launch(k), with no more in flight
# than the plan has workers (all of them at once on a plan without a limit,
# such as a batch scheduler), and hands each value to collect(k, value) as
# soon as it is ready. Only the chunks in flight exist at any time, so the
# memory needed beyond the input and the result is a few chunks.
#
# Asking whether a future is resolved costs this process CPU time (one to
# two milliseconds), taken from the workers on a machine with few cores, and
# for a forked worker waits about 10 ms for the answer; so the pause between
# two rounds of asking grows from 5 to 50 ms while no future is ready, and
# once every future is launched this process asks no more: it waits for
# their values in turn, which costs it nothing.
run_chunks <- function(count, launch, collect) {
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
      while (length(pending) > 0) {
        collect(ids[1], future::value(pending[[1]]))
        pending <- pending[-1]
        ids <- ids[-1]
      }
      break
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

# A future that evaluates the package's function `name` on the arguments
# `...`. Only the name and the arguments travel to the worker, which keeps a
# future small: a multisession future of a few kilobytes to some tens of
# kilobytes takes about 45 ms to reach its worker here (smaller and larger
# ones a few), and a function of the package is some kilobytes.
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

# Evaluates one chunk (on a worker, possibly) with calculate_rows(), and
# packs its result for the way back, which costs about as much as the
# computation when sent as it is: the rows' status and message as one
# index into the chunk's distinct outcomes, and the five results as single-precision numbers, which they
# are (the model computes in single precision and the routine widens its
# results exactly), so the packing loses nothing. The only values that do
# not survive it are NA, which come back as NaN and are restored by
# unpack_values(): every other result is finite.
calculate_chunk <- function(chunk, build, messages = character()) {
  res <- calculate_rows(chunk, max(lengths(chunk)), build, messages)
  index <- res$status_message
  status <- res$status[match(seq_along(attr(res, "messages")), index)]
  stopifnot(identical(status[index], res$status))  # one status per message
  list(status = status, messages = attr(res, "messages"), index = index,
       values = lapply(res[output_columns], writeBin, raw(), size = 4),
       notes = attr(res, "notes"))
}

# The m rows of `chunk` under the rules of the R layer: build() makes the
# routine's columns, implausible rows are failed (see fail_implausible(),
# judged by the columns' air temperature in °C), and each row's status
# message becomes an index into the chunk's distinct messages, restated by
# `messages` (see restate_messages()). Those messages are the result's
# attribute "messages", the columns' notes its attribute "notes".
calculate_rows <- function(chunk, m, build, messages) {
  columns <- package_function(build)(chunk, m)
  res <- .Call(tarnu_calculate, columns)
  res <- fail_implausible(res, columns$air_temperature_c)
  distinct <- unique(res$status_message)
  res$status_message <- match(res$status_message, distinct)
  attr(res, "messages") <- restate_messages(distinct, messages)
  attr(res, "notes") <- attr(columns, "notes")
  res
}

# A result column of m rows from its packed values.
unpack_values <- function(values, m) {
  v <- readBin(values, "double", n = m, size = 4)
  if (anyNA(v)) v[is.nan(v)] <- NA_real_
  v
}

# The routine's columns for n rows: columns of length 1 recycled to n (the
# routine takes columns of one length).
fit_columns <- function(columns, n) {
  lapply(columns, recycle, n = n)
}

# The result of n rows, filled chunk by chunk in place: store(rows, part)
# copies the packed result of calculate_chunk() for those rows; value()
# returns the list that one call of the routine would have returned. Alternatively, all columns
# arrive at once: expect(first, last, messages, notes) records the messages
# and notes of rows first to last, and fill(columns) takes the columns of
# all rows, each row's status message an index into the messages of its
# expect().
#
# The columns are made when the first chunk is stored.
chunked_result <- function(n) {
  columns <- NULL
  prepare <- function() {
    if (!is.null(columns)) return(invisible())
    columns <<- lapply(result_columns, function(name) {
      if (name %in% integer_results) integer(n) else double(n)
    })
    names(columns) <<- result_columns
  }
  messages <- character()
  notes <- NULL
  # the message index of a part, mapped to the result's messages
  record <- function(part_messages, part_notes) {
    notes <<- rbind(notes, part_notes)
    messages <<- union(messages, part_messages)
    match(part_messages, messages)
  }
  remaps <- list()  # for fill(): rows whose index does not map to itself
  list(
    store = function(rows, part) {
      prepare()
      map <- record(part$messages, part$notes)
      columns$status_message[rows] <<- map[part$index]
      columns$status[rows] <<- part$status[part$index]
      for (name in output_columns) {
        columns[[name]][rows] <<- unpack_values(part$values[[name]], length(rows))
      }
    },
    expect = function(first, last, part_messages, part_notes) {
      map <- record(part_messages, part_notes)
      if (!identical(map, seq_along(map))) {
        remaps[[length(remaps) + 1L]] <<- list(rows = first:last, map = map)
      }
    },
    fill = function(all) {
      for (r in remaps) all$status_message[r$rows] <- r$map[all$status_message[r$rows]]
      columns <<- all
    },
    value = function() {
      prepare()
      columns$status_message <- messages[columns$status_message]
      attr(columns, "notes") <- notes
      columns
    }
  )
}
