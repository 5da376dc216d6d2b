# Output files of wbgt_raster(): written whole or not at all, on full disks,
# missing and read-only folders, races and interrupts, and runs resumed
# from their checkpoint. The full disks are small tmpfs mounts, which need
# root.

# Every file below `dir`, with the files of a checkpoint folder by name.
files_in <- function(dir) sort(list.files(dir, recursive = TRUE, all.files = TRUE))

outputs <- c("wbgt_c", "status")

test_that("a full disk is an error naming the file, which stays as it was, and the finished blocks are kept", {
  skip_without("terra", "ncdf4")
  reference <- result_values(grid_wbgt(example_file(), outputs = outputs))
  dir <- local_tmpfs()
  # the disk fills while the blocks are kept, or while the output file is
  # assembled from them (the disk filled after the last block)
  cases <- expand.grid(ext = c("tif", "nc"), stage = c("blocks", "file"),
                       stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    file <- file.path(dir, paste0("w.", cases$ext[k]))
    writeLines("the old file", file)
    unlink(file.path(dir, "filler"))
    # room for the whole run when it starts (it checks), filled after the
    # first block or the last
    fill_disk(dir, leave = 1e6)
    blocks <- cases$stage[k] == "blocks"
    err <- NULL
    expect_message(err <- tryCatch(
      after_block(if (blocks) 1 else 5,
                  function() fill_disk(dir, leave = if (blocks) 48 * 1024 else 8 * 1024),
                  example_file(),
                  outputs = outputs, filename = file, overwrite = TRUE, block_rows = 4),
      tarnu_error_io = identity), class = "tarnu_message_checkpoint")
    expect_s3_class(err, "tarnu_error")
    expect_identical(err$file, file)
    expect_match(conditionMessage(err), paste0("^Cannot (keep a finished block of|write) \"",
                                               file, "\": .+"))
    # the reason alone, not a message around it, which says the disk is full
    expect_match(err$reason, sprintf("^the disk of \"%s[^\"]*\" is full, [0-9.]+ [a-zA-Z]+ free \\([^\"]+\\)$", dir))
    expect_identical(readLines(file), "the old file")
    # nothing but the old file and the complete blocks of the checkpoint
    kept <- block_files(file)
    expect_identical(files_in(dir), sort(c(basename(file), "filler",
                                           file.path(basename(checkpoint_of(file)),
                                                     c("manifest", kept)))))
    expect_identical(length(kept) == 5, cases$stage[k] == "file")
    # room again: the run resumes from its blocks and gives the whole file
    unlink(file.path(dir, "filler"))
    w <- grid_wbgt(example_file(), outputs = outputs, filename = file, overwrite = TRUE,
                   resume = TRUE)
    expect_identical(result_values(w), reference)
    tif <- if (cases$ext[k] == "tif") {
      c(paste0(basename(file), ".aux.json"), paste0("w_status.tif", c("", ".aux.json")))
    }
    expect_identical(files_in(dir), sort(c(basename(file), tif)))
    unlink(list.files(dir, full.names = TRUE))
  }
})

test_that("a missing or read-only folder is an error before any computing", {
  skip_without("terra", "ncdf4")
  read_only <- local_tmpfs(options = "ro")
  cases <- list(
    list(file = file.path(tempfile("no-such-folder-"), "w.tif"), reason = "^its folder .* does not exist$"),
    list(file = file.path(read_only, "w.nc"), reason = "^its folder .* is not writable")
  )
  for (case in cases) {
    err <- tryCatch(after_block(1, function() stop("a block was computed"), example_file(),
                                filename = case$file),
                    tarnu_error_io = identity)
    expect_s3_class(err, "tarnu_error_io")
    expect_identical(err$file, case$file)
    expect_match(err$reason, case$reason)
  }
  expect_identical(files_in(read_only), character())
})

test_that("a file made while the grid is computed is left alone when `overwrite` is FALSE", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  for (file in file.path(dir, c("w.tif", "w.nc"))) {
    expect_message(expect_error(
      after_block(3, function() writeLines("made by another program", file), example_file(),
                  filename = file, block_rows = 6),
      "made by another program while the grid was computed", class = "tarnu_error_io"),
      class = "tarnu_message_checkpoint")
    expect_identical(readLines(file), "made by another program")
    expect_identical(length(block_files(file)), 3L)
    expect_false(any(grepl("output", files_in(dir))))
    unlink(checkpoint_of(file), recursive = TRUE)
  }
})

