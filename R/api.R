#' An HTTP API for wbgt() and the heat-stress guidance
#'
#' Serves the package's calculation over HTTP (with \pkg{plumber}), for
#' weather services, dashboards and other programs that do not run R. The
#' routes call [wbgt()] and [heat_stress_guidance()] themselves: the same
#' checks, units, statuses and messages, and the same numbers to the last
#' bit.
#'
#' @section Routes:
#' \describe{
#'   \item{`POST /v1/wbgt`}{Observations as JSON (`Content-Type:
#'     application/json`) or CSV (`text/csv`), named as the arguments of
#'     [wbgt()]: `time`, `latitude`, `longitude`, `solar` (or `cloud_cover`),
#'     `air_temperature`, `relative_humidity` (or `dew_point`),
#'     `wind_speed`, `pressure`, `wind_height`, `averaging_minutes`, `id`,
#'     the unit arguments (`temperature_unit`, `wind_unit`, ...) and the
#'     other options. JSON may be an array of row objects, an object of
#'     columns (arrays) and single values, or an object with `rows` (an
#'     array of row objects) and single values; a CSV has a header line
#'     naming its columns, one line per row after it (cells that hold a
#'     comma, a quote or a line break in double quotes, quotes in them
#'     doubled; empty cells and `NA` missing; a line with more or fewer
#'     cells than the header is a 400). Single values can also be given as query
#'     parameters (`/v1/wbgt?wind_height=10&temperature_unit=F`), which is
#'     the way to give them with a CSV body. `time` is ISO 8601 text
#'     (`"2024-07-15T15:00-05:00"`, `"2024-07-15 20:00Z"`); times without an
#'     offset are read in the time zone `time_zone` (for example
#'     `"America/New_York"`), and the times of the answer are in that zone
#'     (in UTC without it). The answer has one row per observation, in their
#'     order, with `status`, `status_message` and the columns of [wbgt()]:
#'     JSON `{"rows": [...], "warnings": [...]}` (each warning with its
#'     class as `warning` and its `message`), or CSV when the `Accept`
#'     header asks for `text/csv`. Numbers are written with 17 significant
#'     digits, so that they read back as the same doubles.}
#'   \item{`POST /v1/guidance`}{JSON with `wbgt` (WBGT values, in `unit`)
#'     and the arguments of [heat_stress_guidance()] (`workload`,
#'     `acclimatized`, `clothing`, `guidance`, `scheme`, `rest`,
#'     `rest_wbgt`); answers its rows, in JSON or CSV as above.}
#'   \item{`GET /v1/health`}{`{"status": "ok", "version": ...}`.}
#'   \item{`GET /openapi.json`}{the OpenAPI 3 description of the routes.}
#' }
#'
#' @section Errors:
#' Errors are JSON objects with `error` (the class of the condition),
#' `argument` (the field at fault, or null) and `message` (the package's
#' own message):
#' \describe{
#'   \item{400}{a body that is not readable JSON or CSV (`tarnu_error_body`).}
#'   \item{401}{a missing or wrong token (`tarnu_error_token`).}
#'   \item{404, 405}{an unknown route or method.}
#'   \item{413}{a body larger than `max_body_mb` (`tarnu_error_body_size`).}
#'   \item{415}{a body that is neither JSON nor CSV.}
#'   \item{422}{a field the route does not know, a missing quantity, an
#'     unknown unit or a bad value (`tarnu_error_argument`,
#'     `tarnu_error_units`).}
#' }
#' Problems of single rows are no errors: their rows have a non-zero
#' `status`, as in [wbgt()]. Any other failure is a 500 with a generic
#' message (and the condition logged on the server's standard error); no
#' input should give one.
#'
#' @section Security:
#' The server listens on `host`, 127.0.0.1 (this machine only) by
#' default. A server reachable from a network should be given a `token`:
#' requests then need the header `Authorization: Bearer <token>` (compared
#' in constant time), except `/v1/health` and `/openapi.json`. The token is
#' never logged or sent back. No route reads or writes the server's files.
#' Browsers may call the API from other origins only when `cors` names them.
#'
#' @param port The TCP port.
#' @param host The address to listen on: `"127.0.0.1"` (the default) for
#'   this machine only, `"0.0.0.0"` for every network interface.
#' @param token `NULL` (no token), or the text clients must send as
#'   `Authorization: Bearer <token>`.
#' @param max_body_mb The largest body accepted, in megabytes (10^6
#'   bytes); 20 by default (about 400 000 rows of an hourly station file
#'   of six columns, 46 bytes a row). Larger bodies get a 413.
#' @param cors `NULL` (the default: no cross-origin requests from
#'   browsers), or the origin allowed to call the API, for example
#'   `"https://dashboard.example.org"` (or `"*"` for any).
#' @return `serve_api()` runs until interrupted and returns nothing;
#'   `api_router()` returns the \pkg{plumber} router, to run it yourself or
#'   mount it in another router.
#' @seealso [wbgt()], [heat_stress_guidance()].
#' @export
#' @examples
#' if (interactive() && requireNamespace("plumber", quietly = TRUE)) {
#'   serve_api(port = 8000)
#'   # in a shell:
#'   # curl -H 'Content-Type: application/json' http://127.0.0.1:8000/v1/wbgt -d \
#'   #   '{"time": "2024-07-15T15:00-05:00", "latitude": 36.1,
#'   #     "longitude": -79.95, "solar": 800, "air_temperature": 33,
#'   #     "relative_humidity": 55, "wind_speed": 3, "wind_height": 10,
#'   #     "averaging_minutes": 60}'
#' }
serve_api <- function(port = 8000, host = "127.0.0.1", token = NULL, max_body_mb = 20,
                      cors = NULL) {
  router <- api_router(token = token, max_body_mb = max_body_mb, cors = cors)
  port <- check_port(port)
  if (!(is.character(host) && length(host) == 1 && !is.na(host) && nzchar(host))) {
    abort("`host` must be one address, such as \"127.0.0.1\".", argument = "host")
  }
  plumber::pr_run(router, host = host, port = port, docs = FALSE, quiet = TRUE)
  invisible()
}

