# The checked files of the runner and the checkpoint: one header, one
# atomic write, one checked read.

# A checked file of the doubles x and the integers i in a new folder, with
# the checksum of each as its parts: list(path, sums, identity).
checked_fixture <- function(x = c(1.5, NA, -Inf, 0), i = c(7L, NA, -3L),
                            env = parent.frame()) {
  path <- file.path(withr::local_tempdir(.local_envir = env), "f")
  identity <- "test column of run 1, rows 1 to 4"
  sums <- c(.Call(tarnu:::tarnu_checksum, x, 0, length(x)),
            .Call(tarnu:::tarnu_checksum, i, 0, length(i)))
  header <- tarnu:::checked_header(identity, 8 * length(x) + 4 * length(i), sums)
  written <- tarnu:::write_checked(path, header, function(tmp, start) {
    c(tarnu:::write_values(x, 0, length(x), tmp, start),
      tarnu:::write_values(i, 0, length(i), tmp, start + 8 * length(x)))
  })
  stopifnot(identical(written, sums))
  list(path = path, sums = sums, identity = identity)
}

# The values of the fixture's file, read as its users read them; a wrong
# file is an error of class tarnu_error_io naming it.
read_fixture <- function(f, identity = f$identity) {
  bad <- function(reason) tarnu:::abort_io("Cannot use", f$path, reason)
  opened <- tarnu:::open_checked(f$path, identity, 2, 44, bad)
  list(x = tarnu:::read_checked_values(f$path, opened, "double", 0, 4, opened$sums[1], bad),
       i = tarnu:::read_checked_values(f$path, opened, "integer", 8, 3, opened$sums[2], bad))
}

test_that("a checked file gives back its values; one that is not as written is rejected", {
  f <- checked_fixture()
  expect_identical(read_fixture(f), list(x = c(1.5, NA, -Inf, 0), i = c(7L, NA, -3L)))
  expect_false(file.exists(paste0(f$path, ".tmp")))
  original <- readBin(f$path, "raw", file.size(f$path))
  n <- length(original)
  flip <- function(bytes, at) replace(bytes, at, xor(bytes[at], as.raw(1)))
  cases <- list(
    "cut short" = list(function(b) b[seq_len(n - 4)], sprintf("it has %d bytes where %d were", n - 4, n)),
    "cut in its header" = list(function(b) b[1:20], "too few for its header"),
    "grown" = list(function(b) c(b, as.raw(0)), sprintf("where %d were expected", n)),
    "another magic" = list(function(b) replace(b, 1, charToRaw("X")), "not a working file of tarnu"),
    "an older block" = list(function(b) replace(b, 1:8, charToRaw("TARNUBLK")),
                            "older version of tarnu"),
    "another version" = list(function(b) flip(b, 16), "not that of this run's file"),
    "a changed size" = list(function(b) flip(b, 40), "not that of this run's file"),
    "another identity" = list(function(b) flip(b, 41), "not that of this run's file"),
    "a value changed" = list(function(b) flip(b, n - 20), "values 1 to 4 are not those written"),
    "a checksum changed" = list(function(b) flip(b, n - 44 - 1), "values 9 to 11 are not those"),
    "a zero where a value was" = list(function(b) replace(b, n - 36 - 0:7, as.raw(0)),
                                      "values 1 to 4 are not those written")
  )
  for (case in names(cases)) {
    writeBin(cases[[case]][[1]](original), f$path)
    err <- expect_error(read_fixture(f), cases[[case]][[2]], fixed = TRUE,
                        class = "tarnu_error_io", label = case)
    expect_identical(err$file, f$path, label = case)
  }
  writeBin(original, f$path)
  expect_error(read_fixture(f, "test column of run 2, rows 1 to 4"), "not that of this run")
})

test_that("a checked file that cannot be written whole leaves nothing under its name", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "f")
  header <- tarnu:::checked_header("a file", 16)
  # the content falls short of what the header announces, or a write fails
  fills <- list(short = function(tmp, start) tarnu:::write_values(1, 0, 1, tmp, start),
                failed = function(tmp, start) stop("the disk is gone"))
  reasons <- c(short = "56 bytes were written of 64", failed = "the disk is gone")
  for (fill in names(fills)) {
    err <- expect_error(tarnu:::write_checked(path, header, fills[[fill]]),
                        class = "tarnu_error_io", label = fill)
    expect_identical(err$file, path, label = fill)
    expect_match(err$reason, reasons[[fill]], fixed = TRUE, label = fill)
    expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), character(), label = fill)
  }
  # a folder that is not there: the system's words
  err <- expect_error(tarnu:::write_checked(file.path(dir, "none", "f"), header, fills$short),
                      class = "tarnu_error_io")
  expect_match(err$reason, "No such file or directory", fixed = TRUE)
})
