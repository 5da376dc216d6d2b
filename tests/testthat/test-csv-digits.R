# The CSV writer's own path for the 17 significant digits of doubles of
# ordinary size (exact 128-bit arithmetic), against the C library's
# "%.17g" where rounding, exponents and the switch between fixed and
# scientific forms can go wrong.

test_that("the writer's digits are \"%.17g\" at ties, powers of ten and the edges of its forms", {
  set.seed(11)
  powers <- 10^(-7:18)
  near <- c(powers, powers * (1 + 2^-52), powers * (1 - 2^-53), 2^-19, 2^-20, 2^-19 * (1 - 2^-53),
            9.99999999999999955e-7, 9.9999999999999995e-5, 99999999999999984, 2^53, 2^53 + 2)
  # j / 2^s with j odd has s decimals, so many of these fall exactly
  # halfway between two 17-digit numbers
  ties <- unlist(lapply(1:70, function(s) {
    j <- floor(stats::runif(40, 1, 2^min(52, s + 20)))
    (2 * j + 1) / 2^s
  }))
  # doubles of every binary exponent from 2^-21 to 2^58, their bits at random
  wide <- stats::runif(4000, 1, 2) * 2^sample(-21:58, 4000, replace = TRUE)
  measures <- round(stats::runif(4000, -40, 60), sample(0:3, 4000, replace = TRUE)) * 1.03
  x <- c(near, ties, wide, measures)
  x <- c(x, -x)
  x <- x[is.finite(x) & x != 0]
  lines <- strsplit(rawToChar(tarnu:::csv_bytes(data.frame(x = x))), "\r\n", fixed = TRUE)[[1]]
  text <- lines[-1]
  expect_identical(text, sprintf("%.17g", x))
  expect_identical(tarnu:::read_csv_body(charToRaw(paste0("x\n", paste(text, collapse = "\n"))))$x, x)
})
