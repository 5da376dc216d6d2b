test_that("the routines are reachable only as registered symbols", {
  expect_s3_class(tarnu:::tarnu_esat, "NativeSymbolInfo")
  expect_s3_class(tarnu:::tarnu_calculate, "NativeSymbolInfo")
  expect_identical(tarnu:::tarnu_esat$numParameters, 2L)
  expect_identical(tarnu:::tarnu_calculate$numParameters, 1L)
  expect_error(.Call("tarnu_esat", 273.15, 0, PACKAGE = "tarnu"))
  expect_error(.Call("tarnu_calculate", list(), PACKAGE = "tarnu"))
})

test_that("the shared library exports its initialisation hook and nothing else", {
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm is not available")
  so <- getLoadedDLLs()[["tarnu"]][["path"]]
  out <- system2(nm, c("-D", "--defined-only", shQuote(so)), stdout = TRUE)
  symbols <- sub("^[0-9a-fA-F]+ +[A-Za-z] +", "", out)
  expect_identical(symbols, "R_init_tarnu")
})
