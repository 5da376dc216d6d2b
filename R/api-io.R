# Reading the bodies of the HTTP API (JSON and CSV) into the arguments of
# the package's functions, and writing their results back as JSON or CSV.
# The checks of values, units and rows stay in the functions themselves:
# this file only turns text into R vectors and back.

# A body that cannot be read as its content type says: an error of class
# "tarnu_error_body" (HTTP 400), with `reason` (the parser's words).
abort_body <- function(what, reason) {
  reason <- sub("[.[:space:]]+$", "", paste(reason, collapse = "; "))
  abort(sprintf("The body is not readable %s: %s.", what, reason),
        class = "tarnu_error_body", argument = "body", reason = reason)
}

# The fields of a JSON body as a named list of vectors. Three forms: an
# array of row objects; an object of columns (arrays) and single values;
# an object with `rows` (an array of row objects) and single values.
read_json_body <- function(text) {
  parsed <- tryCatch(jsonlite::parse_json(text, simplifyVector = FALSE),
                     error = function(e) abort_body("as JSON", conditionMessage(e)))
  if (is.list(parsed) && is.null(names(parsed))) return(rows_to_columns(parsed))
  if (!is.list(parsed) || length(parsed) == 0) {
    abort_body("as JSON", "expected an array of rows or an object of fields")
  }
  fields <- parsed
  rows <- NULL
  if ("rows" %in% names(fields)) {
    rows <- fields$rows
    fields$rows <- NULL
    if (!is.list(rows) || !is.null(names(rows))) {
      abort("`rows` must be an array of objects, one per row.", argument = "rows")
    }
    rows <- rows_to_columns(rows)
  }
  fields <- Map(json_column, fields, names(fields))
  clash <- intersect(names(rows), names(fields))
  if (length(clash)) {
    abort(sprintf("`%s` is given both in `rows` and as a field: give it once.",
                  clash[1]), argument = clash[1])
  }
  c(rows, fields)
}

# Row objects (a list of named lists) as columns; a field a row lacks is
# missing (NA) in that row. Fields that hold the same value in every row
# (a unit, the wind height) become that single value.
rows_to_columns <- function(rows) {
  if (length(rows) == 0) return(list())
  named <- vapply(rows, function(r) is.list(r) && (length(r) == 0 || !is.null(names(r))), NA)
  if (!all(named)) {
    abort_body("as rows", sprintf("row %d is not an object", which(!named)[1]))
  }
  keys <- unique(unlist(lapply(rows, names), use.names = FALSE))
  columns <- lapply(keys, function(k) {
    cells <- lapply(rows, function(r) r[[k]])
    json_column(cells, k)
  })
  names(columns) <- keys
  columns
}

# One field of a JSON body (a value, or an array of values) as an atomic
# vector: null is NA; numbers, strings and booleans keep their type; a
# field mixing them is text, which the function it goes to rejects by name.
json_column <- function(cells, name) {
  if (!is.list(cells)) cells <- list(cells)
  if (!is.null(names(cells)) && length(cells)) {
    abort(sprintf("`%s` must be a value or an array of values, not an object.", name),
          argument = name)
  }
  empty <- vapply(cells, is.null, NA)
  scalar <- vapply(cells, function(v) is.atomic(v) && length(v) == 1, NA)
  if (!all(empty | scalar)) {
    abort(sprintf("`%s` must hold single values, not arrays or objects (row %d).",
                  name, which(!(empty | scalar))[1]), argument = name)
  }
  cells[empty] <- list(NA)
  types <- unique(vapply(cells[!empty], function(v) if (is.numeric(v)) "number" else typeof(v), ""))
  x <- unlist(cells, use.names = FALSE)
  if (identical(types, "number")) x <- as.double(x)
  if (length(types) > 1) x <- vapply(cells, function(v) if (is.na(v)) NA_character_ else format(v), "")
  if (length(unique(x)) == 1 && length(x) > 1 && name %in% api_single_fields) x <- x[1]
  x
}

# The fields of a CSV body (a raw vector or one string: a header line, then
# rows) as a named list of vectors: a column of numbers (empty cells and NA
# are missing) is numeric, a column of TRUE/FALSE logical, any other column
# text. Read by the compiled reader: RFC 4180 quoting, CRLF, LF or CR line
# ends, a byte-order mark, blank lines skipped, the spaces around unquoted
# cells left out, numbers read to the nearest double.
read_csv_body <- function(body) {
  read <- .Call(tarnu_csv_read, body)
  if (nzchar(read$problem)) abort_csv(read)
  header <- names(read$columns)
  if (length(header) == 0 || anyNA(header) || any(!nzchar(header)) || anyDuplicated(header)) {
    abort_body("as CSV", "the first line must name every column once")
  }
  columns <- read$columns
  for (k in intersect(names(columns), api_single_fields)) {
    if (length(unique(columns[[k]])) == 1) columns[[k]] <- columns[[k]][1]
  }
  columns
}

