# Argument checks shared by the entry points; each error names the argument.

# A short description of what an argument is, for error messages.
describe_type <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.factor(x)) return("a factor")
  if (is.data.frame(x)) return("a data frame")
  if (inherits(x, "Date")) return("a Date")
  if (is.object(x)) return(paste0("an object of class <", class(x)[1], ">"))
  switch(typeof(x),
         character = "a character vector",
         logical = "a logical vector",
         list = "a list",
         double = , integer = "a number",
         paste0("an object of class <", class(x)[1], ">"))
}

# A value as a message shows it: a string quoted, anything else described.
describe_value <- function(x) {
  if (is.character(x) && length(x) == 1L && !is.na(x)) paste0("\"", x, "\"") else describe_type(x)
}

# Numeric (double or integer), or a vector holding only NA (which R reads as
# logical): the values then count as missing.
check_numeric <- function(x, name, call) {
  ok <- (is.numeric(x) && !is.factor(x) && !inherits(x, c("Date", "POSIXt", "difftime"))) ||
    (is.logical(x) && all(is.na(x)))
  if (!ok) {
    abort(sprintf("`%s` must be numeric, not %s.", name, describe_type(x)), call,
          argument = name)
  }
  as.double(x)
}

# The common length of vectors that are either of that length or of length 1.
# Zero-length arguments make a zero-row result, as long as every other
# argument has length 0 or 1.
common_length <- function(lengths, call) {
  n <- if (any(lengths == 0L)) 0L else max(lengths, 1L)
  bad <- lengths != n & lengths != 1L
  if (any(bad)) {
    which_bad <- names(lengths)[bad][1]
    abort(sprintf(paste0("`%s` has length %s, but the arguments must have a ",
                         "common length (here %s) or length 1."),
                  which_bad, format_count(lengths[[which_bad]]), format_count(n)),
          call, argument = which_bad)
  }
  n
}

check_chunk_size <- function(chunk_size, call) {
  if (!is.numeric(chunk_size) || length(chunk_size) != 1L ||
      is.na(chunk_size) || chunk_size < 1) {
    abort("`chunk_size` must be a single number of at least 1.", call)
  }
  floor(chunk_size)
}


# One string out of `choices`, or with `several` a vector of them. As with
# match.arg(), a single choice left at its default vector of choices is the
# first one.
check_choice <- function(x, choices, name, call, several = FALSE) {
  if (!several && identical(x, choices)) return(choices[1])
  ok <- is.character(x) && length(x) >= 1 && !anyNA(x) && all(x %in% choices) &&
    (several || length(x) == 1)
  if (!ok) {
    abort(sprintf("`%s` must be %s %s.", name,
                  if (several) "made of" else "one of",
                  paste0("\"", choices, "\"", collapse = ", ")), call)
  }
  x
}

# Arguments without a default that changes results: an error for those
# missing (`missing`: a logical per argument), saying what each means.
check_given <- function(missing, call) {
  meaning <- c(
    wind_height = paste0("the height of the wind measurement in m (10 for the ",
                         "standard anemometer height and the 10 m wind of ",
                         "weather models, 2 for a wind measured at 2 m)"),
    averaging_minutes = paste0("the length in minutes of the interval, ending ",
                               "at each time, over which the irradiance was ",
                               "averaged (60 for hourly means, 1 for one-minute ",
                               "data, 0 for instantaneous values)")
  )
  absent <- names(missing)[missing]
  if (length(absent) == 0) return(invisible())
  abort(paste0(sprintf("`%s` is missing: give %s.", absent, meaning[absent]),
               collapse = " "),
        call, argument = absent)
}

# `urban`: logical (or 0 and 1), as doubles for the model.
check_urban <- function(urban, call) {
  if (!is.logical(urban) && !(is.numeric(urban) && !is.factor(urban))) {
    abort(sprintf("`urban` must be logical (TRUE or FALSE), not %s.",
                  describe_type(urban)), call, argument = "urban")
  }
  as.double(urban)
}

# `x`, a character vector every element of which is one of `choices`; an
# error naming the argument and listing the choices otherwise.
check_names <- function(x, choices, name, call) {
  if (!is.character(x) || anyNA(x) || !all(x %in% choices)) {
    wrong <- if (is.character(x)) x[is.na(x) | !x %in% choices][1] else x
    abort(sprintf("`%s` must be %s, not %s.", name,
                  paste0("\"", choices, "\"", collapse = ", "), describe_value(wrong)),
          call, argument = name)
  }
  x
}

# TRUE or FALSE values of the argument `name` (at least one, none NA).
check_flag <- function(x, name, call) {
  if (!is.logical(x) || length(x) == 0 || anyNA(x)) {
    abort(sprintf("`%s` must be TRUE or FALSE, not %s.", name, describe_type(x)),
          call, argument = name)
  }
  x
}
