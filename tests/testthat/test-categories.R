test_that("a value exactly at a threshold belongs to the higher category", {
  cases <- list(
    nws = list(f = c(80, 85, 88, 90),
               labels = c("low", "moderate", "high", "very high", "extreme")),
    military = list(f = c(78, 82, 85, 88, 90),
                    labels = c("none", paste("category", 1:5))),
    navy = list(f = c(80, 85, 88, 90),
                labels = c("white", "green", "yellow", "red", "black"))
  )
  for (scheme in names(cases)) {
    thresholds <- (cases[[scheme]]$f - 32) * 5 / 9
    labels <- cases[[scheme]]$labels
    below <- thresholds - 1e-9
    got <- heat_stress_category(c(-Inf, below, thresholds, Inf), scheme)
    expect_true(is.ordered(got))
    expect_identical(levels(got), labels)
    k <- length(thresholds)
    expect_identical(as.character(got),
                     c(labels[1], labels[1:k], labels[2:(k + 1)], labels[k + 1]),
                     label = scheme)
  }
  expect_identical(as.character(heat_stress_category(26.666666666666667)), "moderate")
  expect_identical(as.character(heat_stress_category(26.666666666666664)), "low")
})

test_that("NA stays NA and the default scheme is the weather service's", {
  got <- heat_stress_category(c(NA, NaN, 30))
  expect_identical(as.character(got), c(NA, NA, "high"))
  expect_identical(levels(got)[1], "low")
  expect_error(heat_stress_category(30, "army"), "`scheme` must be one of")
  expect_error(heat_stress_category("30"), "`wbgt` must be numeric")
})

test_that("the thresholds table matches the categories", {
  tab <- heat_stress_thresholds()
  expect_identical(unique(tab$scheme), c("nws", "military", "navy", "jsa"))
  hit <- heat_stress_category(tab$lower_c[tab$scheme == "navy"], "navy")
  expect_identical(as.character(hit), tab$category[tab$scheme == "navy"])
})
