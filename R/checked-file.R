# Checked files: the working files the package writes and reads back (the
# runner's input and result columns, see R/run.R; the checkpoint's finished
# blocks, see R/raster-files.R). Every one starts with one header:
#   8 bytes   "TARNUCHK"
#   4 doubles the format's version, the bytes of the identity, the number
#             of part checksums and the bytes of the content after the
#             header
#   the identity, ASCII, padded with zeros to a multiple of 8 bytes: what
#             the file holds and for which run ("result column status of
#             run 1234, rows 1 to 300")
#   k doubles the checksums of the content's parts, where the writer knows
#             them when it writes the header (the runner's chunks, written
#             by other processes, have theirs handed back instead)
# all in the machine's byte order. The header is a whole number of doubles,
# so that the doubles and integers of the content sit at whole elements.
#
# A file is written whole under "<path>.tmp", every write checked, and
# renamed to `path` once it has its size (write_checked()); a file is used
# only once its header, its size and its values' checksums are those
# expected (open_checked(), read_checked_values()).

checked_magic <- charToRaw("TARNUCHK")
checked_version <- 1
checked_fixed_bytes <- 8 + 4 * 8

# The header of a checked file: `identity` (a string), the checksums `sums`
# of its parts and the bytes of its content.
checked_header <- function(identity, content, sums = numeric()) {
  id <- charToRaw(identity)
  c(checked_magic,
    writeBin(c(checked_version, length(id), length(sums), content), raw()),
    id, raw(padding_bytes(length(id))), writeBin(as.double(sums), raw()))
}

# The zeros that pad `bytes` to a multiple of 8.
padding_bytes <- function(bytes) (8 - bytes %% 8) %% 8

# The bytes of the content that a header (raw, as checked_header() makes
# it) announces.
checked_content_bytes <- function(header) {
  readBin(header[checked_fixed_bytes - 7:0], "double", 1)
}

# Writes the checked file `path` with `header`: the header, then
# fill(tmp, start), which writes the content into the file `tmp` from its
# byte `start` on (see write_values()) and whose value is returned. The
# file is complete with its header and the content the header announces;
# with `filled = FALSE` it holds the header alone, for content that other
# processes write in place later (as the runner's result columns). Made
# readable by its owner alone with `private` (see with_private_umask()).
# Errors of class tarnu_error_io naming `path`, as write_whole() gives them.
write_checked <- function(path, header, fill = NULL, filled = !is.null(fill),
                          private = FALSE) {
  value <- NULL
  size <- length(header) + if (filled) checked_content_bytes(header) else 0
  write_whole(path, function(tmp) {
    write_new_file(tmp, header, private)
    if (!is.null(fill)) value <<- fill(tmp, length(header))
  }, size)
  value
}

# Makes the file `path` (replacing any) with `bytes` as its whole content;
# a failure, also when the file is closed (where a full disk may show), is
# an error with the system's reason.
write_new_file <- function(path, bytes, private = FALSE) {
  open <- function() file(path, "wb")
  con <- if (private) with_private_umask(open()) else open()
  closed <- FALSE
  on.exit(if (!closed) close(con))
  writeBin(bytes, con)
  closed <- TRUE
  close(con)
}

# Writes `count` values of x from its element `from` on into the file
# `path` from its byte `at` on (see tarnu_write_values, which takes
# elements), and returns their checksum. A failure (a full disk, a folder
# removed) is an error of class tarnu_error_io naming the file, with the
# system's reason.
write_values <- function(x, from, count, path, at) {
  size <- if (is.double(x)) 8 else 4
  tryCatch(.Call(tarnu_write_values, x, from, count, path, at / size),
           error = function(e) {
             abort(conditionMessage(e), class = "tarnu_error_io", file = path,
                   reason = conditionMessage(e))
           })
}

# Writes the file `path` through write(tmp), to "<path>.tmp" first, and
# renames it to `path` once it has `size` bytes (at least, unless `exact`).
# Errors of class tarnu_error_io naming `path`, with the system's reason (a
# full disk said as such, see write_reason()); the ".tmp" file removed.
write_whole <- function(path, write, size, exact = TRUE) {
  tmp <- paste0(path, ".tmp")
  done <- FALSE
  on.exit(if (!done) unlink(tmp))
  # the system's words come as warnings, before the error they lead to (a
  # file that cannot be opened)
  said <- character()
  failed <- FALSE
  withCallingHandlers(tryCatch(write(tmp), error = function(e) {
    said <<- c(said, conditionMessage(e))
    failed <<- TRUE
  }), warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  found <- file.size(tmp)
  if (failed || is.na(found) || found < size || (exact && found != size)) {
    reason <- if (length(said)) system_reason(said) else
      sprintf("%s bytes were written of %.0f", if (is.na(found)) "no" else format(found), size)
    abort_io("Cannot write", path, write_reason(dirname(path), reason))
  }
  renamed <- with_reason(file.rename(tmp, path))
  if (!isTRUE(renamed$value)) abort_io("Cannot write", path, renamed$reason)
  done <- TRUE
  invisible(path)
}

# Checks the checked file `path`: its header must be that of `identity`
# with `parts` part checksums and `content` bytes of content (any number of
# bytes where `content` is NA), and the file exactly that long. Else
# bad(reason). Returns list(start, content, sums): the byte where the
# content starts, its bytes and the part checksums the header holds.
open_checked <- function(path, identity, parts, content = NA, bad) {
  found <- file.size(path)
  id <- charToRaw(identity)
  start <- checked_fixed_bytes + length(id) + padding_bytes(length(id)) + 8 * parts
  if (is.na(found) || found < start) {
    bad(sprintf("it has %s bytes, too few for its header", if (is.na(found)) "no" else found))
  }
  head <- readBin(path, "raw", start)
  if (!identical(head[1:8], checked_magic)) {
    bad(if (identical(head[1:8], charToRaw("TARNUBLK"))) {
      "it is a block of an older version of tarnu"
    } else {
      "it is not a working file of tarnu"
    })
  }
  sums <- readBin(utils::tail(head, 8 * parts), "double", parts)
  stated <- checked_content_bytes(head)
  expected <- checked_header(identity, if (is.na(content)) stated else content, sums)
  if (!identical(head, expected)) bad("its header is not that of this run's file")
  size <- start + stated
  if (!isTRUE(found == size)) bad(sprintf("it has %.0f bytes where %.0f were expected", found, size))
  list(start = start, content = stated, sums = sums)
}

# The `count` values of type `type` ("double", or "integer" for integers and
# logicals) of the checked file `path` from its element `at` (counted from
# 0) of the content on, `opened` as open_checked() gives it, if they have
# the checksum `sum` that write_values() gave; else bad(reason).
read_checked_values <- function(path, opened, type, at, count, sum, bad) {
  size <- if (type == "double") 8 else 4
  con <- file(path, "rb")
  on.exit(close(con))
  seek(con, opened$start + at * size)
  x <- readBin(con, if (type == "double") "double" else "integer", n = count, size = size)
  if (!values_match(x, 0, count, sum)) {
    bad(sprintf("its values %.0f to %.0f are not those written", at + 1, at + count))
  }
  x
}

# Whether x has `count` values from its element `at` on (counted from 0),
# with the checksum `sum` that write_values() gave.
values_match <- function(x, at, count, sum) {
  length(x) >= at + count && isTRUE(.Call(tarnu_checksum, x, at, count) == sum)
}

# The checksum of bytes (a raw vector), as of their values as integers.
raw_checksum <- function(bytes) .Call(tarnu_checksum, as.integer(bytes), 0, length(bytes))
