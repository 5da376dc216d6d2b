# Exposure limits, clothing, work/rest, the military table, the sport
# scheme and the advice in words.

# The next double below x.
just_below <- function(x) x - abs(x) * .Machine$double.eps

# Values that agree with the digits given, to half a unit of the last one.
expect_digits <- function(actual, expected, half_unit) {
  expect_lte(max(abs(actual - expected)), half_unit)
}

test_that("the limits, the clothing and the work/rest solution give the worked values", {
  limits <- data.frame(rate = c(180, 300, 415, 180, 300),
                       acclimatized = c(TRUE, TRUE, TRUE, FALSE, FALSE),
                       expected = c(30.76, 28.21, 26.59, 28.10, 24.97))
  expect_digits(exposure_limit(limits$rate, limits$acclimatized), limits$expected, 0.005)
  expect_identical(exposure_limit(c("light", "moderate", "heavy")),
                   exposure_limit(c(180, 300, 415)))
  expect_identical(metabolic_rate(c("rest", "light", "moderate", "heavy", "very heavy")),
                   c(115, 180, 300, 415, 520))

  # acclimatised, moderate work, rest at 115 W, WBGT 29 °C
  r <- work_rest(29, "moderate")
  expect_digits(r$work_share, 0.764, 0.0005)
  expect_identical(r$work_minutes_per_hour, 45)
  expect_identical(r$schedule, "45/15")
  expect_digits(r$margin_k, 28.21 - 29, 0.005)
  # the share is the largest that keeps within the limit, to the last bit
  within <- function(f) {
    exposure_limit(115 + f * (300 - 115)) - 29 >= 0
  }
  expect_true(within(r$work_share))
  expect_false(within(r$work_share + 2 * .Machine$double.eps))

  # each clothing raises the effective WBGT by its adjustment
  clothing <- c("work clothes" = 0, "cloth coveralls" = 0, "sms coveralls" = 0.5,
                "polyolefin coveralls" = 1, "double-layer woven" = 3,
                "vapour-barrier coveralls" = 11)
  got <- vapply(names(clothing), function(cl) {
    work_rest(25, "light", clothing = cl)$effective_wbgt_c
  }, numeric(1))
  expect_identical(unname(got), 25 + unname(clothing))
  expect_identical(work_rest(25, "light", clothing = 2.5)$effective_wbgt_c, 27.5)
})

test_that("the schedules: continuous, the usual cycles at their edges, none when even rest exceeds", {
  shares <- c(1, 1 - 1e-12, 0.75, 0.7499, 0.5, 0.4999, 0.25, 0.2499, 0, NA)
  expect_identical(tarnu:::schedule_of(shares),
                   c("continuous", "45/15", "45/15", "30/30", "30/30", "15/45", "15/45",
                     "none", "none", NA))
  r <- work_rest(c(18, 40, NA), "heavy")
  expect_identical(r$work_share, c(1, 0, NA))
  expect_identical(r$work_minutes_per_hour, c(60, 0, NA))
  expect_identical(r$schedule, c("continuous", "none", NA))

  # rest in a cooler place allows more work; the same hour in °F gives
  # the same answer
  sun <- work_rest(31, "moderate")
  shade <- work_rest(31, "moderate", rest_wbgt = 26)
  expect_gt(shade$work_share, sun$work_share)
  expect_equal(work_rest(31 * 9 / 5 + 32, "moderate", rest_wbgt = 26 * 9 / 5 + 32,
                         unit = "F"), shade, tolerance = 1e-12)
  # not acclimatised: the lower limit, less work
  expect_lt(work_rest(29, "moderate", acclimatized = FALSE)$work_share,
            work_rest(29, "moderate")$work_share)
})

