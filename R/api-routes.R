# The routes of the HTTP API behind serve_api(): a request's fields mapped
# to the arguments of wbgt() and heat_stress_guidance(), and their results
# returned as rows. The functions check the values themselves.

# The fields of a request: its body (JSON or CSV, by Content-Type, at most
# `limit` bytes) and its query parameters, as a named list of vectors.
read_api_body <- function(req, limit) {
  declared <- suppressWarnings(as.numeric(req$CONTENT_LENGTH %||% NA))
  if (!is.na(declared) && declared > limit) abort_body_size(limit)
  raw <- req$bodyRaw
  if (length(raw) > limit) abort_body_size(limit)
  type <- tolower(trimws(sub(";.*", "", req$CONTENT_TYPE %||% req$HTTP_CONTENT_TYPE %||% "")))
  if (length(raw) == 0) abort_body("", "it is empty")
  fields <- if (type %in% c("text/csv", "application/csv")) {
    # read from the bytes as they came (NUL bytes, a byte-order mark and
    # UTF-8 are the reader's)
    read_csv_body(raw)
  } else {
    if (any(raw == as.raw(0))) abort_body("as text", "it holds NUL bytes")
    # the byte-order mark that spreadsheets put before UTF-8 text
    if (length(raw) >= 3 && identical(raw[1:3], as.raw(c(0xef, 0xbb, 0xbf)))) raw <- raw[-(1:3)]
    text <- rawToChar(raw)
    Encoding(text) <- "UTF-8"
    if (type == "application/json" || grepl("\\+json$", type)) {
      if (!validUTF8(text)) abort_body("as JSON", "it is not UTF-8 text")
      read_json_body(text)
    } else {
      abort(sprintf("The body must be JSON (application/json) or CSV (text/csv), not \"%s\".",
                    if (nzchar(type)) type else "of no stated type"),
            class = "tarnu_error_media_type", argument = "Content-Type")
    }
  }
  query <- query_fields(req$QUERY_STRING)
  clash <- intersect(names(query), names(fields))
  if (length(clash)) {
    abort(sprintf("`%s` is given both in the body and in the query: give it once.",
                  clash[1]), argument = clash[1])
  }
  c(fields, query)
}

`%||%` <- function(x, y) if (is.null(x) || length(x) == 0) y else x

abort_body_size <- function(limit) {
  abort(sprintf(paste0("The body is larger than this server accepts (%s MB): ",
                       "split the rows into several requests."), format(limit / 1e6)),
        class = "tarnu_error_body_size", argument = "body")
}

# The parameters of a query string ("a=1&b=F") as fields, each read as
# text_column() reads a CSV cell.
query_fields <- function(query) {
  if (is.null(query) || !nzchar(sub("^[?]", "", query))) return(list())
  pairs <- strsplit(strsplit(sub("^[?]", "", query), "&", fixed = TRUE)[[1]], "=", fixed = TRUE)
  pairs <- pairs[lengths(pairs) > 0]
  decode <- function(x) utils::URLdecode(gsub("+", " ", x, fixed = TRUE))
  keys <- vapply(pairs, function(p) decode(p[1]), "")
  values <- vapply(pairs, function(p) decode(paste(p[-1], collapse = "=")), "")
  if (anyDuplicated(keys)) {
    k <- keys[anyDuplicated(keys)]
    abort(sprintf("`%s` is given twice in the query: give it once.", k), argument = k)
  }
  stats::setNames(lapply(values, text_column), keys)
}

# Fields a route does not take, and fields it needs that are absent: an
# error naming them. `required` are the arguments without a default.
check_fields <- function(fields, allowed, required, route) {
  unknown <- setdiff(names(fields), allowed)
  if (length(unknown)) {
    abort(sprintf("%s takes no field `%s`; it takes %s.", route, unknown[1],
                  paste0("`", allowed, "`", collapse = ", ")), argument = unknown[1])
  }
  absent <- setdiff(required, names(fields))
  if (length(absent)) {
    abort(sprintf("%s needs %s: %s missing.", route,
                  paste0("`", absent, "`", collapse = ", "),
                  if (length(absent) == 1) "it is" else "they are"),
          argument = absent)
  }
}

# The arguments of `fun` that have no default.
required_arguments <- function(fun) {
  f <- formals(fun)
  names(f)[vapply(f, function(a) identical(a, quote(expr = )), NA)]
}

# The fields /v1/wbgt takes: wbgt()'s arguments (but the chunk size, which
# is the server's) and `time_zone`, for times without an offset.
wbgt_fields <- function() c(setdiff(names(formals(wbgt)), "chunk_size"), "time_zone")

# POST /v1/wbgt: wbgt() on the fields; list(rows, warnings).
api_wbgt <- function(fields) {
  check_fields(fields, wbgt_fields(), setdiff(required_arguments(wbgt), "solar"), "/v1/wbgt")
  fields$time <- parse_iso_times(fields$time, fields$time_zone)
  fields$time_zone <- NULL
  out <- call_collecting(wbgt, fields)
  out$rows <- as_plain_frame(out$value)
  out
}

# POST /v1/guidance: heat_stress_guidance() on the fields, with the WBGT
# values as `wbgt`; list(rows, warnings).
api_guidance <- function(fields) {
  allowed <- names(formals(heat_stress_guidance))
  allowed[allowed == "x"] <- "wbgt"
  required <- required_arguments(heat_stress_guidance)
  required[required == "x"] <- "wbgt"
  check_fields(fields, allowed, intersect(required, "wbgt"), "/v1/guidance")
  names(fields)[names(fields) == "wbgt"] <- "x"
  out <- call_collecting(heat_stress_guidance, fields)
  out$rows <- as_plain_frame(out$value)
  out
}

# fun(args) with its warnings collected rather than signalled:
# list(value, warnings), each warning list(class, message).
call_collecting <- function(fun, args) {
  warnings <- list()
  value <- withCallingHandlers(
    do.call(fun, args, quote = TRUE),
    warning = function(w) {
      warnings[[length(warnings) + 1]] <<- list(class = class(w)[1],
                                                message = conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(value = value, warnings = warnings)
}

# A result of the package (a data frame with a class of its own) as a
# plain data frame of its columns.
as_plain_frame <- function(x) {
  attributes(x) <- attributes(x)[c("names", "row.names")]
  class(x) <- "data.frame"
  x
}
