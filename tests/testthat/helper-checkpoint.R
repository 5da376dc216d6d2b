# Helpers of the tests of runs to a file: runs stopped, checkpoints and
# runs in other processes.

# grid_wbgt() with a handler run after the block number `at` is kept (the
# progress of the run), which may stop it or change the disk.
after_block <- function(at, handler, ...) {
  withr::local_options(progressr.enable = TRUE)
  steps <- 0
  withCallingHandlers(grid_wbgt(...), progression = function(p) {
    if (p$type == "update" && (steps <<- steps + 1) == at) handler()
  })
}

interrupt <- function() stop(structure(class = c("interrupt", "condition"),
                                       list(message = "interrupted", call = NULL)))

checkpoint_of <- function(file) paste0(file, ".tarnu-partial")
block_files <- function(file) list.files(checkpoint_of(file), "^block-")

# A run to `file` (grid_wbgt() with `...`) stopped after `at` blocks, its
# checkpoint left; its message muffled.
stopped_run <- function(file, at, ...) {
  suppressMessages(tryCatch(after_block(at, interrupt, ..., filename = file),
                            interrupt = function(e) NULL))
  invisible(file)
}
