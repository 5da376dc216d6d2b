# Helpers of no domain: vectors, counts as text, the system's reasons and
# file modes of what the package writes, and hashes of R objects. Argument checks are in
# R/checks.R, conditions in R/conditions.R.

# x recycled to length n; x itself, not a copy, when it has that length.
recycle <- function(x, n) if (length(x) == n) x else rep_len(x, n)

# A count as text, without a scientific notation.
format_count <- function(x) format(x, scientific = FALSE, big.mark = "", trim = TRUE)
count_of_text <- function(n, noun) paste(format_count(n), ngettext(min(n, 2), noun, paste0(noun, "s")))

# The value of `expr`, with the warnings it gave collected as `reason`
# (their messages, "; "-separated) rather than signalled.
with_reason <- function(expr) {
  reason <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    reason <<- c(reason, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, reason = system_reason(reason))
}

# The system's words in R's warnings about files ("cannot rename file 'a' to
# 'b', reason 'No space left on device'"): the reason alone where given.
system_reason <- function(messages) {
  quoted <- regmatches(messages, regexpr("reason '[^']*'", messages))
  if (length(quoted)) return(paste(unique(gsub("^reason '|'$", "", quoted)), collapse = "; "))
  paste(messages, collapse = "; ")
}

# The reason a write to a file in `folder` failed, from `reason`, the
# system's or the library's words: said as a full disk, with the room left
# in the folder, where those words speak of space or where the folder's file
# system has less than `room` bytes free (a library may then only say
# "NetCDF: HDF error"); else `reason` as it is.
write_reason <- function(folder, reason, room = 16 * 2^20) {
  reason <- paste(reason, collapse = "; ")
  free <- free_bytes(folder)
  spoken <- grepl("no space left|disk space|quota", reason, ignore.case = TRUE)
  full <- isTRUE(free < room)
  if (!spoken && !full) return(reason)
  sprintf("the disk of \"%s\" %s%s (%s)", folder,
          if (full || is.na(free)) "is full" else "has too little room for the file",
          if (is.na(free)) "" else paste0(", ", format(structure(free, class = "object_size"),
                                                       units = "auto", standard = "SI"), " free"),
          reason)
}

# The value of `expr`, with the files and folders it makes readable and
# writable by their owner alone (umask 077); the umask is restored after.
with_private_umask <- function(expr) {
  old <- Sys.umask("077")
  on.exit(Sys.umask(old))
  expr
}

# The MD5 hash of an R object as serialize() writes it (version 2), taken
# in memory: nothing is written, so nothing can fail unseen.
hash <- function(x) .Call(tarnu_md5, serialize(x, NULL, version = 2))
