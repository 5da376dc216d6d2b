# The output file of wbgt_raster(): checked before any computing, written
# whole or not at all, and runs that can be resumed.
#
# A run with `filename` keeps every block it finishes in a checkpoint folder
# next to the file, "<filename>.tarnu-partial" (checkpoint_folder()):
#   manifest          the run: its fingerprint, grid size, outputs and blocks
#                     (see write_manifest())
#   block-000001.bin  a finished block, a checked file a block (see
#                     R/checked-file.R), with checksums of the inputs it
#                     read (see write_block())
#   output.<ext>      the output file while it is assembled from the blocks
# Every file is written under its name with ".tmp" appended and renamed once
# complete and checked, so that a name without ".tmp" is a whole file.
# Once every block is there, the output file is assembled from the blocks,
# closed, and moved to `filename` (a rename within the folder's file system,
# atomic), and the folder is removed. A run that stops keeps the folder
# with the blocks it finished, unless it finished none; a run with
# `resume = TRUE` checks them again (their inputs read again, see
# check_kept_inputs()) and computes the others.

checkpoint_version <- 2

checkpoint_folder <- function(filename) paste0(filename, ".tarnu-partial")

# Before any computing: the folder of `filename` must exist and be writable
# (the checkpoint folder made in it is the final proof; see
# open_checkpoint()).
check_target <- function(filename, call) {
  folder <- dirname(filename)
  if (!dir.exists(folder)) {
    abort_io("Cannot write", filename,
             sprintf("its folder \"%s\" does not exist", folder), call)
  }
  if (file.access(folder, 2) != 0) {
    abort_io("Cannot write", filename, sprintf(
      "its folder \"%s\" is not writable (permission denied or a read-only file system)",
      folder), call)
  }
}

# The fingerprint of a run, in three parts: its inputs (each file's path
# and variable, or the values of a variable held in memory), its arguments
# (grid, times, units and every setting of the computation) and the
# package's version. A checkpoint is only resumed by a run of the same
# fingerprint. The files' contents are not in it: each kept block holds the
# checksums of the values it read, compared on resume with the values read
# again (check_kept_inputs()), which costs a reading of the kept blocks'
# inputs where a checksum of the files would read them whole on every run.
run_fingerprint <- function(roles, settings) {
  inputs <- lapply(roles, function(v) lapply(seq_len(nrow(v$rows)), function(k) {
    origin <- v$rows$origin[k]
    if (is.na(origin)) return(raster_identity(v$rasters[[k]]))
    list(origin = origin, member = basename(v$rows$file[k]), name = v$rows$name[k])
  }))
  steps <- lapply(settings$sources, `[`, c("piece", "layer"))
  list(inputs = hash(inputs),
       arguments = hash(c(settings[names(settings) != "sources"], list(steps = steps))),
       package = as.character(utils::packageVersion("tarnu")))
}

# A SpatRaster given by the user: its files and layers, or a hash of its
# values when it is held in memory.
raster_identity <- function(r) {
  s <- terra::sources(r)
  files <- sub('^NETCDF:"(.*)":[^:]+$', "\\1", s)
  if (!all(nzchar(files) & file.exists(files))) return(hash(terra::values(r)))
  list(sources = s, files = normalizePath(files), layers = names(r))
}

# The checksum of a block's values of an input, as read (see raster_block()).
input_checksum <- function(x) .Call(tarnu_checksum, x, 0, length(x))

# The checksums of the inputs of grid rows `row` to `row + nrows - 1`, by
# role, read again as raster_block() reads them: the roles' files reopened
# from their `sources` (see role_source()), or the rasters of `roles` for
# values held in memory.
reread_inputs <- function(roles, sources, row, nrows, ncol) {
  vapply(stats::setNames(nm = names(sources)), function(role) {
    rasters <- if (is.null(sources[[role]]$pieces)) roles[[role]]$rasters
    input_checksum(role_values(rasters, sources[[role]], row, nrows, ncol))
  }, 0)
}

fingerprint_key <- function(fingerprint) hash(fingerprint)

