# The routines under gctorture: every allocation runs the garbage
# collector, so an object left unprotected while the routine still uses it
# is collected at once and the results (or R itself) go wrong.
calc <- function(cols) .Call(tarnu:::tarnu_calculate, cols)
esat <- function(t, p) .Call(tarnu:::tarnu_esat, t, p)

tortured <- function(expr) {
  gctorture(TRUE)
  on.exit(gctorture(FALSE))
  expr
}
error_of <- function(expr) tryCatch({ expr; NULL }, error = conditionMessage)

# One row of each status that valid input can produce: 0, -1 (a date the
# solar step rejects, and a humidity of 0 on which both wet-bulb solvers
# fail), 1 (missing) and 2 (invalid), and an ok row whose psychrometric
# solver alone fails. Status 3 needs the driver to return another code, or
# a non-finite result with code 0, which it never does for a validated row,
# so no table reaches it.
base <- c(2024, 7, 15, 12, 0, 0, 60, 0, 40, -75, 800, 1013, 30, 50, 3, 10, 0)
table_rows <- rbind(
  ok = base,
  solar_rejected = replace(base, c(3, 4, 5, 6, 7), c(1, 0, 0, 14, 1440)),
  dry_air = replace(base, 14, 0),
  missing = replace(base, 15, NA),
  invalid = replace(base, 13, NaN),
  ok_day_of_year = replace(base, c(1, 2, 3), c(2000, 0, 366)),
  ok_psychrometric_failed = c(2024, 8, 18, 20, 7, 0, 1440, 1, 0, 128, 437,
                              1046, -18.5, 1.35, 0, 2, 0.5)
)
small <- lapply(seq_len(17), function(k) unname(table_rows[, k]))

test_that("tarnu_calculate gives the same result under gctorture", {
  plain <- calc(small)
  expect_identical(plain$status, c(0L, -1L, -1L, 1L, 2L, 0L, 0L))
  expect_true(is.na(plain$psychrometric_wet_bulb_c[7]))
  expect_identical(tortured(calc(small)), plain)
  # one row and no rows: vectors of one small size class, so a collected
  # vector's memory is handed straight to the next allocation
  one <- lapply(small, `[`, 1)
  expect_identical(tortured(calc(one)), calc(one))
  empty <- lapply(1:17, function(k) numeric(0))
  expect_identical(tortured(calc(empty)), calc(empty))
})

test_that("tarnu_compute_rows and tarnu_row_table give the same result under gctorture", {
  compute <- function(cols, n) .Call(tarnu:::tarnu_compute_rows, cols, n, NULL)
  named <- stats::setNames(small, tarnu:::input_columns)
  named$wind_height_m <- 10
  named$urban <- c(FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, TRUE)
  plain <- compute(named, 7)
  full <- calc(lapply(named, function(x) rep_len(as.double(x), 7)))
  expect_identical(tarnu:::causes$status[plain$cause], full$status)
  expect_identical(plain[-1], full[-(1:2)])
  expect_identical(tortured(compute(named, 7)), plain)
  # judged by the rules, into new columns
  judge <- tarnu:::judgement(c(0L, 0L, 5L, 0L, 0L, 0L, 5L), list(implausible = "fail"))
  judged <- .Call(tarnu:::tarnu_compute_rows, named, 7, judge)
  expect_identical(tortured(.Call(tarnu:::tarnu_compute_rows, named, 7, judge)), judged)
  table <- .Call(tarnu:::tarnu_row_table)
  expect_identical(tortured(.Call(tarnu:::tarnu_row_table)), table)
})

test_that("tarnu_esat gives the same result under gctorture", {
  t <- c(273.15, NA, NaN, Inf, -1, 253.15, 300)
  p <- c(0, 0, 0, 0, 0, 1, 0.5)
  expect_identical(tortured(esat(t, p)), esat(t, p))
  expect_identical(tortured(esat(numeric(0), numeric(0))), numeric(0))
  # and the UTC fields of instants that the pipeline hands the batch routine
  t <- c(0, 1721055600, NA, Inf, -1e10)
  fields <- .Call(tarnu:::tarnu_utc_fields, t)
  expect_identical(tortured(.Call(tarnu:::tarnu_utc_fields, t)), fields)
})

test_that("result files are written and read the same under gctorture", {
  store <- tarnu:::result_store(2, withr::local_tempdir())
  res <- lapply(stats::setNames(nm = tarnu:::store_columns), function(name) {
    if (name %in% tarnu:::store_integers) c(0L, 3L) else c(1.5, NA)
  })
  store$put(1, tortured(tarnu:::store_rows(store$target, 1, res)))
  plain <- store$value()
  expect_identical(plain, res)
  expect_identical(tortured(store$value()), plain)
  # more values than the files hold
  read_three <- function() {
    .Call(tarnu:::tarnu_read_columns, unname(store$target), rep(FALSE, 7), 3, 40)
  }
  expect_identical(tortured(error_of(read_three())), error_of(read_three()))
})

test_that("shape errors are raised cleanly under gctorture", {
  shapes <- list(
    not_a_list = 1:17 + 0,
    too_few = small[1:16],
    integer_column = replace(small, 1, list(as.integer(small[[1]]))),
    unequal = replace(small, 2, list(small[[2]][1:3]))
  )
  plain <- lapply(shapes, function(s) error_of(calc(s)))
  expect_identical(lapply(shapes, function(s) tortured(error_of(calc(s)))), plain)
  expect_identical(unname(unlist(plain)), c(
    "native calculation requires exactly 17 input columns",
    "native calculation requires exactly 17 input columns",
    "native input column year must be numeric",
    "native input columns must have equal lengths"))
  expect_identical(tortured(error_of(esat(1L, 0))), "native esat inputs must be numeric")
  expect_identical(tortured(error_of(esat(c(1, 2), 0))),
                   "native esat inputs must have equal lengths")
  # R is still sound afterwards
  expect_identical(calc(small), calc(small))
})
