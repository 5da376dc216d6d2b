esat <- function(t, p) .Call(tarnu:::tarnu_esat, t, p)

test_that("saturation vapour pressure has its exact single-precision values", {
  expect_identical(
    esat(c(273.15, 253.15, 253.15), c(0, 0, 1)),
    c(6.136545658111572, 1.2587957382202148, 1.036800503730774)
  )
  expect_identical(esat(253.15, -0), esat(253.15, 0))
})

test_that("arguments of the wrong type or length are errors", {
  expect_error(esat(273L, 0), "^native esat inputs must be numeric$")
  expect_error(esat(273, 0L), "^native esat inputs must be numeric$")
  expect_error(esat(TRUE, 0), "^native esat inputs must be numeric$")
  expect_error(esat(list(273), 0), "^native esat inputs must be numeric$")
  expect_error(esat(c(1, 2, 3), 0), "^native esat inputs must have equal lengths$")
  # the type is tested before the length
  expect_error(esat(c(1, 2, 3), 0L), "^native esat inputs must be numeric$")
})

test_that("uncomputable elements are NA at their own position only", {
  bad_t <- c(NA, NaN, Inf, -Inf, 0, -5)
  got <- esat(c(273.15, bad_t, 253.15), rep(0, length(bad_t) + 2))
  expect_identical(got, c(6.136545658111572, rep(NA_real_, length(bad_t)),
                          1.2587957382202148))
  bad_p <- c(0.5, 2, -1, NA, NaN, Inf, -Inf, 1e10)
  got <- esat(rep(253.15, length(bad_p) + 2), c(1, bad_p, 0))
  expect_identical(got, c(1.036800503730774, rep(NA_real_, length(bad_p)),
                          1.2587957382202148))
})

test_that("empty vectors give an empty result", {
  expect_identical(esat(double(), double()), double())
})
