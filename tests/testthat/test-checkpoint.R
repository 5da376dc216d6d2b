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
