# The compiled CSV reader and writer of the HTTP API (and of the app's
# download), and its ISO 8601 times, called in this process.

read_csv_body <- tarnu:::read_csv_body
csv_bytes <- tarnu:::csv_bytes
csv_text <- function(frame, ...) rawToChar(csv_bytes(frame, ...))

test_that("the reader splits quoted cells, any line end, a byte-order mark and blank lines", {
  expected <- list(id = c("a,b", "say \"hi\"", "two\nlines"), x = c(1, NA, 2.5),
                   ok = c(TRUE, FALSE, NA), note = c(NA, "x", NA))
  bodies <- list(
    lf = 'id,x,ok,note\n"a,b",1,TRUE,\n"say ""hi""",,false,x\n"two\nlines",2.5,,NA\n',
    crlf = 'id,x,ok,note\r\n"a,b",1,TRUE,\r\n"say ""hi""",,false,x\r\n"two\nlines",2.5,,NA',
    cr = 'id,x,ok,note\r"a,b",1,TRUE,\r"say ""hi""",,false,x\r"two\nlines",2.5,,NA\r',
    # as spreadsheets save it: a byte-order mark, spaces around cells, blank lines
    spreadsheet = paste0("\ufeff id , x ,ok, note \r\n\r\n", ' "a,b" , 1 ,TRUE,""\r\n',
                         '"say ""hi""", NA ,FALSE,x\r\n   \r\n"two\nlines",2.5, , \r\n'))
  for (form in names(bodies)) {
    body <- bodies[[form]]
    expect_identical(read_csv_body(body), expected, label = form)
    expect_identical(read_csv_body(charToRaw(enc2utf8(body))), expected, label = form)
  }
  # text in a column of numbers makes it text, as wbgt() then refuses it
  expect_identical(read_csv_body("t,v\n1,2\n3,hot\n")$v, c("2", "hot"))
  expect_identical(read_csv_body("a\n\u00e9t\u00e9\n")$a, "\u00e9t\u00e9")
  expect_identical(Encoding(read_csv_body("a\n\u00e9t\u00e9\n")$a), "UTF-8")
})

test_that("numbers read as the nearest double, where R's own reader may miss it", {
  skip_if(nzchar(Sys.getenv("TARNU_UNDER_VALGRIND")), "decimal parsing differs under valgrind")
  cells <- c("42.66780692036264", ".5", "5.", "+1e-3", "-0.25E+2", "007", "1e999", "-1e999",
             "1e-999", "4.9406564584124654e-324", "2.2250738585072011e-308",
             "1.7976931348623157e308", "1.7976931348623159e308")
  expected <- c(0x1.5557ab2798001p+5, 0.5, 5, 0.001, -25, 7, Inf, -Inf, 0,
                4.9406564584124654e-324, 0x0.fffffffffffffp-1022, .Machine$double.xmax, Inf)
  expect_false(as.numeric(cells[1]) == expected[1])  # the fixture R rounds the wrong way
  got <- read_csv_body(paste0("v\n", paste(cells, collapse = "\n"), "\n"))$v
  expect_identical(got, expected)
  expect_identical(tarnu:::text_column(cells), expected)
})

test_that("the writer's 17 digits are the JSON answer's and read back as the same doubles", {
  set.seed(7)
  x <- c(stats::runif(300, -50, 50), stats::rnorm(300) * 10^stats::runif(300, -300, 300),
         2^-1074, 2^-1022, .Machine$double.xmax, 0.1, 1 / 3, 100, -0, 1e16, 1e17, 1e-5)
  text <- strsplit(csv_text(data.frame(x = x)), "\r\n", fixed = TRUE)[[1]][-1]
  expect_identical(text, tarnu:::number_text(x))
  expect_identical(read_csv_body(csv_text(data.frame(x = x)))$x, x)
})

