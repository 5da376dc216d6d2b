# Labour capacity, workable share and hours above the limit, on values and
# on grids.

# A grid of WBGT (°C) of 3 x 4 cells and `layers` hours, with a missing
# cell-hour; values from 15 to 40 °C so that every branch is reached.
wbgt_grid <- function(layers = 30, nrows = 3, ncols = 4) {
  n <- nrows * ncols * layers
  v <- 15 + 25 * ((seq_len(n) * 0.618034) %% 1)
  v[7] <- NA
  terra::rast(nrows = nrows, ncols = ncols, nlyrs = layers, vals = v,
              xmin = -80, xmax = -79, ymin = 35, ymax = 36)
}

test_that("labour capacity follows Dunne et al. and is 0 from 33 °C on", {
  wbgt <- c(10, 25, 26, 29, 33 - 1e-9, 33, 40, NA)
  expect_equal(labour_capacity(wbgt),
               c(100, 100, 75, 100 - 25 * 4^(2 / 3), 100 - 25 * (8 - 1e-9)^(2 / 3), 0, 0, NA))
  expect_identical(labour_capacity(33), 0)
  expect_gt(labour_capacity(33 - 1e-9), 0)
  # °F and a result give the same
  expect_equal(labour_capacity(c(77, 84.2, 91.4), unit = "F"), labour_capacity(c(25, 29, 33)),
               tolerance = 1e-12)
  expect_error(labour_capacity(30, method = "kjellstrom"), "`method` must be one of")
})

test_that("the workable share and the hours above the limit agree with work_rest()", {
  wbgt <- c(20, 27, 28.21, 29, 31, 36, NA)
  r <- work_rest(wbgt, "moderate", clothing = "polyolefin coveralls")
  expect_identical(workable_share(wbgt, "moderate", clothing = "polyolefin coveralls"),
                   r$work_share)
  above <- r$margin_k <= 0
  expect_identical(hours_above_limit(wbgt, "moderate", clothing = "polyolefin coveralls"),
                   NA_real_)
  expect_identical(hours_above_limit(wbgt, "moderate", clothing = "polyolefin coveralls",
                                     na.rm = TRUE), as.double(sum(above, na.rm = TRUE)))
  expect_identical(hours_above_limit(wbgt[-7], "moderate", clothing = 1, step_hours = 0.5),
                   sum(above[-7]) / 2)
  # at the limit counts as at or above it
  limit <- exposure_limit("heavy")
  expect_identical(hours_above_limit(c(limit, limit - limit * .Machine$double.eps), "heavy"), 1)
  expect_error(workable_share(30, c("light", "heavy")), class = "tarnu_error_argument")
  expect_error(hours_above_limit(30, "light", step_hours = 0), class = "tarnu_error_argument")
})

test_that("on a SpatRaster every measure is identical to the same function on the values", {
  skip_without("terra")
  r <- wbgt_grid()
  v <- terra::values(r)
  expect_identical(as.vector(terra::values(labour_capacity(r))),
                   labour_capacity(as.vector(v)))
  share <- workable_share(r, "heavy", acclimatized = FALSE)
  expect_identical(as.vector(terra::values(share)),
                   workable_share(as.vector(v), "heavy", acclimatized = FALSE))
  expect_identical(names(share)[1:2], c("workable_share_1", "workable_share_2"))
  hours <- hours_above_limit(r, 300, na.rm = TRUE)
  expect_identical(terra::nlyr(hours), 1)
  expect_identical(as.vector(terra::values(hours)),
                   apply(v, 1, hours_above_limit, workload = 300, na.rm = TRUE))
  expect_identical(sum(is.na(terra::values(hours_above_limit(r, 300)))), 1L)

  # a grid in °F, and the dataset of wbgt_raster() carrying its unit
  rf <- r * 9 / 5 + 32
  expect_identical(as.vector(terra::values(labour_capacity(rf, unit = "F"))),
                   labour_capacity(as.vector(terra::values(rf)), unit = "F"))
  set <- terra::sds(list(rf))
  names(set) <- "wbgt_f"
  expect_identical(terra::values(labour_capacity(set)),
                   terra::values(labour_capacity(rf, unit = "F")))
  expect_error(labour_capacity(set, unit = "C"), class = "tarnu_error_argument")
})

test_that("a file larger than terra's memory is read and written block by block", {
  skip_without("terra")
  dir <- withr::local_tempdir()
  big <- file.path(dir, "wbgt.tif")
  terra::writeRaster(wbgt_grid(layers = 24, nrows = 200, ncols = 150), big,
                     datatype = "FLT8S")
  r <- terra::rast(big)
  # terra is given 2 MB, less than the file; terra 1.7 reads anything
  # below its floor `memmin` (1 GB) in one piece all the same, so `steps`
  # asks for the blocks a grid larger than that floor would get
  old <- terra::terraOptions(print = FALSE)
  terra::terraOptions(memmax = 0.002, steps = 7, progress = 0)
  expect_gt(file.size(big), 0.002 * 1024^3)
  withr::defer(terra::terraOptions(memmax = old$memmax, steps = old$steps,
                                   progress = old$progress))

  # count the blocks written
  blocks <- new.env()
  blocks$n <- 0
  suppressMessages(trace("checked_call", bquote(
    if (any(grepl("writeValues", deparse(substitute(expr)))))
      assign("n", get("n", .(blocks)) + 1, envir = .(blocks))),
    where = asNamespace("tarnu"), print = FALSE))
  withr::defer(suppressMessages(untrace("checked_call", where = asNamespace("tarnu"))))
  out <- file.path(dir, "capacity.tif")
  cap <- labour_capacity(r, filename = out, datatype = "FLT8S")
  expect_gt(blocks$n, 1)
  expect_identical(terra::sources(cap), normalizePath(out))
  v <- terra::values(r)
  expect_identical(as.vector(terra::values(cap)), labour_capacity(as.vector(v)))
  share <- workable_share(r, "light", filename = file.path(dir, "share.tif"),
                          datatype = "FLT8S")
  expect_identical(as.vector(terra::values(share)),
                   workable_share(as.vector(v), "light"))
  # only the finished files are left
  expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE),
                  c("wbgt.tif", "capacity.tif", "share.tif"))

  # an existing file is kept unless replaced
  err <- expect_error(labour_capacity(r, filename = out), class = "tarnu_error_io")
  expect_identical(err$file, out)
  expect_identical(terra::values(terra::rast(out)), terra::values(cap))
  hours <- hours_above_limit(r, "heavy", filename = out, overwrite = TRUE)
  expect_identical(terra::nlyr(terra::rast(out)), 1)
  expect_identical(as.vector(terra::values(hours)), apply(v, 1, hours_above_limit,
                                                          workload = "heavy"))

  # a run that fails half-way leaves neither the file nor a part of it
  blocks$n <- 0
  suppressMessages({
    untrace("checked_call", where = asNamespace("tarnu"))
    trace("checked_call", bquote(if (any(grepl("writeValues", deparse(substitute(expr))))) {
      assign("n", get("n", .(blocks)) + 1, envir = .(blocks))
      if (get("n", .(blocks)) == 3) stop("the disk is gone")
    }), where = asNamespace("tarnu"), print = FALSE)
  })
  expect_error(labour_capacity(r, filename = file.path(dir, "failed.tif")), "the disk is gone")
  expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE),
                  c("wbgt.tif", "capacity.tif", "share.tif"))
})
