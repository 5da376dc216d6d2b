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
    # from the coldest to the hottest WBGT a category is given for
    got <- heat_stress_category(c(-100, below, thresholds, 60), scheme)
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
  hit <- heat_stress_category(pmax(tab$lower_c[tab$scheme == "navy"], -100), "navy")
  expect_identical(as.character(hit), tab$category[tab$scheme == "navy"])
  # thresholds convert with the exact factors, not the 1.8 of result columns
  # (which gives other doubles for 21 and 31 °C)
  expect_identical(tab$lower_f[tab$scheme == "jsa"], c(-Inf, c(21, 25, 28, 31) * 9 / 5 + 32))
  expect_identical(tab$lower_c[tab$scheme == "nws"], c(-Inf, (c(80, 85, 88, 90) - 32) * 5 / 9))
})

test_that("values no WBGT reaches get no category, with a warning", {
  cases <- list(
    # 78 °F given as °C: NA with the unit's advice, never "extreme"
    list(wbgt = 78, unit = NULL, na = TRUE,
         warning = "looks like .F; set `unit = \"F\"`. The 1 value outside -100 to 60 .C, which no WBGT reaches, is NA.$"),
    list(wbgt = c(20, 30, 60.001), unit = "C", na = c(FALSE, FALSE, TRUE),
         warning = "^`wbgt` has 1 value outside -100 to 60 .C, which no WBGT reaches: it is NA.$"),
    list(wbgt = c(-Inf, Inf, 25), unit = "C", na = c(TRUE, TRUE, FALSE),
         warning = "2 values outside -100 to 60 .C.*they are NA"),
    # the same bounds in the other units
    list(wbgt = c(140, 140.01), unit = "F", na = c(FALSE, TRUE), warning = "outside -148 to 140 .F"),
    list(wbgt = c(173.15, 173.14), unit = "K", na = c(FALSE, TRUE), warning = "outside 173.15 to 333.15 K"),
    list(wbgt = c(-100, 60), unit = "C", na = c(FALSE, FALSE), warning = NULL)
  )
  for (case in cases) {
    run <- function() do.call(heat_stress_category, c(list(case$wbgt), case["unit"][!is.null(case$unit)]))
    if (is.null(case$warning)) {
      got <- expect_silent(run())
    } else {
      expect_warning(got <- run(), case$warning, class = "tarnu_warning_units")
    }
    expect_identical(is.na(got), case$na, label = paste(case$wbgt, collapse = " "))
  }
  expect_identical(as.character(heat_stress_category(60, unit = "C")), "extreme")
})
