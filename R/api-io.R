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

# The fields of a CSV body (a header line, then rows) as a named list of
# vectors: a column of numbers (empty cells and NA are missing) is numeric,
# a column of TRUE/FALSE logical, any other column text.
read_csv_body <- function(text) {
  if (!validUTF8(text)) abort_body("as CSV", "it is not UTF-8 text")
  table <- tryCatch(
    utils::read.csv(text = text, colClasses = "character", check.names = FALSE,
                    na.strings = character(), strip.white = TRUE,
                    blank.lines.skip = TRUE, encoding = "UTF-8"),
    error = function(e) abort_body("as CSV", conditionMessage(e)),
    warning = function(w) abort_body("as CSV", conditionMessage(w)))
  header <- names(table)
  if (length(header) == 0 || anyNA(header) || any(!nzchar(header)) || anyDuplicated(header)) {
    abort_body("as CSV", "the first line must name every column once")
  }
  columns <- lapply(table, text_column)
  for (k in intersect(names(columns), api_single_fields)) {
    if (length(unique(columns[[k]])) == 1) columns[[k]] <- columns[[k]][1]
  }
  columns
}

# Text cells (of a CSV column or a query parameter) as numbers when every
# cell is a number or missing, as logical when every cell is TRUE or FALSE,
# else as they are (with empty cells missing).
text_column <- function(x) {
  missing <- is.na(x) | x %in% c("", "NA")
  given <- x[!missing]
  if (length(given) && all(grepl(number_pattern, given, perl = TRUE))) {
    out <- rep(NA_real_, length(x))
    out[!missing] <- read_numbers(given)
    return(out)
  }
  if (length(given) && toupper(given[1]) %in% c("TRUE", "FALSE") &&
      all(toupper(given) %in% c("TRUE", "FALSE"))) {
    out <- rep(NA, length(x))
    out[!missing] <- toupper(given) == "TRUE"
    return(out)
  }
  x[missing] <- NA_character_
  x
}

# A decimal number as data files write it: "12", "-0.5", ".5", "5.",
# "+1e-3".
number_pattern <- "^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$"

# Decimal numbers (matching number_pattern) as the nearest doubles. R's own
# reader (as.numeric(), read.csv()) does not always round to the nearest
# double at 16 and 17 significant digits, so that text written by other
# programs could read as the neighbouring double; the JSON reader rounds
# correctly. The text is first put in JSON's form ("0.5", "5", "1e-3");
# numbers beyond the doubles, which the JSON reader refuses, are read one
# by one, as R reads them (infinite, or 0).
read_numbers <- function(x) {
  if (!all(grepl("^-?(0|[1-9][0-9]*)([.][0-9]+)?([eE][+-]?[0-9]+)?$", x, perl = TRUE))) {
    x <- sub("^[+]", "", x)
    x <- sub("^(-?)0+([0-9])", "\\1\\2", x)
    x <- sub("^(-?)[.]", "\\10.", x)
    x <- sub("[.]($|[eE])", "\\1", x)
  }
  json <- function(x) as.double(jsonlite::parse_json(paste0("[", paste(x, collapse = ","), "]"),
                                                     simplifyVector = TRUE))
  tryCatch(json(x), error = function(e) {
    vapply(x, function(v) tryCatch(json(v), error = function(e) as.numeric(v)), 0, USE.NAMES = FALSE)
  })
}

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
  pattern <- paste0("^[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]{2}:[0-9]{2}",
                    "(:[0-9]{2}([.][0-9]+)?)?[[:space:]]*(Z|[+-][0-9]{2}:?[0-9]{2})?$")
  missing <- is.na(x) | !nzchar(x)
  ok <- !missing & grepl(pattern, x)
  seconds <- rep(NA_real_, length(x))
  if (any(ok)) {
    t <- x[ok]
    # the calendar day by its unique values (a day a calendar lacks is NA)
    day <- substr(t, 1, 10)
    days <- unique(day)
    day_number <- as.numeric(as.Date(days, format = "%Y-%m-%d"))
    day_number[format(as.Date(day_number, origin = "1970-01-01")) != days] <- NA
    clock <- as.numeric(substr(t, 12, 13)) * 3600 + as.numeric(substr(t, 15, 16)) * 60
    clock[as.numeric(substr(t, 12, 13)) > 23 | as.numeric(substr(t, 15, 16)) > 59] <- NA
    rest <- substring(t, 17)
    sec <- sub("^(:([0-9]{2}([.][0-9]+)?))?.*$", "\\2", rest, perl = TRUE)
    sec <- ifelse(nzchar(sec), as.numeric(sec), 0)
    sec[sec >= 60] <- NA
    zone <- sub("^(:[0-9]{2}([.][0-9]+)?)?[[:space:]]*", "", rest, perl = TRUE)
    fixed <- nzchar(zone)
    local <- day_number[match(day, days)] * 86400 + clock + sec
    if (any(!fixed)) {
      if (is.null(time_zone)) {
        bad <- which(ok)[!fixed][1]
        abort(sprintf(paste0("`time` \"%s\" (row %d) has no UTC offset: add one ",
                             "(\"Z\", \"-05:00\") or give `time_zone`."), x[bad], bad),
              argument = "time")
      }
      # a local time: the zone's rules, through R's own conversion
      wall <- paste(day[!fixed], substr(t[!fixed], 12, 16))
      instant <- as.POSIXct(wall, tz = time_zone, format = "%Y-%m-%d %H:%M")
      gap <- which(!is.na(instant) & format(instant, "%Y-%m-%d %H:%M") != wall)
      if (length(gap)) {
        bad <- which(ok)[!fixed][gap[1]]
        abort(sprintf(paste0("`time` \"%s\" (row %d) does not exist in %s (the clocks ",
                             "were moved forward): give the time with its UTC offset."),
                      x[bad], bad, time_zone), argument = "time")
      }
      local[!fixed] <- as.numeric(instant) + ifelse(is.na(local[!fixed]), NA, sec[!fixed])
    }
    local[fixed] <- local[fixed] - zone_offset_seconds(zone[fixed])
    seconds[ok] <- local
  }
  bad <- which(!missing & is.na(seconds))
  if (length(bad)) {
    abort(sprintf(paste0("`time` \"%s\" (row %d) is not an ISO 8601 date-time such as ",
                         "\"2024-07-15T15:00-05:00\"."), x[bad[1]], bad[1]),
          argument = "time")
  }
  structure(seconds, class = c("POSIXct", "POSIXt"),
            tzone = if (is.null(time_zone)) "UTC" else time_zone)
}

