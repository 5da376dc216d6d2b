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
    "half the grid" = list(Rows = "1 5", Nrows = "4 4", reason = "end at row 8"),
    "a gap" = list(Rows = "1 9 13 17", Nrows = "4 4 4 1", reason = "block 2 starts at row 9, not 5"),
    "an overlap" = list(Rows = "1 4 9 13 17", Nrows = "4 5 4 4 1", reason = "block 2 starts at row 4, not 5"),
    "out of order" = list(Rows = "5 1 9 13 17", Nrows = "4 4 4 4 1", reason = "block 1 starts at row 5, not 1"),
    "past the grid" = list(Rows = "1 5 9 13 17", Nrows = "4 4 4 4 2", reason = "end at row 18"),
    "an empty block" = list(Rows = "1 5 5 9 13 17", Nrows = "4 0 4 4 4 1", reason = "Nrows not whole"),
    "a count not a number" = list(Rows = "1 5 9 13 17", Nrows = "4 4 x 4 1", reason = "Nrows not whole"),
    "counts missing" = list(Rows = "1 5 9 13 17", Nrows = "4 4 4 4", reason = "5 first rows of blocks and 4 row counts")
  )
  for (name in names(cases)) {
    edited <- original
    edited[, "Rows"] <- cases[[name]]$Rows
    edited[, "Nrows"] <- cases[[name]]$Nrows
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
    size <- file.size(input)
    time <- file.mtime(input)
    write_grid(input, changed)
    Sys.setFileTime(input, time)
    expect_identical(c(file.size(input), file.mtime(input)), c(size, time))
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