# The checkpoint of a run to `filename`: the folder made (or, with
# `resume`, found and checked), with `run` (list of the fingerprint, the
# grid's columns and layers, the outputs, the blocks, a data frame of
# their first rows and row counts, and `variables`, the variables' names by
# role). The blocks of a checkpoint that is resumed are those of its
# manifest, whatever `block_rows` now gives; reread(row, nrows, roles)
# gives the checksums of the inputs of those rows read again (see
# check_kept_inputs()).
#
# Returns a list: `blocks`, `todo` (the blocks still to compute), put(b,
# values, notes, inputs) keeps a finished block with the checksums of its
# inputs, values(b) reads one back (checked),
# notes() the notes of every block, output_path(ext) the file to assemble
# the output in, remove() deletes the folder (once the output is in place)
# and leave() ends a run that stopped: the folder stays if it holds
# finished blocks (with a message that says so), else it is removed.
open_checkpoint <- function(filename, run, resume, reread, call) {
  folder <- checkpoint_folder(filename)
  manifest <- file.path(folder, "manifest")
  if (dir.exists(folder) || file.exists(folder)) {
    if (!resume) {
      abort(sprintf(paste0("\"%s\" holds the finished blocks of an unfinished run ",
                           "to \"%s\"; use `resume = TRUE` to finish that run, ",
                           "or delete the folder to start afresh."), folder, filename),
            call, argument = "resume")
    }
    old <- read_manifest(manifest, sum(run$blocks$nrows), call)
    if (is.null(old)) {
      write_manifest(manifest, run)
    } else {
      check_same_run(old, run, folder, call)
      run$blocks <- old$blocks
    }
  } else {
    made <- with_reason(dir.create(folder))
    if (!isTRUE(made$value)) abort_io("Cannot write", filename, made$reason, call)
    write_manifest(manifest, run)
  }
  unlink(list.files(folder, "(\\.tmp|^output\\..*)$", full.names = TRUE, all.files = TRUE))
  key <- fingerprint_key(run$fingerprint)
  count <- nrow(run$blocks)
  notes <- vector("list", count)
  done <- logical(count)
  path <- function(b) file.path(folder, sprintf("block-%06d.bin", b))
  layout <- function(b) {
    list(key = key, block = b, row = run$blocks$row[b], nrows = run$blocks$nrows[b],
         n = run$blocks$nrows[b] * run$ncol * run$layers, outputs = length(run$outputs))
  }
  for (b in which(file.exists(path(seq_len(count))))) {
    found <- tryCatch(read_block(path(b), layout(b)), tarnu_error_io = function(e) {
      warn(sprintf("%s It is computed again.", conditionMessage(e)), call,
           class = "tarnu_warning_checkpoint", file = e$file, reason = e$reason)
      unlink(path(b))
      NULL
    })
    if (!is.null(found)) {
      check_kept_inputs(found$inputs, reread(run$blocks$row[b], run$blocks$nrows[b],
                                             names(found$inputs)),
                        run$blocks[b, ], run$variables, folder, call)
      done[b] <- TRUE
      notes[b] <- list(found$notes)
    }
  }
  list(
    blocks = run$blocks, todo = which(!done),
    put = function(b, values, notes_b, inputs) {
      write_block(path(b), layout(b), values, list(notes = notes_b, inputs = inputs),
                  filename, call)
      done[b] <<- TRUE
      notes[b] <<- list(notes_b)
    },
    values = function(b) read_block(path(b), layout(b))$values,
    notes = function() notes,
    output_path = function(ext) file.path(folder, paste0("output.", ext)),
    remove = function() unlink(folder, recursive = TRUE),
    leave = function() {
      kept <- sum(file.exists(path(seq_len(count))))
      if (kept == 0) return(unlink(folder, recursive = TRUE))
      inform(sprintf(paste0("%s of %d of the run to \"%s\" %s kept in \"%s\"; ",
                            "call again with `resume = TRUE` to finish it."),
                     count_of(kept, "finished block"), count, filename,
                     ngettext(kept, "is", "are"), folder),
             class = "tarnu_message_checkpoint", folder = folder)
    }
  )
}