test_that("an interrupted run keeps the old file and its blocks, and resumes to the uninterrupted file", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  for (ext in c("tif", "nc")) {
    whole <- file.path(dir, paste0("whole.", ext))
    reference <- result_values(grid_wbgt(example_file(), outputs = all_outputs,
                                         filename = whole, block_rows = 4))
    file <- file.path(dir, paste0("w.", ext))
    writeLines("the old file", file)
    expect_message(stopped <- tryCatch(
      after_block(2, interrupt, example_file(), outputs = all_outputs, filename = file,
                  overwrite = TRUE, block_rows = 4),
      interrupt = function(e) "interrupted"),
      "2 finished blocks of 5 .* are kept in .*w\\..*\\.tarnu-partial", class = "tarnu_message_checkpoint")
    expect_identical(stopped, "interrupted")
    expect_identical(readLines(file), "the old file")
    expect_identical(block_files(file), sprintf("block-%06d.bin", 1:2))
    # the checkpoint is not run over, nor taken by another run
    expect_error(grid_wbgt(example_file(), outputs = all_outputs, filename = file,
                           overwrite = TRUE),
                 "use `resume = TRUE` to finish that run, or delete the folder",
                 class = "tarnu_error_argument")
    expect_error(grid_wbgt(example_file(), outputs = all_outputs, filename = file,
                           overwrite = TRUE, resume = TRUE, urban = TRUE),
                 "made by a run with other arguments", class = "tarnu_error_argument")
    # the resumed run computes the 3 other blocks (in the blocks of the
    # checkpoint, whatever `block_rows` now says) and gives the same file
    withr::local_options(progressr.enable = TRUE)
    steps <- 0
    w <- withCallingHandlers(
      grid_wbgt(example_file(), outputs = all_outputs, filename = file, overwrite = TRUE,
                resume = TRUE, block_rows = 17),
      progression = function(p) if (p$type == "update") steps <<- steps + 1)
    expect_identical(steps, 3)
    expect_identical(result_values(w), reference)
    expect_identical(result_values(w), result_values(grid_wbgt(example_file(), outputs = all_outputs)))
    expect_identical(terra::time(w$wbgt_c), terra::time(terra::rast(whole)[[1:24]]))
    expect_false(dir.exists(checkpoint_of(file)))
  }
  # a failure while the output file is closed, once assembled from the blocks
  file <- file.path(dir, "assembled.tif")
  writeLines("the old file", file)
  trace("checked_call", quote(if (any(grepl("writeStop", deparse(substitute(expr))))) stop("stopped")),
        where = asNamespace("tarnu"), print = FALSE)
  withr::defer(untrace("checked_call", where = asNamespace("tarnu")))
  expect_message(expect_error(grid_wbgt(example_file(), filename = file, overwrite = TRUE,
                                        block_rows = 4), "stopped"),
                 class = "tarnu_message_checkpoint")
  expect_identical(readLines(file), "the old file")
  expect_identical(length(block_files(file)), 5L)
  expect_false(any(grepl("output", files_in(dir))))
  # resuming with other inputs is refused
  input <- file.path(dir, "input.nc")
  file.copy(example_file(), input)
  expect_error(grid_wbgt(input, filename = file, overwrite = TRUE, resume = TRUE),
               "made by a run with other input files", class = "tarnu_error_argument")
  expect_error(grid_wbgt(example_file(), resume = TRUE), "`resume = TRUE` needs `filename`",
               class = "tarnu_error_argument")
})

test_that("a damaged block of the checkpoint is found, and computed again", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  file <- file.path(dir, "w.nc")
  reference <- result_values(grid_wbgt(example_file(), outputs = outputs))
  suppressMessages(tryCatch(
    after_block(6, interrupt, example_file(), outputs = outputs, filename = file, block_rows = 3),
    interrupt = function(e) NULL))
  block <- function(b) file.path(checkpoint_of(file), sprintf("block-%06d.bin", b))
  damage <- list(
    # truncated (a disk that filled) or grown
    function(bytes) bytes[seq_len(length(bytes) - 100)],
    function(bytes) c(bytes, as.raw(0)),
    # not a block of tarnu, or a block of other rows
    function(bytes) replace(bytes, 1, charToRaw("X")),
    function(bytes) replace(bytes, 25:32, writeBin(9, raw())),
    # a value changed, a note changed
    function(bytes) replace(bytes, 200, xor(bytes[200], as.raw(1))),
    function(bytes) replace(bytes, length(bytes) - 1, xor(bytes[length(bytes) - 1], as.raw(1)))
  )
  for (b in seq_along(damage)) {
    bytes <- readBin(block(b), "raw", file.size(block(b)))
    writeBin(damage[[b]](bytes), block(b))
  }
  found <- character()
  w <- withCallingHandlers(
    grid_wbgt(example_file(), outputs = outputs, filename = file, resume = TRUE),
    tarnu_warning_checkpoint = function(w) {
      found <<- c(found, w$file)
      invokeRestart("muffleWarning")
    })
  expect_identical(found, block(1:6))
  expect_identical(result_values(w), reference)
})

test_that("the working files of wbgt() on a full disk are an error naming the file, with the system's reason", {
  skip_if_not_installed("future")
  dir <- local_tmpfs("256k")
  withr::local_options(tarnu.work_dir = dir)
  old <- future::plan()
  withr::defer(future::plan(old))
  n <- 2e4  # about 1 MB of results: more than the disk holds
  for (plan in c("multicore", "multisession")) {
    if (plan == "multicore" && !future::supportsMulticore()) next
    future::plan(plan, workers = 2)
    err <- expect_error(
      wbgt(as.POSIXct("2024-07-15 17:00", tz = "UTC") + 60 * seq_len(n), 36.1, -79.95,
           solar = 0, air_temperature = 30, relative_humidity = 50, wind_speed = 2,
           wind_height = 10, averaging_minutes = 1, chunk_size = 5000),
      class = "tarnu_error_io", label = plan)
    expect_match(conditionMessage(err), "No space left on device", label = plan)
    expect_match(err$file, dir, fixed = TRUE, label = plan)
    # the run's folder is gone, full disk or not
    expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), character(), label = plan)
  }
})