# "Z", "+05:30", "-0500": the offset east of UTC in seconds; NA when the
# hours or minutes are out of range.
zone_offset_seconds <- function(zone) {
  out <- numeric(length(zone))
  signed <- zone != "Z"
  digits <- gsub(":", "", substring(zone[signed], 2))
  hours <- as.numeric(substr(digits, 1, 2))
  minutes <- as.numeric(substr(digits, 3, 4))
  value <- (hours * 3600 + minutes * 60) * ifelse(substr(zone[signed], 1, 1) == "-", -1, 1)
  value[hours > 18 | minutes > 59] <- NA
  out[signed] <- value
  out
}

# POSIXct as ISO 8601 text with its offset ("2024-07-15T15:00:00-05:00";
# "Z" in UTC).
format_iso_times <- function(time) {
  zone <- attr(time, "tzone")
  utc <- is.null(zone) || zone[1] %in% c("UTC", "GMT", "Etc/UTC")
  if (utc) return(ifelse(is.na(time), NA_character_,
                         format(time, "%Y-%m-%dT%H:%M:%SZ", tz = "UTC")))
  text <- format(time, "%Y-%m-%dT%H:%M:%S%z")
  sub("([+-][0-9]{2})([0-9]{2})$", "\\1:\\2", text)
}

# Doubles as text of 17 significant digits, which any reader that rounds
# to the nearest double reads back as the same double; NA, NaN and
# infinities as NA.
number_text <- function(x) {
  out <- sprintf("%.17g", x)
  out[!is.finite(x)] <- NA_character_
  out
}

# A data frame's columns as text cells: numbers by number_text(), times as
# ISO 8601, factors by their labels, logicals as true/false (JSON) or
# TRUE/FALSE (CSV).
frame_cells <- function(frame, json) {
  lapply(frame, function(col) {
    if (inherits(col, "POSIXct")) return(format_iso_times(col))
    if (is.factor(col)) return(as.character(col))
    if (is.logical(col)) return(if (json) ifelse(col, "true", "false") else ifelse(col, "TRUE", "FALSE"))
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
  cells <- frame_cells(frame, json = TRUE)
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

# A data frame as CSV text: a header, then a line per row; text quoted
# where it must be (numbers never need it), numbers by number_text(),
# missing values empty.
csv_text <- function(frame) {
  cells <- frame_cells(frame, json = FALSE)
  quote <- function(x) {
    needs <- !is.na(x) & grepl("[\",\r\n]", x)
    x[needs] <- paste0("\"", gsub("\"", "\"\"", x[needs], fixed = TRUE), "\"")
    x[is.na(x)] <- ""
    x
  }
  header <- paste(quote(names(frame)), collapse = ",")
  numeric <- vapply(frame, is.numeric, NA)
  cells[numeric] <- lapply(cells[numeric], function(x) ifelse(is.na(x), "", x))
  cells[!numeric] <- lapply(cells[!numeric], quote)
  lines <- if (nrow(frame)) do.call(paste, c(cells, sep = ",")) else character()
  paste0(paste(c(header, lines), collapse = "\r\n"), "\r\n")
}
