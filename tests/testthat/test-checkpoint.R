# The checkpoint of wbgt_raster() runs: fingerprints taken in memory,
# manifests that must tile the grid, kept blocks whose inputs are read
# again on resume, and the lock that lets one run at a time write a file.

test_that("fingerprints are MD5 digests taken in memory, the same as of a file of the bytes", {
  md5 <- function(bytes) .Call(tarnu:::tarnu_md5, bytes)
  expect_identical(md5(raw()), "d41d8cd98f00b204e9800998ecf8427e")
  expect_identical(md5(charToRaw("abc")), "900150983cd24fb0d6963f7d28e17f72")
  # lengths about the padding of the last block (55, 56 and 64 bytes)
  file <- withr::local_tempfile()
  for (n in c(1, 55, 56, 57, 63, 64, 65, 119, 120, 1000)) {
    bytes <- as.raw((seq_len(n) * 7) %% 256)
    writeBin(bytes, file)
    expect_identical(md5(bytes), unname(tools::md5sum(file)), label = n)
  }
  expect_error(md5(1:3), "raw vector")
  x <- list(a = 1:3, b = "x")
  con <- file(file, "wb")
  serialize(x, con, version = 2)
  close(con)
  expect_identical(tarnu:::hash(x), unname(tools::md5sum(file)))
})

test_that("a manifest whose blocks do not tile the grid is an error naming the folder", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  file <- stopped_run(file.path(dir, "w.nc"), 2, example_file(), block_rows = 4)
  manifest <- file.path(checkpoint_of(file), "manifest")
  original <- read.dcf(manifest)
  expect_identical(original[, c("Rows", "Nrows")], c(Rows = "1 5 9 13 17", Nrows = "4 4 4 4 1"))
  cases <- list(
    "half the grid" = list(fields = c(Rows = "1 5", Nrows = "4 4"), reason = "end at row 8"),
    "a gap" = list(fields = c(Rows = "1 9 13 17", Nrows = "4 4 4 1"),
                   reason = "block 2 starts at row 9, not 5"),
    "an overlap" = list(fields = c(Rows = "1 4 9 13 17", Nrows = "4 5 4 4 1"),
                        reason = "block 2 starts at row 4, not 5"),
    "out of order" = list(fields = c(Rows = "5 1 9 13 17"), reason = "block 1 starts at row 5, not 1"),
    "past the grid" = list(fields = c(Nrows = "4 4 4 4 2"), reason = "end at row 18"),
    "an empty block" = list(fields = c(Rows = "1 5 5 9 13 17", Nrows = "4 0 4 4 4 1"),
                            reason = "Nrows: not whole"),
    "a count not a number" = list(fields = c(Nrows = "4 4 x 4 1"), reason = "Nrows: not whole"),
    "counts missing" = list(fields = c(Nrows = "4 4 4 4"),
                            reason = "5 first rows of blocks and 4 row counts"),
    "two column counts" = list(fields = c(Columns = "21 21"), reason = "Columns: not whole")
  )
  for (name in names(cases)) {
    edited <- original
    edited[, names(cases[[name]]$fields)] <- cases[[name]]$fields
    write.dcf(edited, manifest, width = Inf)
    err <- expect_error(grid_wbgt(example_file(), filename = file, resume = TRUE),
                        class = "tarnu_error_io", label = name)
    expect_identical(err$file, checkpoint_of(file), label = name)
    expect_match(err$reason, cases[[name]]$reason, fixed = TRUE, label = name)
  }
  # the manifest as written resumes
  write.dcf(original, manifest, width = Inf)
  w <- grid_wbgt(example_file(), filename = file, resume = TRUE)
  expect_identical(result_values(w), result_values(grid_wbgt(example_file())))
})

test_that("a kept block whose inputs changed, size and time kept, is an error; a change in rows still to compute is taken", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  v <- read_example()
  input <- write_grid(file.path(dir, "input.nc"), v)
  cell <- function(latitude) which(rep(v$latitude, each = length(v$longitude)) == latitude)[3]
  cases <- list(
    # the northern row is in the first block, kept; the southern in the last
    list(latitude = max(v$latitude), error = "the values of `t2m` in grid rows 1 to 4 are not"),
    list(latitude = min(v$latitude), error = NULL)
  )
  for (case in cases) {
    file <- stopped_run(file.path(dir, "w.nc"), 2, input, block_rows = 4)
    changed <- v
    changed$t2m[cell(case$latitude) + 5 * length(v$longitude) * length(v$latitude)] <- 300
    rewrite_unseen(input, function(path) write_grid(path, changed))
    if (!is.null(case$error)) {
      expect_error(grid_wbgt(input, filename = file, resume = TRUE), case$error, fixed = TRUE,
                   class = "tarnu_error_argument")
      expect_identical(block_files(file), sprintf("block-%06d.bin", 1:2))
    } else {
      # the kept blocks read what they read before: the file is that of the
      # input as it is now
      w <- grid_wbgt(input, filename = file, resume = TRUE)
      expect_identical(result_values(w), result_values(grid_wbgt(input)))
    }
    write_grid(input, v)
    unlink(c(file, checkpoint_of(file)), recursive = TRUE)
  }
})