# The manifest of a checkpoint, a DCF file (see read.dcf()): readable, and
# enough to tell why a run does not match.
write_manifest <- function(path, run) {
  fields <- c(Format = sprintf("tarnu checkpoint %d", checkpoint_version),
              Inputs = run$fingerprint$inputs, Arguments = run$fingerprint$arguments,
              Package = run$fingerprint$package, Columns = run$ncol,
              Layers = run$layers, Outputs = paste(run$outputs, collapse = " "),
              Rows = paste(run$blocks$row, collapse = " "),
              Nrows = paste(run$blocks$nrows, collapse = " "))
  write_whole(path, function(tmp) {
    write.dcf(as.data.frame(as.list(fields)), tmp, width = Inf)
  }, sum(nchar(names(fields)) + nchar(fields, type = "bytes") + 3), exact = FALSE)
}

# The manifest at `path` as the `run` it was written for, or NULL if there
# is none (a run stopped before writing it). Its blocks must tile the grid
# of `nrow` rows (see check_tiling()). A manifest is plain ASCII text as
# write_manifest() writes it: any other byte (a damaged file) is an error
# before its fields are read, as is one that cannot be read at all.
read_manifest <- function(path, nrow, call) {
  if (!file.exists(path)) return(NULL)
  bad <- function(reason) abort_io("Cannot resume from", dirname(path), reason, call)
  bytes <- tryCatch(readBin(path, "raw", file.size(path)), error = function(e) e,
                    warning = function(w) w)
  if (inherits(bytes, "condition")) {
    bad(paste("its manifest cannot be read:", conditionMessage(bytes)))
  }
  text <- bytes == as.raw(0x0a) | (bytes >= as.raw(0x20) & bytes <= as.raw(0x7e))
  if (!all(text)) {
    bad(sprintf("its manifest is damaged (byte %.0f is not text)", which(!text)[1]))
  }
  con <- textConnection(rawToChar(bytes))
  on.exit(close(con))
  fields <- tryCatch(suppressWarnings(read.dcf(con)[1, ]), error = function(e) NULL)
  format <- sprintf("tarnu checkpoint %d", checkpoint_version)
  needed <- c("Format", "Inputs", "Arguments", "Package", "Columns", "Layers",
              "Outputs", "Rows", "Nrows")
  if (is.null(fields) || !all(needed %in% names(fields)) || anyNA(fields[needed]) ||
      fields[["Format"]] != format) {
    bad(sprintf("its manifest is not a manifest of a %s", format))
  }
  numbers <- function(x) suppressWarnings(as.numeric(strsplit(x, " ", fixed = TRUE)[[1]]))
  counts <- lapply(fields[c("Columns", "Layers", "Rows", "Nrows")], numbers)
  whole <- vapply(counts, function(x) length(x) > 0 && all(is.finite(x) & x >= 1 & x == round(x)), NA)
  whole[c("Columns", "Layers")] <- whole[c("Columns", "Layers")] &
    lengths(counts[c("Columns", "Layers")]) == 1
  if (!all(whole)) {
    bad(sprintf("its manifest's %s: not whole numbers of at least 1 (one for Columns and Layers)",
                paste(names(counts)[!whole], collapse = ", ")))
  }
  blocks <- check_tiling(counts$Rows, counts$Nrows, nrow, bad)
  list(fingerprint = list(inputs = fields[["Inputs"]], arguments = fields[["Arguments"]],
                          package = fields[["Package"]]),
       ncol = counts$Columns, layers = counts$Layers,
       outputs = strsplit(fields[["Outputs"]], " ", fixed = TRUE)[[1]],
       blocks = blocks)
}

# The blocks of first rows `row` and row counts `nrows`, a data frame, if
# they tile a grid of `nrow` rows: rows 1 to `nrow`, each once, in order.
# Else bad(reason).
check_tiling <- function(row, nrows, nrow, bad) {
  if (length(row) != length(nrows)) {
    bad(sprintf("its manifest has %d first rows of blocks and %d row counts",
                length(row), length(nrows)))
  }
  starts <- cumsum(c(1, nrows))
  wrong <- which(row != starts[-length(starts)])
  end <- starts[length(starts)] - 1
  if (length(wrong) || end != nrow) {
    bad(sprintf("its manifest's blocks do not cover the grid's rows 1 to %.0f, each once and in order (%s)",
                nrow, if (length(wrong)) {
                  sprintf("block %d starts at row %.0f, not %.0f", wrong[1], row[wrong[1]],
                          starts[wrong[1]])
                } else {
                  sprintf("they end at row %.0f", end)
                }))
  }
  data.frame(row = row, nrows = nrows)
}