test_that("more WBGT never gives more work, for any work rate, clothing and acclimatisation", {
  wbgt <- seq(10, 45, by = 0.01)
  cases <- expand.grid(rate = c(115, 180, 250, 300, 415, 520),
                       clothing = c(0, 0.5, 1, 3, 11), acclimatized = c(TRUE, FALSE),
                       rest_wbgt = c(NA, 24))
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    rest <- if (is.na(cs$rest_wbgt)) NULL else cs$rest_wbgt
    r <- work_rest(wbgt, cs$rate, acclimatized = cs$acclimatized, clothing = cs$clothing,
                   rest_wbgt = rest)
    label <- paste(unlist(cs), collapse = " ")
    expect_true(all(diff(r$work_share) <= 0), label = label)
    expect_true(all(diff(r$work_minutes_per_hour) <= 0), label = label)
    expect_true(all(diff(match(r$schedule, tarnu:::schedules$schedule)) >= 0), label = label)
  }
})

test_that("the military table: every cell, at its lower edge and inside, with water in quarts and litres", {
  # minutes of work per hour (60: no limit) and quarts per hour, by category
  table <- list(
    easy = list(minutes = c(60, 60, 60, 60, 50), water = c(0.5, 0.5, 0.75, 0.75, 1)),
    moderate = list(minutes = c(60, 50, 40, 30, 20), water = c(0.75, 0.75, 0.75, 0.75, 1)),
    hard = list(minutes = c(40, 30, 30, 20, 10), water = c(0.75, 1, 1, 1, 1))
  )
  edges <- c(78, 82, 85, 88, 90)
  inside <- c(80, 83.5, 86.9, 89.9, 104)
  for (workload in names(table)) {
    expected <- table[[workload]]
    for (f in list(edges, inside)) {
      g <- heat_stress_guidance(c(77.9, f), workload, guidance = "military", unit = "F")
      label <- paste(workload, f[1])
      expect_identical(g$work_minutes_per_hour, c(60, expected$minutes), label = label)
      expect_identical(g$water_qt_per_hour, c(NA, expected$water), label = label)
      expect_equal(g$water_l_per_hour, c(NA, expected$water) * 0.946352946)
      expect_identical(as.character(g$category), c("none", paste("category", 1:5)))
      expect_identical(g$schedule[1], "continuous")
    }
  }
  expect_identical(heat_stress_guidance(c(82, 85), "moderate", guidance = "military",
                                        unit = "F")$schedule, c("50/10", "40/20"))

  # body armour +5 °F; MOPP 4 +10 °F for easy work, +20 °F for the others
  adjusted <- function(f, workload, clothing) {
    heat_stress_guidance(f, workload, clothing = clothing, guidance = "military",
                         unit = "F")
  }
  expect_identical(as.character(adjusted(77, "hard", "body armour")$category), "category 2")
  expect_identical(as.character(adjusted(76.9, "hard", "body armour")$category), "category 1")
  expect_identical(adjusted(80, "easy", "mopp 4")$work_minutes_per_hour, 50)
  expect_identical(adjusted(70, "moderate", "mopp 4")$work_minutes_per_hour, 20)
  expect_identical(adjusted(69.9, "moderate", "mopp 4")$work_minutes_per_hour, 30)
  expect_equal(adjusted(70, "moderate", "mopp 4")$effective_wbgt_c, (90 - 32) * 5 / 9)

  # °C input reads the same cells; the limit is where the table first
  # limits the work (hard: category 1, moderate: 2, easy: 5)
  g <- heat_stress_guidance(c(26, 30), c("easy", "moderate"), guidance = "military")
  expect_identical(g$work_minutes_per_hour, c(60, 40))
  expect_equal(g$limit_c, (c(90, 82) - 32) * 5 / 9)
})