test_that("the writer quotes text where it must, leaves missing cells empty and keeps the column order", {
  frame <- data.frame(`a "b"` = c("x,y", "q\"r", "line\nbreak", NA, "\u00e9"),
                      n = c(1L, NA, -3L, 0L, 2147483647L), v = c(NaN, Inf, NA, -1.5, 2),
                      ok = c(TRUE, FALSE, NA, TRUE, TRUE),
                      f = factor(c("lo", "hi", "lo", NA, "hi")), check.names = FALSE)
  frame$time <- as.POSIXct(c(0, -0.5, NA, 1721073600.9, 253402300799), origin = "1970-01-01",
                           tz = "UTC")
  expected <- paste0('"a ""b""",n,v,ok,f,time\r\n',
                     '"x,y",1,,TRUE,lo,1970-01-01T00:00:00Z\r\n',
                     '"q""r",,,FALSE,hi,1969-12-31T23:59:59Z\r\n',
                     '"line\nbreak",-3,,,lo,\r\n',
                     ',0,-1.5,TRUE,,2024-07-15T20:00:00Z\r\n',
                     '\u00e9,2147483647,2,TRUE,hi,9999-12-31T23:59:59Z\r\n')
  expect_identical(csv_text(frame), enc2native(expected))
  expect_identical(csv_text(frame[0, ], eol = "\n"), '"a ""b""",n,v,ok,f,time\n')
  # a time zone other than UTC: the local time with its offset
  local <- data.frame(time = as.POSIXct("2024-07-15 16:00", tz = "America/New_York"))
  expect_identical(csv_text(local, eol = "\n"), "time\n2024-07-15T16:00:00-04:00\n")
  # what it writes, it reads back
  back <- read_csv_body(csv_bytes(frame))
  expect_identical(back[["a \"b\""]], frame[["a \"b\""]])
  expect_identical(back$v, c(NA, NA, NA, -1.5, 2))
})

test_that("an unreadable body is a 400 error that says where", {
  cases <- list(
    list('a,b\n1,"2\n3,4\n', "the quoted cell that begins on line 2 is never closed"),
    list('a,b\n"1\n1",2\n3,"4"x\n', "line 4 has text after the closing quote of a cell"),
    list("a,b\n1,2\n3\n", "line 3 has 1 cell where the header names 2 columns"),
    list("a,b\n1,2,3\n", "line 2 has 3 cells where the header names 2 columns"),
    list(",b\n1,2\n", "the first line must name every column once"),
    list("a,a\n1,2\n", "the first line must name every column once"),
    list("\n\n", "the first line must name every column once"),
    list(as.raw(c(0x61, 0x0a, 0x31, 0x00)), "it holds NUL bytes"),
    list(as.raw(c(0x61, 0x0a, 0xff)), "it is not UTF-8 text"),
    list(as.raw(c(0x61, 0x0a, 0xc0, 0xaf)), "it is not UTF-8 text"),        # overlong "/"
    list(as.raw(c(0x61, 0x0a, 0xed, 0xa0, 0x80)), "it is not UTF-8 text"),  # a surrogate
    list(as.raw(c(0x61, 0x0a, 0xe2, 0x82)), "it is not UTF-8 text"))        # cut short
  for (case in cases) {
    e <- tryCatch(read_csv_body(case[[1]]), error = identity)
    expect_s3_class(e, "tarnu_error_body")
    expect_identical(e$reason, case[[2]])
    expect_identical(e$argument, "body")
  }
})

test_that("ISO 8601 times are read with their offsets, and wrong ones are refused by row", {
  parse <- tarnu:::parse_iso_times
  got <- parse(c("2024-07-15T15:00-05:00", "2024-07-15 20:00:30.25Z", "2024-07-16T01:30+0530",
                 "2024-02-29T00:00:00 +00:00", "", NA, "0999-12-31T23:00-01:00"))
  expected <- as.POSIXct(c("2024-07-15 20:00:00", "2024-07-15 20:00:30.25", "2024-07-15 20:00:00",
                           "2024-02-29 00:00:00", NA, NA, NA), tz = "UTC")
  expected[7] <- as.POSIXct("1000-01-01", tz = "UTC")
  expect_identical(unclass(got), unclass(expected))
  expect_identical(format(got[2], "%OS2", tz = "UTC"), "30.25")
  for (bad in c("2023-02-29T00:00Z", "2024-07-15T24:00Z", "2024-07-15T12:60Z",
                "2024-07-15T12:00:60Z", "2024-07-15T12:00+19:00", "2024-07-15T12:00:5Z",
                "2024-7-15T12:00Z", "2024-07-15T12:00Zulu")) {
    e <- tryCatch(parse(c("2024-07-15T12:00Z", bad)), error = identity)
    expect_s3_class(e, "tarnu_error_argument")
    expect_match(conditionMessage(e), "(row 2) is not an ISO 8601", fixed = TRUE, label = bad)
  }
  # written back in UTC, the seconds cut as format() cuts them
  expect_identical(tarnu:::format_iso_times(got),
                   c("2024-07-15T20:00:00Z", "2024-07-15T20:00:30Z", "2024-07-15T20:00:00Z",
                     "2024-02-29T00:00:00Z", NA, NA, "1000-01-01T00:00:00Z"))
})