# A checkpoint is resumed only by the run it was made for.
check_same_run <- function(old, run, folder, call) {
  differ <- c(
    "other input files (paths or variables) or other values of variables held in memory" =
      !identical(old$fingerprint$inputs, run$fingerprint$inputs),
    "other arguments" = !identical(old$fingerprint$arguments, run$fingerprint$arguments) ||
      !identical(old$outputs, run$outputs) || old$ncol != run$ncol ||
      old$layers != run$layers,
    "another version of tarnu" = !identical(old$fingerprint$package, run$fingerprint$package))
  if (any(differ)) {
    abort(sprintf(paste0("Cannot resume from \"%s\": it was made by a run with %s ",
                         "(tarnu %s); delete the folder to start afresh."),
                  folder, paste(names(differ)[differ], collapse = " and "),
                  old$fingerprint$package),
          call, argument = "resume")
  }
}

# A kept block is resumed only if its inputs are still those it was
# computed from: `kept`, the checksums of the values it read by role (see
# raster_block()), must equal `now`, those of the same rows read again.
# Else an error naming the variables that changed and the block's rows
# (`block`, its row of the checkpoint's blocks).
check_kept_inputs <- function(kept, now, block, variables, folder, call) {
  changed <- names(kept)[is.na(now[names(kept)]) | now[names(kept)] != kept]
  if (!length(changed)) return(invisible())
  abort(sprintf(paste0("Cannot resume from \"%s\": the values of %s in grid rows %.0f to ",
                       "%.0f are not those its run read (an input file changed since); ",
                       "delete the folder to start afresh."),
                folder, paste0("`", variables[changed], "`", collapse = ", "), block$row,
                block$row + block$nrows - 1),
        call, argument = "resume")
}

# A block file is a checked file (see checked_header()) whose identity names
# the block, its grid rows and its values and the run (by the hash of its
# fingerprint), with the checksum of each output's values and of the notes
# as its parts; its content is each output's values as doubles (the status
# too, exactly), then the block's notes with the checksums of the inputs it
# read (a list of `notes` and `inputs`) as serialize() writes them.
block_identity <- function(layout) {
  sprintf("block %d of run %s: grid rows %.0f to %.0f, %d outputs of %.0f values",
          layout$block, layout$key, layout$row, layout$row + layout$nrows - 1,
          layout$outputs, layout$n)
}

write_block <- function(path, layout, values, notes, filename, call) {
  values <- lapply(values, as.double)
  if (length(values) != layout$outputs || any(lengths(values) != layout$n)) {
    abort(sprintf("Block %d has not %.0f values of each of %d outputs.", layout$block,
                  layout$n, layout$outputs), call, class = "tarnu_error_internal")
  }
  notes <- serialize(notes, NULL, version = 2)
  sums <- vapply(values, function(x) .Call(tarnu_checksum, x, 0, length(x)), 0)
  header <- checked_header(block_identity(layout), 8 * layout$n * layout$outputs + length(notes),
                           c(sums, raw_checksum(notes)))
  tryCatch(write_checked(path, header, function(tmp, start) {
    for (k in seq_along(values)) {
      write_values(values[[k]], 0, layout$n, tmp, start + 8 * (k - 1) * layout$n)
    }
    con <- file(tmp, "ab")
    on.exit(close(con))
    writeBin(notes, con)
  }), tarnu_error_io = function(e) {
    abort_io("Cannot keep a finished block of", filename, e$reason, call)
  })
}

# The values and notes of a block file, checked (see write_block()):
# errors of class tarnu_error_io naming the file and what is wrong.
read_block <- function(path, layout) {
  bad <- function(reason) abort_io("The checkpoint block", path, reason)
  opened <- open_checked(path, block_identity(layout), layout$outputs + 1, NA, bad)
  notes_bytes <- opened$content - 8 * layout$n * layout$outputs
  if (notes_bytes < 0) bad("it is too short for its values")
  values <- lapply(seq_len(layout$outputs), function(k) {
    read_checked_values(path, opened, "double", (k - 1) * layout$n, layout$n, opened$sums[k],
                        function(reason) bad(sprintf("the values of output %d are not those written", k)))
  })
  con <- file(path, "rb")
  on.exit(close(con))
  seek(con, opened$start + 8 * layout$n * layout$outputs)
  notes <- readBin(con, "raw", notes_bytes)
  if (!isTRUE(raw_checksum(notes) == opened$sums[layout$outputs + 1])) {
    bad("its notes are not those written")
  }
  notes <- tryCatch(unserialize(notes), error = function(e) NULL)
  if (!is.list(notes) || !is.numeric(notes$inputs) || is.null(names(notes$inputs))) {
    bad("its notes cannot be read")
  }
  list(values = values, notes = notes$notes, inputs = notes$inputs)
}

