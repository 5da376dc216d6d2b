# The HTTP API, used as a client uses it: a server in a process of its own
# on a loopback port, requests over HTTP (helper-api.R).

token <- "test-token-\u00e9-42"
server_env <- new.env()

# The server of this file, started on first use (with a token and a body
# limit of 0.5 MB) and stopped by its process id when the tests end.
the_server <- function() {
  skip_if_not_installed("plumber")
  skip_if_not_installed("curl")
  skip_if_not_installed("jsonlite")
  if (is.null(server_env$server)) {
    server_env$server <- start_api(token = token, max_body_mb = 0.5)
    withr::defer(stop_api(server_env$server), envir = testthat::teardown_env())
  }
  server_env$server
}

post <- function(path, body, ...) api_request(the_server(), path, body = body, token = token, ...)

test_that("JSON rows, columns and rows with fields give wbgt()'s result to the last bit", {
  the_server()  # skips without plumber and curl
  set.seed(1)
  args <- random_rows(40)
  expected <- suppressWarnings(do.call(wbgt, args))
  expect_true(any(expected$status != 0) && any(expected$status == 0))
  for (form in c("columns", "rows", "fields")) {
    a <- post("/v1/wbgt", exact_json(args, form))
    expect_identical(a$status, 200L)
    expect_true(same_as_wbgt(answer_rows(a), expected), label = form)
  }
  warnings <- jsonlite::fromJSON(a$text)$warnings
  expect_true("tarnu_warning_failed_rows" %in% warnings$warning)
})

test_that("units, dew point and the output unit are wbgt()'s; an id comes back", {
  the_server()  # skips without plumber and curl
  body <- paste0('{"id": ["a", "b"], "time": ["2024-07-15T15:00:00-05:00", "2024-07-15T16:30-05:00"],',
                 '"latitude": 36.1, "longitude": -79.95, "solar": [800, 650.5],',
                 '"air_temperature": [91.4, 93], "dew_point": [70, 71.3], "wind_speed": [6.7, 4],',
                 '"pressure": 29.92, "wind_height": 10, "averaging_minutes": 60,',
                 '"temperature_unit": "F", "wind_unit": "mph", "pressure_unit": "inHg",',
                 '"output_unit": "F"}')
  expected <- wbgt(time = as.POSIXct(c("2024-07-15 20:00", "2024-07-15 21:30"), tz = "UTC"),
                   latitude = 36.1, longitude = -79.95, solar = c(800, 650.5),
                   air_temperature = c(91.4, 93), dew_point = c(70, 71.3),
                   wind_speed = c(6.7, 4), pressure = 29.92, wind_height = 10,
                   averaging_minutes = 60, temperature_unit = "F", wind_unit = "mph",
                   pressure_unit = "inHg", output_unit = "F", id = c("a", "b"))
  a <- post("/v1/wbgt", body)
  expect_identical(a$status, 200L)
  expect_true(same_as_wbgt(answer_rows(a), expected))
  expect_true("wbgt_f" %in% names(answer_rows(a)))
})

test_that("CSV in and out, with single values in the query and local times, is wbgt()'s result", {
  the_server()  # skips without plumber and curl
  set.seed(2)
  args <- random_rows(30)
  args$latitude <- 36.1
  args$longitude <- -79.95
  local <- format(args$time, "%Y-%m-%d %H:%M:%S", tz = "America/New_York")
  text <- lapply(args[c("solar", "air_temperature", "relative_humidity", "wind_speed", "pressure")],
                 function(x) ifelse(is.na(x), "", sprintf("%.17g", x)))
  # the shortest text of a double, as other programs write it, that R's
  # own reader takes for the neighbouring double
  text$air_temperature[1] <- "42.66780692036264"
  args$air_temperature[1] <- jsonlite::parse_json("42.66780692036264")
  # (under valgrind, which computes long doubles in 64 bits, R's reader
  # happens to find it)
  if (!nzchar(Sys.getenv("TARNU_UNDER_VALGRIND"))) {
    expect_false(args$air_temperature[1] == as.numeric("42.66780692036264"))
  }
  # text that needs quoting in the id column
  id <- paste0("st \"", seq_along(local), "\", N")
  csv <- paste0("id,time,solar,air_temperature,relative_humidity,wind_speed,pressure\r\n",
                paste(sprintf("\"%s\"", gsub("\"", "\"\"", id)), local, text$solar,
                      text$air_temperature, text$relative_humidity, text$wind_speed,
                      text$pressure, sep = ",", collapse = "\r\n"), "\r\n")
  query <- "?latitude=36.1&longitude=-79.95&wind_height=10&averaging_minutes=60&time_zone=America%2FNew_York"
  a <- post(paste0("/v1/wbgt", query), csv, type = "text/csv", accept = "text/csv")
  expect_identical(a$status, 200L)
  expect_match(a$type, "text/csv")
  rows <- utils::read.csv(text = a$text, colClasses = "character", check.names = FALSE)
  expected <- as.data.frame(suppressWarnings(do.call(wbgt, c(args, list(id = id)))))
  expect_identical(names(rows), names(expected))
  expect_identical(rows$id, id)
  # times in the zone asked for, with its offset (daylight saving: -04:00)
  expect_identical(rows$time, format(args$time, "%Y-%m-%dT%H:%M:%S-04:00", tz = "America/New_York"))
  for (k in setdiff(names(expected), c("id", "time", "status_message"))) {
    expect_identical(exact_numbers(rows[[k]]), as.double(expected[[k]]), label = k)
  }
  expect_identical(rows$status_message, expected$status_message)
  # the same file as a spreadsheet saves it, with a byte-order mark
  bom <- post(paste0("/v1/wbgt", query), c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw(csv)),
              type = "text/csv", accept = "text/csv")
  expect_identical(bom$text, a$text)
})