#' @rdname serve_api
#' @export
api_router <- function(token = NULL, max_body_mb = 20, cors = NULL) {
  if (!requireNamespace("plumber", quietly = TRUE)) {
    abort("The HTTP API needs the package plumber: install it (Debian: r-cran-plumber).",
          class = "tarnu_error_dependency", argument = "plumber")
  }
  token <- check_token(token)
  limit <- check_body_limit(max_body_mb)
  cors <- check_cors(cors)
  r <- plumber::pr()
  r <- plumber::pr_filter(r, "access", function(req, res) {
    api_access(req, res, token, cors)
  })
  # the routes read their bodies themselves (read_api_body()), so that an
  # unreadable body is a 400 of the package's own
  no_parsers <- structure(list(), class = "plumber_parsed_parsers")
  routes <- api_routes(limit)
  for (route in routes) {
    r <- plumber::pr_handle(r, route$method, route$path, api_handler(route$fun),
                            serializer = plumber::serializer_text(), parsers = no_parsers)
  }
  r <- plumber::pr_set_404(r, function(req, res) {
    api_error(res, 404, "tarnu_error_route", NULL,
              "There is no such route; see /openapi.json.")
  })
  r <- plumber::pr_set_error(r, function(req, res, err) {
    api_unexpected(res, err)
  })
  r
}

# The routes: a list of (method, path, fun), where fun(req, res) returns
# the response. `limit` is the largest body in bytes.
api_routes <- function(limit) {
  list(
    list(method = "GET", path = "/v1/health", fun = function(req, res) {
      api_send(res, 200, req, json = sprintf("{\"status\":\"ok\",\"version\":%s}",
                                             json_strings(as.character(utils::packageVersion("tarnu")))))
    }),
    list(method = "GET", path = "/openapi.json", fun = function(req, res) {
      api_send(res, 200, req, json = jsonlite::toJSON(api_openapi(limit), auto_unbox = TRUE,
                                                      null = "null", pretty = TRUE))
    }),
    list(method = "POST", path = "/v1/wbgt", fun = function(req, res) {
      result <- api_wbgt(read_api_body(req, limit))
      api_send_rows(res, req, result$rows, result$warnings)
    }),
    list(method = "POST", path = "/v1/guidance", fun = function(req, res) {
      result <- api_guidance(read_api_body(req, limit))
      api_send_rows(res, req, result$rows, result$warnings)
    })
  )
}

# A route's function wrapped so that every condition becomes a response:
# the package's errors about the input by their class (see api_statuses),
# anything else a 500.
api_handler <- function(fun) {
  force(fun)
  function(req, res) {
    tryCatch(fun(req, res),
             tarnu_error = function(e) {
               status <- api_status_of(e)
               if (is.na(status)) return(api_unexpected(res, e))
               api_error(res, status, class(e)[1], e$argument, conditionMessage(e))
             },
             error = function(e) api_unexpected(res, e))
  }
}

# The HTTP status of each class of the package's errors about a request;
# the first class of a condition found here decides.
api_statuses <- c(tarnu_error_body = 400L, tarnu_error_token = 401L,
                  tarnu_error_body_size = 413L, tarnu_error_media_type = 415L,
                  tarnu_error_argument = 422L, tarnu_error_units = 422L)

api_status_of <- function(e) {
  hit <- intersect(class(e), names(api_statuses))
  if (length(hit)) api_statuses[[hit[1]]] else NA_integer_
}

# An unexpected failure: logged on standard error (the condition, never the
# request), answered with a generic 500.
api_unexpected <- function(res, e) {
  message(sprintf("[tarnu api] %s: %s", class(e)[1], conditionMessage(e)))
  api_error(res, 500, "tarnu_error_internal", NULL,
            "The server failed to answer this request; the failure is logged.")
}

