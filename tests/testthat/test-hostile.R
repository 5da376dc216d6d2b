# Random tables of hostile values: every row must come back with a status
# and a message, the result columns must agree with the status, and a row's
# result must not depend on the rows around it.
calc <- function(cols) .Call(tarnu:::tarnu_calculate, cols)

hostile_values <- c(NA, NaN, Inf, -Inf, 1e308, -1e308, .Machine$double.xmax,
                    5e-324, -5e-324, 2.2e-308, 0, -0, -1, 2^31, -2^31 - 1,
                    2^53, -2^53, 9.3e18, 1e10, 0.5, 1e-10)

# A plausible value for each of the 17 columns, drawn at random.
plausible_row <- function() {
  list(sample(c(1950, 1987, 2000, 2023, 2024, 2049), 1), sample(0:12, 1),
       sample(c(1:28, 29, 31, 365, 366), 1), sample(0:23, 1),
       sample(0:59, 1), sample(-12:14, 1), sample(c(0, 1, 15, 60, 1440), 1),
       sample(0:1, 1), runif(1, -90, 90), runif(1, -180, 180),
       sample(c(0, runif(3, 0, 1200)), 1), runif(1, 500, 1100),
       runif(1, -40, 50), sample(c(0, 100, runif(4, 1, 100)), 1),
       sample(c(0, runif(3, 0, 20)), 1), sample(c(2, 10, 0.5, 30), 1),
       runif(1, -3, 3))
}

hostile_table <- function(n) {
  rows <- replicate(n, plausible_row(), simplify = FALSE)
  cols <- lapply(1:17, function(k) vapply(rows, `[[`, numeric(1), k))
  for (r in seq_len(n)) {
    bad <- sample(17, sample(0:3, 1, prob = c(0.4, 0.3, 0.2, 0.1)))
    for (k in bad) cols[[k]][r] <- sample(hostile_values, 1)
  }
  cols
}

row_of <- function(cols, i) lapply(cols, `[`, i)
result_row <- function(res, i) lapply(res, `[`, i)

withr::local_seed(20240615)
cols <- hostile_table(3000)
res <- calc(cols)
value_columns <- c("estimated_wind_speed_m_s", "globe_temperature_c",
                   "natural_wet_bulb_c", "psychrometric_wet_bulb_c", "wbgt_c")

test_that("every hostile row gets a status and a message that agree", {
  expect_named(res, c("status", "status_message", value_columns))
  expect_type(res$status, "integer")
  expect_true(all(lengths(res) == 3000))
  expect_true(all(res$status %in% c(-1L, 0L, 1L, 2L, 3L)))
  expect_false(anyNA(res$status_message))
  expect_true(all(nzchar(res$status_message)))
  msg <- res$status_message
  expect_true(all(msg[res$status == 0] == "ok"))
  expect_true(all(msg[res$status == -1] == "solver did not converge"))
  expect_true(all(msg[res$status == 3] ==
                    "native calculation returned an invalid result"))
  expect_true(all(startsWith(msg[res$status == 2], "invalid input: ")))
  # R's NA, and only R's NA, makes a row missing; the first such column names it.
  has_na <- Reduce(`|`, lapply(cols, function(x) is.na(x) & !is.nan(x)))
  expect_identical(res$status == 1L, has_na)
  first_na <- apply(sapply(cols, function(x) is.na(x) & !is.nan(x)), 1,
                    function(m) which(m)[1])
  names17 <- c("year", "month", "day", "hour", "minute", "gmt_offset_hours",
               "averaging_minutes", "urban", "latitude_deg_north",
               "longitude_deg_east", "solar_w_m2", "pressure_hpa",
               "air_temperature_c", "relative_humidity_percent",
               "wind_speed_m_s", "wind_height_m",
               "vertical_temperature_difference_c")
  expect_identical(msg[has_na], paste0("missing input: ", names17[first_na[has_na]]))
  # the mix reaches every kind of row that valid input can produce
  expect_true(all(c(-1L, 0L, 1L, 2L) %in% res$status))
})

test_that("values are NA unless the row is ok, and finite when it is", {
  ok <- res$status == 0L
  for (v in value_columns) expect_true(all(is.na(res[[v]][!ok])), info = v)
  for (v in setdiff(value_columns, "psychrometric_wet_bulb_c"))
    expect_true(all(is.finite(res[[v]][ok])), info = v)
  # the psychrometric solver alone may fail in an ok row: NA, never -9999
  psy <- res$psychrometric_wet_bulb_c[ok]
  expect_true(all(is.finite(psy) | (is.na(psy) & !is.nan(psy))))
  expect_false(any(res$wbgt_c %in% -9999 | res$globe_temperature_c %in% -9999))
})

test_that("a row's result does not depend on the rest of the table", {
  perm <- sample(3000)
  shuffled <- calc(lapply(cols, `[`, perm))
  expect_identical(lapply(shuffled, `[`, order(perm)), res)
  picked <- sample(3000, 150)
  alone <- lapply(picked, function(i) calc(row_of(cols, i)))
  expect_identical(alone, lapply(picked, function(i) result_row(res, i)))
})