# Moves the file `from` (with its sidecars "<from>.aux.json" and the like,
# the metadata terra writes beside a GeoTIFF) to `to`. With `overwrite`, a
# rename, which replaces `to` at once; the sidecars go first, the file last,
# and sidecars of the old file that the new one lacks are removed. Without,
# `to` must not exist at that very moment: the file is linked to `to` (a
# link fails if `to` exists, at once, where a check and a rename leave a
# moment between them) and `from` removed; on a file system without links,
# a check and a rename. Errors of class tarnu_error_io naming `to`.
commit_file <- function(from, to, overwrite, call) {
  pattern <- paste0("^", gsub("([.])", "\\\\\\1", basename(from)), "(\\..+)$")
  suffixes <- sub(pattern, "\\1", list.files(dirname(from), pattern, all.files = TRUE))
  move <- function(a, b) {
    moved <- with_reason(file.rename(a, b))
    if (!isTRUE(moved$value)) abort_io("Cannot write", to, moved$reason, call)
  }
  if (!overwrite) {
    linked <- with_reason(file.link(from, to))
    if (!isTRUE(linked$value)) {
      if (file.exists(to)) {
        abort_io("Cannot write", to, paste0(
          "it was made by another program while the grid was computed; ",
          "use `overwrite = TRUE` to replace it"), call)
      }
      move(from, to)
    } else {
      unlink(from)
    }
  }
  stale <- setdiff(c(".aux.xml", ".aux.json"), suffixes)
  for (s in suffixes) move(paste0(from, s), paste0(to, s))
  if (overwrite) move(from, to)
  unlink(paste0(to, stale))
}

# One run at a time writes a file: a run to `filename` holds its lock,
# "<filename>.tarnu-lock", from before it touches anything under that name
# until it ends, whatever way. The lock is a DCF file of the run's process
# id (Pid), host (Host), start (Since), the process's start time where the
# system gives it (Started, to tell a process that took a dead one's id)
# and a token of its own (Token). It is written whole under another name
# and linked to its own, which fails if the lock exists, at once.
lock_path <- function(filename) paste0(filename, ".tarnu-lock")

# Takes the lock of `filename`: an error of class tarnu_error_locked naming
# the live run that holds it, or a run on another host; the lock of a dead
# process of this host is taken over. Returns a list: held() is the lock
# still this run's? release() removes it if it is (for on.exit()).
take_lock <- function(filename, call) {
  lock <- lock_path(filename)
  me <- lock_owner()
  mine <- paste0(lock, ".", me[["Host"]], ".", me[["Pid"]])
  fields <- paste0(names(me), ": ", me, collapse = "\n")
  write_whole(mine, function(tmp) writeLines(fields, tmp), nchar(fields, type = "bytes") + 1)
  on.exit(unlink(mine))
  for (attempt in 1:3) {
    linked <- with_reason(file.link(mine, lock))
    if (isTRUE(linked$value)) break
    if (!file.exists(lock)) {
      # a file system without links: checked for, then renamed
      moved <- with_reason(file.rename(mine, lock))
      if (isTRUE(moved$value)) break
      abort_io("Cannot write", filename, sprintf("its lock \"%s\" cannot be made: %s",
                                                 lock, moved$reason), call)
    }
    holder <- read_lock(lock)
    if (is.null(holder)) {
      if (file.exists(lock)) abort_locked(filename, lock, NULL, call)
    } else if (lock_state(holder) == "dead") {
      take_over(lock, holder)
    } else {
      abort_locked(filename, lock, holder, call)
    }
  }
  held <- function() identical(read_lock(lock)[["Token"]], me[["Token"]])
  if (!held()) abort_io("Cannot write", filename, sprintf("its lock \"%s\" cannot be taken", lock), call)
  list(held = held, release = function() if (held()) unlink(lock))
}

