# A long call must give way when R asks it to stop. R checks its time
# limits at the same poll as a user interrupt (R_CheckUserInterrupt), so an
# elapsed-time limit ends the call like an interrupt would.
calc <- function(cols) .Call(tarnu:::tarnu_calculate, cols)

test_that("a long call stops at R's elapsed-time limit and R stays usable", {
  withr::local_language("en")
  row <- list(2024, 7, 15, 12, 0, 0, 60, 0, 40, -75, 800, 1013, 30, 50, 3, 10, 0)
  before <- calc(row)
  big <- lapply(row, rep, 1e6)
  finished <- FALSE
  on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
  err <- tryCatch({
    setTimeLimit(elapsed = 0.2, transient = TRUE)
    calc(big)
    finished <- TRUE
  }, error = identity)
  setTimeLimit(elapsed = Inf)
  expect_false(finished)
  expect_s3_class(err, "error")
  expect_match(conditionMessage(err), "reached elapsed time limit")
  # nothing is left behind: the next calls work and agree with earlier ones
  expect_identical(calc(row), before)
  expect_identical(calc(lapply(row, rep, 3000))$status, rep(0L, 3000))
})