test_that("the sport scheme's bands hold at their edges in °C, °F and K", {
  labels <- c("almost safe", "caution", "warning", "heavy exercise prohibited",
              "exercise prohibited")
  edges <- list(C = c(21, 25, 28, 31), F = c(69.8, 77, 82.4, 87.8),
                K = c(21, 25, 28, 31) + 273.15)
  for (unit in names(edges)) {
    e <- edges[[unit]]
    got <- heat_stress_category(c(e, just_below(e)), "jsa", unit = unit)
    expect_identical(levels(got), labels)
    expect_identical(as.character(got), c(labels[2:5], labels[1:4]), label = unit)
  }
  tab <- heat_stress_thresholds("jsa")
  expect_identical(tab$lower_c, c(-Inf, 21, 25, 28, 31))
  expect_identical(tab$lower_f, c(-Inf, 69.8, 77, 82.4, 87.8))
  # the plot shades the same bands
  bands <- tarnu:::category_bands("jsa", "f", NULL)
  expect_identical(bands$lower, c(-Inf, 69.8, 77, 82.4, 87.8))
  expect_identical(bands$title[1], "JSA sport guidance")
  expect_identical(heat_stress_thresholds()$scheme[1:3], c("nws", "nws", "nws"))
})

test_that("the advice in words: one hour, several hours, the table's water ceilings, the summary", {
  one <- heat_stress_guidance(29, "moderate", clothing = "cloth coveralls")
  expect_identical(utils::capture.output(print(one)), c(
    "Heat-stress guidance (NIOSH exposure limits)",
    "moderate work (300 W), acclimatised, cloth coveralls: 45 min work / 15 min rest per hour",
    "  effective WBGT 29.0 \u00b0C, moderate (nws); limit of continuous work 28.2 \u00b0C (0.8 K above)",
    "Screening guidance for healthy adults, not medical advice."))

  army <- heat_stress_guidance(c(26, 29.5, NA), "moderate", guidance = "military")
  printed <- utils::capture.output(print(army))
  expect_identical(printed[2], "moderate work, acclimatised, work clothes")
  expect_match(printed[4], "40 min work / 20 min rest per hour; 0.75 qt \\(0.71 L\\) water per hour$")
  expect_match(printed[5], "no WBGT$")
  expect_true("Water: never more than 1.5 qt (1.4 L) per hour or 12 qt (11 L) per day." %in%
                printed)

  s <- summary(army)
  expect_identical(s$above, 1L)
  expect_identical(as.vector(s$schedules), c(1L, 0L, 1L, 0L, 0L, 0L, 1L))
  expect_identical(names(s$schedules)[1:3], c("continuous", "50/10", "40/20"))
  expect_match(paste(utils::capture.output(print(s)), collapse = "\n"),
               "3 rows; 1 above the limit of continuous work")

  # no rows: an empty frame that still prints who it is for
  who <- c(niosh = "moderate work (300 W), acclimatised, work clothes",
           military = "moderate work, acclimatised, work clothes")
  for (guidance in names(who)) {
    none <- heat_stress_guidance(numeric(), "moderate", guidance = guidance)
    expect_identical(nrow(none), 0L)
    expect_identical(utils::capture.output(print(none))[2], who[[guidance]])
  }
})

test_that("a wbgt() result keeps its keys and unit; °F and °C results give the same advice", {
  times <- as.POSIXct("2024-07-15 10:00", tz = "America/New_York") + 3600 * 0:3
  run <- function(unit) {
    wbgt(times, 36.1, -79.95, solar = c(600, 800, 850, 0), air_temperature = 33,
         relative_humidity = 55, wind_speed = 2, wind_height = 10,
         averaging_minutes = 60, output_unit = unit, id = 1:4)
  }
  wc <- suppressWarnings(run("C"))
  wf <- suppressWarnings(run("F"))
  gc <- heat_stress_guidance(wc, "heavy", clothing = "sms coveralls")
  gf <- heat_stress_guidance(wf, "heavy", clothing = "sms coveralls")
  expect_identical(gc$time, times)
  expect_identical(gc$id, 1:4)
  expect_identical(gc$wbgt_c, wc$wbgt_c)
  expect_equal(gf[names(gf) != "category"], gc[names(gc) != "category"], tolerance = 1e-12)
  expect_identical(gf$category, gc$category)
  expect_error(heat_stress_guidance(wf, "heavy", unit = "C"), class = "tarnu_error_argument")
})

