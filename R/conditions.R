# Conditions signalled by the package. Every error and warning carries a
# class of its own under "tarnu_error" or "tarnu_warning", so that callers
# can catch or silence one kind without the others (see ?wbgt,
# "Conditions").

# Signals an error of class `class` (and "tarnu_error", "error"). Fields in
# `...` (such as `argument`, the argument at fault) travel with the
# condition, so that handlers need not read its message.
abort <- function(message, call = NULL, class = "tarnu_error_argument", ...) {
  stop(structure(
    class = c(class, "tarnu_error", "error", "condition"),
    list(message = message, call = call, ...)
  ))
}

# Signals a warning of class `class` (and "tarnu_warning", "warning"), with
# the fields in `...` (for unit warnings: `input`, the user's name of the
# input; `unit`, the unit it looks like; `fix`, the advice that states it).
warn <- function(message, call = NULL, class, ...) {
  warning(structure(
    class = c(class, "tarnu_warning", "warning", "condition"),
    list(message = message, call = call, ...)
  ))
}

# Signals an error of class "tarnu_error_io" about the file `file`: "<what>
# \"<file>\": <reason>.", with the fields `file` and `reason` (the system's
# or the library's words), and those in `...`.
abort_io <- function(what, file, reason, call = NULL, ...) {
  reason <- sub("[.[:space:]]+$", "", paste(reason, collapse = "; "))
  abort(sprintf("%s \"%s\": %s.", what, file, reason), call,
        class = "tarnu_error_io", file = file, reason = reason, ...)
}

# Signals a message of class `class` (and "tarnu_message", "message").
inform <- function(message, class, ...) {
  message(structure(
    class = c(class, "tarnu_message", "message", "condition"),
    list(message = paste0(message, "\n"), call = NULL, ...)
  ))
}

# "1 row" or "3 rows": a count with its noun in the right number.
count_of <- function(n, singular, plural = paste0(singular, "s")) {
  paste(n, ngettext(n, singular, plural))
}