test_that("bad requests get their status, the condition's class, the field and the package's message", {
  the_server()  # skips without plumber and curl
  ok <- list(time = "2024-07-15T15:00-05:00", latitude = 36.1, longitude = -79.95,
             solar = 800, air_temperature = 33, relative_humidity = 55, wind_speed = 3,
             wind_height = 10, averaging_minutes = 60)
  json <- function(...) jsonlite::toJSON(utils::modifyList(ok, list(...)), auto_unbox = TRUE)
  without <- function(k) jsonlite::toJSON(ok[names(ok) != k], auto_unbox = TRUE)
  wbgt_message <- function(...) {
    args <- utils::modifyList(obs(), list(...))
    conditionMessage(tryCatch(do.call(wbgt, args), error = identity))
  }
  cases <- list(
    list("malformed JSON", substr(json(), 1, 40), 400L, "tarnu_error_body", "body"),
    list("not rows", "[1, 2]", 400L, "tarnu_error_body", "body"),
    list("empty body", "", 400L, "tarnu_error_body", "body"),
    list("CSV without a header", ",,\n1,2,3\n", 400L, "tarnu_error_body", "body", type = "text/csv"),
    list("not UTF-8", as.raw(c(0x7b, 0xff, 0xfe, 0x7d)), 400L, "tarnu_error_body", "body"),
    list("over the limit", strrep(" ", 6e5), 413L, "tarnu_error_body_size", "body"),
    list("a form", "a=1", 415L, "tarnu_error_media_type", "Content-Type",
         type = "application/x-www-form-urlencoded"),
    list("unknown unit", json(wind_unit = "furlongs"), 422L, "tarnu_error_units", "wind_unit",
         message = wbgt_message(wind_unit = "furlongs")),
    list("missing quantity", without("air_temperature"), 422L, "tarnu_error_argument",
         "air_temperature"),
    list("missing wind height", without("wind_height"), 422L, "tarnu_error_argument",
         "wind_height"),
    list("text for a number", json(air_temperature = "hot"), 422L, "tarnu_error_argument",
         "air_temperature", message = wbgt_message(air_temperature = "hot")),
    list("both humidities", json(dew_point = 20), 422L, "tarnu_error_argument", NULL,
         message = wbgt_message(dew_point = 20)),
    list("unknown field", json(colour = "red"), 422L, "tarnu_error_argument", "colour"),
    list("server's chunk size", json(chunk_size = 1), 422L, "tarnu_error_argument", "chunk_size"),
    list("time without offset", json(time = "2024-07-15T15:00"), 422L, "tarnu_error_argument", "time"),
    list("not a time", json(time = "15/07/2024 15:00"), 422L, "tarnu_error_argument", "time"),
    list("unknown time zone", json(time_zone = "Mars/Olympus"), 422L, "tarnu_error_argument",
         "time_zone"),
    list("time as a number", json(time = 1721073600), 422L, "tarnu_error_argument", "time"),
    list("nested value", sub("\"latitude\":36.1", "\"latitude\":{\"deg\":36.1}", json(), fixed = TRUE),
         422L, "tarnu_error_argument", "latitude"),
    list("unequal lengths", json(air_temperature = c(30, 31), wind_speed = c(1, 2, 3)), 422L,
         "tarnu_error_argument", "air_temperature")
  )
  for (case in cases) {
    a <- post("/v1/wbgt", case[[2]], type = case$type %||% "application/json")
    e <- jsonlite::fromJSON(a$text)
    expect_identical(a$status, case[[3]], label = case[[1]])
    expect_identical(e$error, case[[4]], label = case[[1]])
    if (!is.null(case[[5]])) expect_identical(e$argument, case[[5]], label = case[[1]])
    if (!is.null(case$message)) expect_identical(e$message, case$message, label = case[[1]])
    expect_match(a$type, "application/json")
  }
})