# This process as the holder of a lock (see take_lock()).
lock_owner <- function() {
  pid <- Sys.getpid()
  c(Pid = pid, Host = this_host(),
    Since = format(Sys.time(), "%Y-%m-%d %H:%M:%S UTC", tz = "UTC"),
    Started = process_start(pid)[["start"]],
    Token = hash(list(pid, this_host(), as.numeric(Sys.time()), process_start(pid))))
}

this_host <- function() Sys.info()[["nodename"]]

# The start time of the process `pid` (clock ticks after the boot) and its
# state, from /proc/<pid>/stat; NA where the system has no /proc, and
# "gone" for a process that is not there.
process_start <- function(pid) {
  if (!dir.exists("/proc/self")) return(c(start = NA, state = NA))
  stat <- tryCatch(suppressWarnings(readLines(file.path("/proc", pid, "stat"), n = 1)),
                   error = function(e) NULL)
  if (!length(stat)) return(c(start = NA, state = "gone"))
  # the fields after the command's name, which is in parentheses: the state
  # is field 3, the start time field 22
  fields <- strsplit(sub("^.*\\) ", "", stat), " ", fixed = TRUE)[[1]]
  c(start = fields[20], state = fields[1])
}

# The fields of the lock file `lock`, or NULL if it cannot be read or is
# not a lock of tarnu.
read_lock <- function(lock) {
  fields <- tryCatch(suppressWarnings(read.dcf(lock)[1, ]), error = function(e) NULL)
  needed <- c("Pid", "Host", "Since", "Started", "Token")
  if (is.null(fields) || !all(needed %in% names(fields)) ||
      !grepl("^[0-9]+$", fields[["Pid"]])) {
    return(NULL)
  }
  fields
}

# The run holding a lock (fields as read_lock() gives them) is "alive",
# "dead" (a process of this host that has ended, or a process that took
# its id since) or "elsewhere" (on another host, where it cannot be
# checked).
lock_state <- function(holder) {
  if (holder[["Host"]] != this_host()) return("elsewhere")
  pid <- as.integer(holder[["Pid"]])
  found <- process_start(pid)
  alive <- if (is.na(found[["state"]])) {
    isTRUE(tools::pskill(pid, 0))
  } else {
    !found[["state"]] %in% c("gone", "Z", "X") &&
      (holder[["Started"]] == "NA" || identical(found[["start"]], holder[["Started"]]))
  }
  if (alive) "alive" else "dead"
}

# Removes the lock of a dead run, `holder` as read: moved aside first, and
# put back if what was moved is not that lock (a run that took it over
# meanwhile).
take_over <- function(lock, holder) {
  aside <- paste0(lock, ".", this_host(), ".", Sys.getpid(), ".stale")
  if (!isTRUE(with_reason(file.rename(lock, aside))$value)) return(invisible())
  moved <- read_lock(aside)
  if (!identical(moved[["Token"]], holder[["Token"]])) with_reason(file.link(aside, lock))
  unlink(aside)
}

# The error of a run that finds the lock `lock` of `filename` held by
# `holder` (as read_lock() gives it, NULL for a lock that cannot be read).
abort_locked <- function(filename, lock, holder, call) {
  reason <- if (is.null(holder)) {
    sprintf(paste0("its lock \"%s\" cannot be read; if no run is writing the file, ",
                   "delete the lock"), lock)
  } else if (holder[["Host"]] != this_host()) {
    sprintf(paste0("process %s on host %s has held its lock \"%s\" since %s, and it ",
                   "cannot be checked from this host (%s); if that run has ended, ",
                   "delete the lock"),
            holder[["Pid"]], holder[["Host"]], lock, holder[["Since"]], this_host())
  } else {
    sprintf(paste0("another run is writing it, process %s on host %s since %s (its lock ",
                   "\"%s\"); wait for it to end, or write another file"),
            holder[["Pid"]], holder[["Host"]], holder[["Since"]], lock)
  }
  abort(sprintf("Cannot write \"%s\": %s.", filename, reason), call,
        class = c("tarnu_error_locked", "tarnu_error_io"), file = filename, reason = reason,
        lock = lock, pid = if (!is.null(holder)) as.integer(holder[["Pid"]]),
        host = holder[["Host"]], since = holder[["Since"]])
}