# What the CSV reader finds wrong in a body (its `problem`): how the body
# is not readable, and why, with the place of the fault filled in (<line>,
# the line; <fields>, the count of cells on it; <expected>, of the header's
# columns).
csv_problems <- list(
  nul = c(what = "as text", reason = "it holds NUL bytes"),
  utf8 = c(what = "as CSV", reason = "it is not UTF-8 text"),
  unclosed_quote = c(what = "as CSV",
                     reason = "the quoted cell that begins on line <line> is never closed"),
  after_quote = c(what = "as CSV",
                  reason = "line <line> has text after the closing quote of a cell"),
  field_count = c(what = "as CSV",
                  reason = "line <line> has <fields> where the header names <expected>"))

# The error (tarnu_error_body) of an unreadable CSV body; `read` is the
# reader's result.
abort_csv <- function(read) {
  problem <- csv_problems[[read$problem]]
  place <- c(line = format(read$line), fields = count_of(read$fields, "cell"),
             expected = count_of(read$expected, "column"))
  reason <- problem[["reason"]]
  for (k in names(place)) reason <- gsub(paste0("<", k, ">"), place[[k]], reason, fixed = TRUE)
  abort_body(problem[["what"]], reason)
}

# Text cells (of a CSV column or a query parameter) as numbers when every
# cell is a number or missing, as logical when every cell is TRUE or FALSE,
# else as they are (with empty cells missing): as the CSV reader reads a
# column.
text_column <- function(x) .Call(tarnu_text_column, as.character(x))

# Fields that hold one value for the whole request (units, options): a
# column of these with one value in every row is taken as that value.
api_single_fields <- c("temperature_unit", "wind_unit", "pressure_unit", "output_unit",
                       "implausible", "cloud_cover_unit", "time_zone", "urban",
                       "wind_height", "averaging_minutes", "unit", "guidance",
                       "scheme", "clothing", "workload", "acclimatized", "rest")

# Times as ISO 8601 text ("2024-07-15T15:00:00-05:00", "...Z", with or
# without seconds and their fraction, "T" or a space) to POSIXct. Times
# without an offset are read in `time_zone` (an Olson name); without
# `time_zone` they are an error. Missing and empty cells stay missing, for
# the row to fail by itself. The result is in `time_zone`, or in UTC.
parse_iso_times <- function(x, time_zone = NULL) {
  if (!is.character(x)) {
    abort(sprintf("`time` must be ISO 8601 text such as \"2024-07-15T15:00-05:00\", not %s.",
                  describe_type(x)), argument = "time")
  }
  if (!is.null(time_zone) &&
      !(is.character(time_zone) && length(time_zone) == 1 && time_zone %in% OlsonNames())) {
    abort("`time_zone` must be one time-zone name such as \"America/New_York\" or \"UTC\".",
          argument = "time_zone")
  }
  # the compiled reader: the instants of times with an offset, the wall
  # clocks (as if in UTC) and seconds of those without
  read <- .Call(tarnu_parse_times, x)
  seconds <- read$seconds
  local <- which(read$kind == time_kinds[["local"]])
  if (length(local)) {
    if (is.null(time_zone)) {
      bad <- local[1]
      abort(sprintf(paste0("`time` \"%s\" (row %d) has no UTC offset: add one ",
                           "(\"Z\", \"-05:00\") or give `time_zone`."), x[bad], bad),
            argument = "time")
    }
    # a local time: the zone's rules, through R's own conversion
    wall <- paste(substr(x[local], 1, 10), substr(x[local], 12, 16))
    instant <- as.POSIXct(wall, tz = time_zone, format = "%Y-%m-%d %H:%M")
    gap <- which(!is.na(instant) & format(instant, "%Y-%m-%d %H:%M") != wall)
    if (length(gap)) {
      bad <- local[gap[1]]
      abort(sprintf(paste0("`time` \"%s\" (row %d) does not exist in %s (the clocks ",
                           "were moved forward): give the time with its UTC offset."),
                    x[bad], bad, time_zone), argument = "time")
    }
    seconds[local] <- as.numeric(instant) + read$second[local]
  }
  bad <- which(read$kind != time_kinds[["missing"]] & is.na(seconds))
  if (length(bad)) {
    abort(sprintf(paste0("`time` \"%s\" (row %d) is not an ISO 8601 date-time such as ",
                         "\"2024-07-15T15:00-05:00\"."), x[bad[1]], bad[1]),
          argument = "time")
  }
  structure(seconds, class = c("POSIXct", "POSIXt"),
            tzone = if (is.null(time_zone)) "UTC" else time_zone)
}

