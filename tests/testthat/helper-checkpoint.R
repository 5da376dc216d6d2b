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

# Waits until ready() is TRUE, for at most `seconds`; fails the test if
# it never is.
wait_for <- function(ready, seconds = 60) {
  deadline <- Sys.time() + seconds
  while (!ready()) {
    if (Sys.time() > deadline) stop("waited ", seconds, " s in vain")
    Sys.sleep(0.05)
  }
}

# A run to `file` (grid_wbgt() with `...`) in a process of its own, forked
# from this one, which stops for good once its first block is kept.
# Returns once that block is there: a list of the process id and kill(),
# which ends the process (SIGKILL, so that nothing is cleaned up) and
# collects it; the process is killed when the calling frame ends anyway.
background_run <- function(file, ..., env = parent.frame()) {
  if (.Platform$OS.type != "unix") skip("runs in other processes are forked")
  job <- parallel::mcparallel(after_block(1, function() Sys.sleep(600), ..., filename = file),
                              silent = TRUE)
  alive <- TRUE
  kill <- function() {
    if (alive) {
      tools::pskill(job$pid, tools::SIGKILL)
      suppressWarnings(parallel::mccollect(job, wait = TRUE))
    }
    alive <<- FALSE
  }
  withr::defer(kill(), envir = env)
  wait_for(function() length(block_files(file)) >= 1)
  list(pid = job$pid, kill = kill)
}

# Rewrites the file `path` with write(path), and puts its modification time
# back; its size must stay as it was.
rewrite_unseen <- function(path, write) {
  size <- file.size(path)
  time <- file.mtime(path)
  write(path)
  Sys.setFileTime(path, time)
  stopifnot(file.size(path) == size, file.mtime(path) == time)
  invisible(path)
}
