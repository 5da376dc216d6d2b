test_that("saturation vapour pressure is the native value in either unit", {
  native <- .Call(tarnu:::tarnu_esat, c(273.15, 253.15, 253.15), c(0, 0, 1))
  expect_identical(saturation_vapor_pressure(c(0, -20)), native[1:2])
  expect_identical(saturation_vapor_pressure(c(273.15, 253.15), unit = "kelvin"), native[1:2])
  expect_identical(saturation_vapor_pressure(-20, over = "ice"), native[3])
  expect_identical(saturation_vapor_pressure(c(-20, -20), over = c("water", "ice")),
                   native[2:3])
  expect_identical(saturation_vapor_pressure(c(a = 0))[["a"]], native[1])
})

test_that("uncomputable temperatures are NA and bad arguments are errors", {
  expect_identical(saturation_vapor_pressure(c(NA, -300, Inf, 20))[1:3], rep(NA_real_, 3))
  expect_identical(saturation_vapor_pressure(0L), saturation_vapor_pressure(0))
  expect_error(saturation_vapor_pressure("20"), "`temperature` must be numeric")
  expect_error(saturation_vapor_pressure(20, over = "steam"), "`over` must be")
  expect_error(saturation_vapor_pressure(20, unit = "fahrenheit"), "`unit` must be")
  expect_error(saturation_vapor_pressure(1:3, over = c("water", "ice")), "`over` has length 2")
})