# The kinds of time text the compiled reader tells apart.
time_kinds <- c(missing = 0L, offset = 1L, local = 2L, unreadable = 3L)

# POSIXct as ISO 8601 text with its offset ("2024-07-15T15:00:00-05:00";
# "Z" in UTC).
format_iso_times <- function(time) {
  if (utc_zone(time)) return(.Call(tarnu_format_utc_times, as.double(time)))
  text <- format(time, "%Y-%m-%dT%H:%M:%S%z")
  sub("([+-][0-9]{2})([0-9]{2})$", "\\1:\\2", text)
}

# Are the times (POSIXct) shown in UTC?
utc_zone <- function(time) {
  zone <- attr(time, "tzone")
  is.null(zone) || zone[1] %in% c("UTC", "GMT", "Etc/UTC")
}

# Doubles as text of 17 significant digits, which any reader that rounds
# to the nearest double reads back as the same double; NA, NaN and
# infinities as NA.
number_text <- function(x) {
  out <- sprintf("%.17g", x)
  out[!is.finite(x)] <- NA_character_
  out
}

# A data frame's columns as the text of JSON values: numbers by
# number_text(), times as ISO 8601, factors by their labels, logicals as
# true/false.
frame_cells <- function(frame) {
  lapply(frame, function(col) {
    if (inherits(col, "POSIXct")) return(format_iso_times(col))
    if (is.factor(col)) return(as.character(col))
    if (is.logical(col)) return(ifelse(col, "true", "false"))
    if (is.numeric(col)) return(number_text(as.double(col)))
    as.character(col)
  })
}

# JSON string literals of text, with NA as null.
json_strings <- function(x) {
  out <- gsub("\\", "\\\\", x, fixed = TRUE)
  out <- gsub("\"", "\\\"", out, fixed = TRUE)
  ctrl <- grepl("[[:cntrl:]]", out)
  if (any(ctrl)) {
    out[ctrl] <- vapply(x[ctrl], function(s) as.character(jsonlite::toJSON(s, auto_unbox = TRUE)), "")
    out[!ctrl] <- paste0("\"", out[!ctrl], "\"")
  } else {
    out <- paste0("\"", out, "\"")
  }
  out[is.na(x)] <- "null"
  out
}

# A data frame as a JSON array of row objects (numbers with the digits
# that read back to the same doubles, missing values as null).
json_rows <- function(frame) {
  if (nrow(frame) == 0) return("[]")
  cells <- frame_cells(frame)
  quoted <- vapply(frame, function(col) !(is.numeric(col) || is.logical(col)), NA)
  values <- Map(function(cell, q) {
    if (q) json_strings(cell) else ifelse(is.na(cell), "null", cell)
  }, cells, quoted)
  keys <- paste0(json_strings(names(frame)), ":")
  rows <- do.call(paste0, unname(split_keys(keys, values)))
  paste0("[", paste(rows, collapse = ","), "]")
}

# The pieces of each row object in order: "{", key 1, value 1, ",", key 2,
# ..., "}" (key and value vectors recycled over the rows).
split_keys <- function(keys, values) {
  out <- list("{")
  for (i in seq_along(keys)) {
    if (i > 1) out <- c(out, ",")
    out <- c(out, keys[[i]], values[i])
  }
  c(out, "}")
}

# A data frame as CSV bytes (a raw vector): a header, then a line per row,
# each ended by `eol`; text quoted where it must be (numbers never need
# it), doubles with 17 significant digits (as number_text() writes them),
# times as ISO 8601 (format_iso_times()), logicals as TRUE/FALSE, missing
# values empty.
csv_bytes <- function(frame, eol = "\r\n") {
  utc <- vapply(frame, function(col) inherits(col, "POSIXct") && utc_zone(col), NA)
  columns <- lapply(frame, function(col) {
    if (inherits(col, "POSIXct")) return(if (utc_zone(col)) as.double(col) else format_iso_times(col))
    if (is.factor(col)) return(as.character(col))
    if (is.double(col) || is.integer(col) || is.logical(col)) return(as.vector(col))
    as.character(col)
  })
  .Call(tarnu_csv_write, unname(columns), names(frame), unname(utc), eol)
}