test_that("bad input is a classed error naming the argument, or a warning for rates outside 115 to 520 W", {
  cases <- list(
    list(quote(exposure_limit("medium")), "metabolic_rate", "\"moderate\""),
    list(quote(exposure_limit(-10)), "metabolic_rate", "positive"),
    list(quote(exposure_limit(Inf)), "metabolic_rate", "positive"),
    list(quote(exposure_limit(NA_real_)), "metabolic_rate", "positive"),
    list(quote(exposure_limit(300, NA)), "acclimatized", "TRUE or FALSE"),
    list(quote(work_rest(29, "moderate", clothing = "tyvek")), "clothing",
         "\"vapour-barrier coveralls\""),
    list(quote(work_rest(29, "moderate", clothing = NA_real_)), "clothing", "finite"),
    list(quote(work_rest("29", "moderate")), "wbgt", "numeric"),
    list(quote(work_rest(1:3, "moderate", rest_wbgt = 1:2)), "rest_wbgt", "common length"),
    list(quote(heat_stress_guidance(29)), "workload", "\"very heavy\""),
    list(quote(heat_stress_guidance(29, "heavy", guidance = "military")), "workload",
         "\"easy\", \"moderate\", \"hard\""),
    list(quote(heat_stress_guidance(29, "hard", guidance = "military",
                                    clothing = "sms coveralls")), "clothing", "\"mopp 4\""),
    list(quote(heat_stress_guidance(29, "hard", acclimatized = FALSE, guidance = "military")),
         "acclimatized", "acclimatised soldiers"),
    list(quote(heat_stress_guidance(29, "hard", guidance = "military", rest_wbgt = 25)),
         "rest_wbgt", "military table sets the rest")
  )
  for (cs in cases) {
    err <- expect_error(eval(cs[[1]]), class = "tarnu_error_argument")
    expect_identical(err$argument, cs[[2]], label = deparse(cs[[1]]))
    expect_match(conditionMessage(err), cs[[3]], fixed = TRUE)
  }
  expect_error(heat_stress_guidance(85, "hard", guidance = "military", unit = "Rankine"),
               class = "tarnu_error_units")
  w <- expect_warning(exposure_limit(c(100, 300, 600)), class = "tarnu_warning_metabolic_rate")
  expect_identical(w$argument, "metabolic_rate")
  expect_match(conditionMessage(w), "2 rates outside 115 to 520 W")
  expect_warning(heat_stress_guidance(85, "moderate"), class = "tarnu_warning_units")
})

test_that("plot() shades the hours whose work exceeds its limit, darker for more rest", {
  times <- as.POSIXct("2024-07-15 06:00", tz = "UTC") + 3600 * c(0:4, 7:8)
  g <- heat_stress_guidance(c(20, 29, 30, 34, NA, 29, 20), "moderate")
  g$time <- times
  p <- tarnu:::guidance_plot_data(g, NULL, NULL)
  limited <- c(2, 3, 4, 6)
  expect_identical(g$schedule[limited], c("45/15", "30/30", "none", "45/15"))
  expect_identical(p$shade$to, as.numeric(times[limited]))
  expect_identical(p$shade$to - p$shade$from, rep(3600, 4))
  expect_identical(p$shade$rest, c(0.25, 0.5, 1, 0.25))
  # the curves break at the missing row and at the gap of three hours
  runs <- rle(!is.na(p$lines$wbgt_c))
  expect_identical(runs$lengths[runs$values], c(4L, 2L))

  file <- withr::local_tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  expect_identical(withVisible(plot(g))$visible, FALSE)
  grDevices::dev.off()
})