test_that("the token is needed, compared exactly, never echoed; health and the description are open", {
  s <- the_server()
  body <- exact_json(random_rows(1))
  for (given in list(NULL, "", "test-token", paste0(token, "x"), toupper(token), " ")) {
    a <- api_request(s, "/v1/wbgt", body = body, token = given)
    expect_identical(a$status, 401L)
    expect_identical(jsonlite::fromJSON(a$text)$error, "tarnu_error_token")
    expect_false(grepl("test-token", a$text, fixed = TRUE))
  }
  expect_identical(api_request(s, "/v1/wbgt", body = body, token = token)$status, 200L)
  expect_identical(api_request(s, "/v1/health", method = "GET")$status, 200L)
  d <- api_request(s, "/openapi.json", method = "GET")
  expect_identical(d$status, 200L)
  description <- jsonlite::fromJSON(d$text, simplifyVector = FALSE)
  expect_setequal(names(description$paths), c("/v1/wbgt", "/v1/guidance", "/v1/health", "/openapi.json"))
  expect_identical(api_request(s, "/v1/nothing", method = "GET", token = token)$status, 404L)
  expect_false(any(grepl(token, readLines(s$log, warn = FALSE), fixed = TRUE)))
})

test_that("the guidance route gives heat_stress_guidance()'s rows, and its errors", {
  the_server()  # skips without plumber and curl
  a <- post("/v1/guidance", paste0('{"wbgt": [24.5, 28.91, 31.2, null], "workload": "heavy",',
                                   '"acclimatized": false, "clothing": "cloth coveralls"}'))
  expect_identical(a$status, 200L)
  expected <- as.data.frame(heat_stress_guidance(c(24.5, 28.91, 31.2, NA), "heavy",
                                                 acclimatized = FALSE, clothing = "cloth coveralls"))
  rows <- answer_rows(a)
  expect_identical(names(rows), names(expected))
  for (k in names(expected)) {
    same <- if (is.numeric(expected[[k]])) {
      identical(as.double(rows[[k]]), as.double(expected[[k]]))
    } else {
      identical(as.character(rows[[k]]), as.character(expected[[k]]))
    }
    expect_true(same, label = k)
  }
  military <- post("/v1/guidance", '{"wbgt": 30, "workload": "hard", "guidance": "military"}',
                   accept = "text/csv")
  expect_match(military$type, "text/csv")
  expect_identical(utils::read.csv(text = military$text)$schedule,
                   heat_stress_guidance(30, "hard", guidance = "military")$schedule)
  for (case in list(list('{"workload": "heavy"}', "wbgt"),
                    list('{"wbgt": 30}', "workload"),
                    list('{"wbgt": 30, "workload": "juggling"}', NULL),
                    list('{"wbgt": 30, "workload": "heavy", "x": 1}', "x"))) {
    a <- post("/v1/guidance", case[[1]])
    expect_identical(a$status, 422L, label = case[[1]])
    if (!is.null(case[[2]])) expect_identical(jsonlite::fromJSON(a$text)$argument, case[[2]])
  }
})

test_that("parallel clients lose and corrupt nothing; random and truncated bodies never give a 500", {
  s <- the_server()
  set.seed(3)
  load <- api_load_run(s, requests = 120, clients = 6, rows = 5, token = token)
  expect_identical(load$failures, 0L)
  expect_identical(load$mismatches, 0L)
  fuzz <- api_fuzz_run(s, bodies = 300, token = token)
  expect_identical(fuzz$server_errors, 0L)
  expect_identical(fuzz$no_answer, 0L)
  expect_true(all(names(fuzz$statuses) %in% c("200", "400", "413", "415", "422")))
  expect_identical(api_request(s, "/v1/health", method = "GET")$status, 200L)
})

test_that("browsers of other origins are refused unless the server allows one", {
  s <- the_server()
  closed <- api_request(s, "/v1/health", method = "GET", origin = "https://elsewhere.example")
  expect_false("access-control-allow-origin" %in% names(closed$headers))
  open <- start_api(cors = "https://dash.example")
  withr::defer(stop_api(open))
  preflight <- api_request(open, "/v1/wbgt", method = "OPTIONS", origin = "https://dash.example")
  expect_identical(preflight$status, 204L)
  expect_identical(preflight$headers[["access-control-allow-origin"]], "https://dash.example")
  expect_match(preflight$headers[["access-control-allow-headers"]], "Authorization")
})

test_that("the server's arguments are checked and named", {
  skip_if_not_installed("plumber")
  cases <- list(list(token = ""), list(token = c("a", "b")), list(max_body_mb = 0),
                list(max_body_mb = NA_real_), list(cors = ""), list(port = 0),
                list(port = 80.5), list(host = ""))
  for (args in cases) {
    e <- tryCatch(do.call(serve_api, args), error = identity)
    expect_s3_class(e, "tarnu_error_argument")
    expect_identical(e$argument, names(args))
  }
})
