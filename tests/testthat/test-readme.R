# The examples of README.md run as a reader would run them: every ```r block
# in order, in one session. A top-level call followed by lines "#> ..." must
# print exactly those lines (trailing blanks aside).

readme_path <- function() file.path("..", "..", "README.md")

# The ```r blocks of a markdown file, as lists of lines.
readme_blocks <- function(path) {
  lines <- readLines(path, encoding = "UTF-8")
  starts <- which(lines == "```r")
  ends <- which(lines == "```")
  lapply(starts, function(s) lines[(s + 1):(min(ends[ends > s]) - 1)])
}

# Runs one block in env: for each top-level call, what it printed, what it
# wrote to the standard error stream, its warnings, and the lines "#>" that
# follow it in the block (without the marker).
run_block <- function(lines, env) {
  exprs <- parse(text = lines, keep.source = TRUE, encoding = "UTF-8")
  last_lines <- vapply(attr(exprs, "srcref"), function(r) r[[3]], 0)
  lapply(seq_along(exprs), function(k) {
    after <- lines[-seq_len(last_lines[k])]
    shown <- after[cumsum(!startsWith(after, "#>")) == 0]
    warnings <- character()
    stderr <- utils::capture.output(type = "message", {
      printed <- utils::capture.output(withCallingHandlers(
        eval(exprs[[k]], env),
        warning = function(w) {
          warnings <<- c(warnings, conditionMessage(w))
          invokeRestart("muffleWarning")
        }))
    })
    list(code = paste(deparse(exprs[[k]]), collapse = "\n"),
         printed = trimws(printed, "right"),
         shown = trimws(sub("^#> ?", "", shown), "right"),
         stderr = stderr, warnings = warnings)
  })
}

test_that("the README's examples run as written and print what it shows", {
  skip_if_not(file.exists(readme_path()), "README.md is not part of the built package")
  withr::local_options(width = 80, digits = 7,
                       progressr.enable = getOption("progressr.enable"))
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({
    grDevices::dev.off()
    unlink(file)
    future::plan(future::sequential)
  })
  env <- new.env(parent = globalenv())
  calls <- unlist(lapply(readme_blocks(readme_path()), run_block, env = env),
                  recursive = FALSE)
  checked <- 0
  for (call in calls) {
    expect_identical(call$warnings, character(), label = call$code)
    if (length(call$shown) > 0) {
      expect_identical(call$printed, call$shown, label = call$code)
      checked <- checked + 1
    }
    # the progress bar shows in this non-interactive session
    if (grepl("with_progress", call$code)) {
      expect_match(paste(call$stderr, collapse = ""), "100%", fixed = TRUE)
    }
  }
  expect_gte(checked, 5)
  expect_s3_class(env$w, "tarnu_wbgt")
  expect_s3_class(env$ws, "tarnu_wbgt")
})

test_that("the README's pictures exist and its note on progress holds", {
  skip_if_not(file.exists(readme_path()), "README.md is not part of the built package")
  text <- paste(readLines(readme_path(), encoding = "UTF-8"), collapse = "\n")
  pictures <- regmatches(text, gregexpr("\\]\\((man/figures/[^)]+)\\)", text))[[1]]
  pictures <- sub("^\\]\\((.*)\\)$", "\\1", pictures)
  expect_gte(length(pictures), 2)
  expect_true(all(file.exists(file.path("..", "..", pictures))))

  # progressr is silent in a non-interactive session until enabled
  skip_if(interactive())
  g <- greensboro[1:30, ]
  call_chunked <- function(...) {
    utils::capture.output(type = "message", progressr::with_progress(
      w <- wbgt(g$time, 36.1, -79.95, pmax(g$ghi_w_m2, 0),
                g$air_temperature_c, dew_point = g$dew_point_c,
                wind_speed = g$wind_speed_m_s, wind_height = 10,
                averaging_minutes = 60, chunk_size = 10), ...))
  }
  withr::local_options(progressr.enable = NULL)
  expect_identical(call_chunked(), character())
  expect_match(paste(call_chunked(enable = TRUE), collapse = ""), "100%", fixed = TRUE)
})