test_that("a run holds a lock on its file: a second run is an error naming it, and leaves its checkpoint alone", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  file <- file.path(dir, "w.nc")
  lock <- paste0(file, ".tarnu-lock")
  first <- background_run(file, example_file(), block_rows = 4)
  for (resume in c(FALSE, TRUE)) {
    err <- expect_error(grid_wbgt(example_file(), filename = file, overwrite = TRUE,
                                  resume = resume, block_rows = 4),
                        class = "tarnu_error_locked", label = resume)
    expect_s3_class(err, "tarnu_error_io")
    expect_identical(err[c("file", "lock", "pid", "host")],
                     list(file = file, lock = lock, pid = first$pid,
                          host = Sys.info()[["nodename"]]))
    expect_match(conditionMessage(err), sprintf(
      "another run is writing it, process %d on host .* since [-0-9]+ [:0-9]+ UTC", first$pid))
    # the first run's advice to resume is for runs that ended, not this one
    expect_no_match(conditionMessage(err), "resume")
  }
  expect_identical(block_files(file), "block-000001.bin")
  expect_identical(read.dcf(lock)[, "Pid"], c(Pid = as.character(first$pid)))
  # killed, it leaves its lock; a resumed run takes it over, finishes the
  # first run and lets the lock go
  first$kill()
  expect_true(file.exists(lock))
  w <- grid_wbgt(example_file(), filename = file, overwrite = TRUE, resume = TRUE)
  expect_identical(result_values(w), result_values(grid_wbgt(example_file())))
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "w.nc")
})

test_that("a lock is taken over only from a dead process of this host", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  file <- file.path(dir, "w.tif")
  lock <- paste0(file, ".tarnu-lock")
  host <- Sys.info()[["nodename"]]
  me <- tarnu:::process_start(Sys.getpid())
  lock_file <- function(pid, host, started = "NA") {
    sprintf("Pid: %s\nHost: %s\nSince: 2026-01-01 00:00:00 UTC\nStarted: %s\nToken: x", pid,
            host, started)
  }
  cases <- list(
    # a process that ended (pid 2^22 + 1 is above Linux's limit), or one
    # that took a dead run's id since
    list(lock = lock_file(2^22 + 1, host), taken = TRUE),
    list(lock = lock_file(Sys.getpid(), host, "1"), taken = !is.na(me[["start"]])),
    # this very process, alive; another host; a lock that cannot be read
    list(lock = lock_file(Sys.getpid(), host, me[["start"]]), reason = "another run is writing it"),
    list(lock = lock_file(1, "elsewhere.example"),
         reason = "process 1 on host elsewhere.example has held .* cannot be checked from this host .* delete the lock"),
    list(lock = "not a lock", reason = "cannot be read; if no run is writing the file, delete the lock"),
    list(lock = lock_file("one", host), reason = "cannot be read")
  )
  for (case in cases) {
    writeLines(case$lock, lock)
    if (isTRUE(case$taken)) {
      grid_wbgt(example_file(), filename = file)
      expect_identical(list.files(dir), c("w.tif", "w.tif.aux.json"))
      unlink(list.files(dir, full.names = TRUE))
    } else if (!is.null(case$reason)) {
      err <- expect_error(grid_wbgt(example_file(), filename = file), class = "tarnu_error_locked")
      expect_match(err$reason, case$reason)
      expect_identical(readLines(lock), strsplit(case$lock, "\n")[[1]])
      expect_identical(list.files(dir), basename(lock))
    }
  }
})

test_that("two runs to one file at the same moment: one writes it, the other gets the lock error", {
  skip_without("terra", "ncdf4")
  if (.Platform$OS.type != "unix") skip("runs in other processes are forked")
  dir <- withr::local_tempdir()
  file <- file.path(dir, "w.nc")
  whole <- file.path(withr::local_tempdir(), "whole.nc")
  grid_wbgt(example_file(), outputs = c("wbgt_c", "status"), filename = whole)
  values <- function(file) terra::values(terra::rast(file), mat = FALSE)
  # TARNU_RACE_TRIALS=20 for a longer trial
  trials <- as.integer(Sys.getenv("TARNU_RACE_TRIALS", "3"))
  outcomes <- character()
  for (trial in seq_len(trials)) {
    # a file replaced, or made
    overwrite <- trial %% 2 == 1
    if (!overwrite) unlink(file)
    start <- Sys.time() + 0.5
    jobs <- lapply(1:2, function(k) parallel::mcparallel({
      while (Sys.time() < start) Sys.sleep(0.001)
      # each run dwells on its first block, so that the runs overlap
      tryCatch({
        suppressMessages(after_block(1, function() Sys.sleep(1), example_file(),
                                     outputs = c("wbgt_c", "status"), filename = file,
                                     overwrite = overwrite, block_rows = 4))
        "written"
      }, tarnu_error_locked = function(e) "locked", error = conditionMessage)
    }, silent = TRUE))
    got <- sort(unlist(parallel::mccollect(jobs, wait = TRUE)))
    outcomes <- c(outcomes, paste(got, collapse = " and "))
    expect_identical(values(file), values(whole))
    expect_identical(list.files(dir), "w.nc")
  }
  expect_identical(outcomes, rep("locked and written", trials))
})

test_that("a run whose lock was deleted and taken by another run does not write the file", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  file <- file.path(dir, "w.tif")
  lock <- paste0(file, ".tarnu-lock")
  other <- c("Pid: 1", paste("Host:", Sys.info()[["nodename"]]),
             "Since: 2026-01-01 00:00:00 UTC", "Started: NA", "Token: other")
  expect_message(err <- expect_error(
    after_block(2, function() writeLines(other, lock), example_file(), filename = file,
                block_rows = 4),
    class = "tarnu_error_io"), class = "tarnu_message_checkpoint")
  expect_match(err$reason, "was taken by another run while the grid was computed")
  expect_false(file.exists(file))
  expect_identical(readLines(lock), other)
})