# An error response: JSON {error, argument, message}.
api_error <- function(res, status, error, argument, message) {
  argument <- if (length(argument) == 0) {
    "null"
  } else if (length(argument) == 1) {
    json_strings(argument)
  } else {
    paste0("[", paste(json_strings(argument), collapse = ","), "]")
  }
  body <- sprintf("{\"error\":%s,\"argument\":%s,\"message\":%s}", json_strings(error),
                  argument, json_strings(message))
  api_set(res, status, "application/json", body)
}

# A response with a JSON body.
api_send <- function(res, status, req, json) {
  api_set(res, status, "application/json", as.character(json))
}

# The rows of a result (a data frame) as JSON {"rows", "warnings"}, or as
# CSV when the request's Accept header asks for text/csv (the warnings then
# go in a header, `X-Tarnu-Warnings`, one count).
api_send_rows <- function(res, req, rows, warnings) {
  if (wants_csv(req$HTTP_ACCEPT)) {
    res$setHeader("X-Tarnu-Warnings", as.character(length(warnings)))
    return(api_set(res, 200, "text/csv; charset=utf-8", csv_bytes(rows)))
  }
  notes <- if (length(warnings)) {
    paste0("{\"warning\":", json_strings(vapply(warnings, `[[`, "", "class")),
           ",\"message\":", json_strings(vapply(warnings, `[[`, "", "message")), "}",
           collapse = ",")
  } else ""
  api_set(res, 200, "application/json",
          paste0("{\"rows\":", json_rows(rows), ",\"warnings\":[", notes, "]}"))
}

# Does an Accept header prefer CSV? (text/csv named before any JSON type.)
wants_csv <- function(accept) {
  if (is.null(accept) || !nzchar(accept)) return(FALSE)
  types <- trimws(sub(";.*", "", strsplit(tolower(accept), ",", fixed = TRUE)[[1]]))
  csv <- match("text/csv", types)
  json <- match(TRUE, grepl("json", types))
  !is.na(csv) && (is.na(json) || csv < json)
}

api_set <- function(res, status, type, body) {
  res$status <- status
  res$setHeader("Content-Type", type)
  res$body <- body
  res
}

# The filter in front of every route: the token (when the server has one)
# and the CORS headers (when allowed). Health and the API's description
# need no token.
api_access <- function(req, res, token, cors) {
  if (!is.null(cors)) {
    res$setHeader("Access-Control-Allow-Origin", cors)
    res$setHeader("Vary", "Origin")
    if (identical(req$REQUEST_METHOD, "OPTIONS")) {
      res$setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
      res$setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept")
      res$status <- 204
      res$body <- ""
      return(res)
    }
  }
  open <- req$PATH_INFO %in% c("/v1/health", "/openapi.json")
  if (!is.null(token) && !open && !token_matches(bearer_token(req$HTTP_AUTHORIZATION), token)) {
    res$setHeader("WWW-Authenticate", "Bearer")
    return(api_error(res, 401, "tarnu_error_token", "Authorization",
                     "This server needs a token: send the header `Authorization: Bearer <token>`."))
  }
  plumber::forward()
}

# The token of an "Authorization: Bearer <token>" header, or "" without one.
bearer_token <- function(header) {
  if (is.null(header) || length(header) != 1 || is.na(header)) return("")
  m <- regmatches(header, regexec("^[Bb]earer[[:space:]]+(.*?)[[:space:]]*$", header))[[1]]
  if (length(m) == 2) m[2] else ""
}

# Whether `given` equals `token`, compared in constant time: the SHA-256
# digests of the two (32 bytes whatever their lengths) are compared over
# all their bytes, so the time taken tells nothing of the token, not even
# its length.
token_matches <- function(given, token) {
  digest <- function(x) as.integer(sodium::sha256(charToRaw(enc2utf8(x))))
  Reduce(bitwOr, bitwXor(digest(given), digest(token)), 0L) == 0L
}

# `token`: NULL, or one non-empty string.
check_token <- function(token) {
  if (is.null(token)) return(NULL)
  if (!(is.character(token) && length(token) == 1 && !is.na(token) && nzchar(token))) {
    abort("`token` must be NULL or one non-empty string.", argument = "token")
  }
  token
}

# `max_body_mb`: a positive number of megabytes, returned in bytes.
check_body_limit <- function(max_body_mb) {
  if (!(is.numeric(max_body_mb) && length(max_body_mb) == 1 && is.finite(max_body_mb) &&
        max_body_mb > 0)) {
    abort("`max_body_mb` must be one positive number of megabytes.", argument = "max_body_mb")
  }
  max_body_mb * 1e6
}

# `cors`: NULL, or one origin.
check_cors <- function(cors) {
  if (is.null(cors)) return(NULL)
  if (!(is.character(cors) && length(cors) == 1 && !is.na(cors) && nzchar(cors))) {
    abort("`cors` must be NULL or one origin, such as \"https://example.org\".",
          argument = "cors")
  }
  cors
}

# `port`: a whole number from 1 to 65535.
check_port <- function(port) {
  if (!(is.numeric(port) && length(port) == 1 && !is.na(port) && port == round(port) &&
        port >= 1 && port <= 65535)) {
    abort("`port` must be a whole number from 1 to 65535.", argument = "port")
  }
  as.integer(port)
}
