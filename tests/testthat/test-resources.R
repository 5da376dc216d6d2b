# What a run leaves behind when its session is killed, and the space it
# checks for. The killed sessions are Rscript processes started here; their
# processes are found through /proc (Linux).

skip_without_proc <- function() {
  if (Sys.info()[["sysname"]] != "Linux" || !dir.exists("/proc/self")) {
    skip("finding processes needs /proc (Linux)")
  }
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_"))) skip_on_cran()
}

# The file `name` of /proc/<pid>: its lines ("stat") or its bytes, or
# `otherwise` once the process is gone. (A warning caught while a
# connection opens would leak the connection: they are muffled.)
proc_file <- function(pid, name, otherwise) {
  path <- sprintf("/proc/%d/%s", pid, name)
  tryCatch(suppressWarnings(if (name == "stat") readLines(path, warn = FALSE) else
    readBin(path, "raw", 65536)), error = function(e) otherwise)
}

# The state letter of the process `pid` ("R", "S", "Z", ...), NA when it
# is gone.
process_state <- function(pid) {
  stat <- proc_file(pid, "stat", NA_character_)
  if (is.na(stat[1])) return(NA_character_)
  strsplit(sub(".*\\) ", "", stat[1]), " ")[[1]][1]
}

# Runs, and not a zombie waiting to be reaped.
process_running <- function(pid) !is.na(s <- process_state(pid)) && s != "Z"

# The processes of this machine whose environment holds `mark` (inherited
# from the session that started them, forked or not).
marked_processes <- function(mark) {
  pids <- as.integer(list.files("/proc", pattern = "^[0-9]+$"))
  pids[vapply(pids, function(pid) {
    env <- proc_file(pid, "environ", raw())
    length(env) > 0 && grepl(mark, rawToChar(env[env != as.raw(0)]), fixed = TRUE)
  }, NA)]
}

# Waits up to `seconds` for cond() to be TRUE; returns its last value.
wait_until <- function(cond, seconds) {
  end <- Sys.time() + seconds
  repeat {
    if (isTRUE(ok <- cond())) return(TRUE)
    if (Sys.time() > end) return(FALSE)
    Sys.sleep(0.05)
  }
}

# Starts `code` in a new Rscript session with the package's library,
# marked by the environment variable TARNU_TEST_MARK, and returns its pid
# and mark; the session and every process it marked are killed when the
# test ends.
start_session <- function(code, env = parent.frame()) {
  dir <- withr::local_tempdir(.local_envir = env)
  mark <- basename(tempfile("mark"))
  script <- file.path(dir, "session.R")
  pidfile <- file.path(dir, "pid")
  writeLines(c(sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(pidfile)), code),
             script)
  withr::with_envvar(c(TARNU_TEST_MARK = mark, R_LIBS = paste(.libPaths(), collapse = ":")),
                     system2(file.path(R.home("bin"), "Rscript"), script, wait = FALSE,
                             stdout = file.path(dir, "out"), stderr = file.path(dir, "out")))
  withr::defer(for (pid in marked_processes(mark)) tools::pskill(pid, tools::SIGKILL),
               envir = env)
  expect_true(wait_until(function() file.exists(pidfile) && length(readLines(pidfile)) == 1, 30),
              label = "the session started")
  list(pid = as.integer(readLines(pidfile)), mark = mark, dir = dir,
       output = function() paste(readLines(file.path(dir, "out")), collapse = "\n"))
}

# Kills the session with SIGKILL once `ready()` holds, and expects every
# process it marked to end within `seconds`.
expect_nothing_left <- function(session, ready, seconds = 5, what) {
  # the session's other processes, taken when `ready()` holds (a forked
  # worker of a loop may end and be replaced at any time; in a slow test
  # process, such as under valgrind, it may be gone before a second look)
  others <- integer()
  expect_true(wait_until(function() {
    ready() && length(others <<- setdiff(marked_processes(session$mark), session$pid)) > 0
  }, 60), label = paste(what, "started and has processes to leave behind;", session$output()))
  tools::pskill(session$pid, tools::SIGKILL)
  # a dead session starts nothing more: those it started are all there are
  left <- function() Filter(process_running, others)
  expect_true(wait_until(function() length(left()) == 0, seconds),
              label = sprintf("%s: processes %s end within %g s after kill -9", what,
                              paste(left(), collapse = ", "), seconds))
}

# The children of the process `pid`.
children_of <- function(pid) {
  pids <- as.integer(list.files("/proc", pattern = "^[0-9]+$"))
  pids[vapply(pids, function(p) {
    stat <- proc_file(p, "stat", "")
    identical(as.integer(strsplit(sub(".*\\) ", "", stat[1]), " ")[[1]][2]), as.integer(pid))
  }, NA)]
}

# A session computing `expr` over and over under a plan of two forked
# workers, so that there are always workers to find.
forked_loop <- function(expr) {
  c("library(tarnu)", "future::plan(future::multicore, workers = 2)",
    sprintf("repeat suppressWarnings(%s)", expr))
}

test_that("kill -9 of the session ends the forked writer and forked workers", {
  skip_without_proc()
  skip_if_not(future::supportsMulticore(), "forks are not allowed here")
  writer <- start_session(c(
    "tarnu:::isolated('out.nc', function() Sys.sleep(300))"))
  expect_nothing_left(writer, function() length(children_of(writer$pid)) > 0,
                      what = "the isolated() writer")

  rows <- start_session(forked_loop(paste0(
    "wbgt(time = as.POSIXct('2024-07-15 17:00', tz = 'UTC') + seq_len(4e5), ",
    "latitude = 36, longitude = -80, solar = 800, air_temperature = 33, ",
    "relative_humidity = 50, wind_speed = 2, pressure = 1010, wind_height = 10, ",
    "averaging_minutes = 60, chunk_size = 5e4)")))
  expect_nothing_left(rows, function() length(children_of(rows$pid)) > 0,
                      what = "forked workers of wbgt()")

  skip_without("terra", "ncdf4")
  # the example grid at 6 x 6 times the cells: blocks of seconds
  grid <- start_session(c(
    "f <- system.file('extdata', 'greensboro-grid.nc', package = 'tarnu')",
    "x <- lapply(c(t2m = 't2m', d2m = 'd2m', u10 = 'u10', v10 = 'v10', ssrd = 'ssrd', sp = 'sp'),",
    "  function(n) { r <- terra::rast(f, subds = n); d <- terra::disagg(r, 6)",
    "                terra::units(d) <- terra::units(r); d })",
    "nc <- ncdf4::nc_open(f)",
    "time <- .POSIXct(as.vector(ncdf4::ncvar_get(nc, 'valid_time')), tz = 'UTC')",
    forked_loop(paste0("wbgt_raster(x, time = time, wind_height = 10, ",
                       "averaging_minutes = 60)"))))
  expect_nothing_left(grid, function() length(children_of(grid$pid)) > 0,
                      what = "forked workers of wbgt_raster()")
})

test_that("a killed multisession run leaves private chunk files that the next run removes", {
  skip_without_proc()
  skip_if_not(future::supportsMulticore(), "forks are not allowed here")
  shared <- withr::local_tempdir()
  Sys.chmod(shared, "1777", use_umask = FALSE)
  session <- start_session(c(
    "library(tarnu)", sprintf("options(tarnu.work_dir = %s)", deparse(shared)),
    "future::plan(future::multisession, workers = 2)",
    paste0("repeat suppressWarnings(wbgt(time = as.POSIXct('2024-07-15', tz = 'UTC') + ",
           "seq_len(4e5), latitude = 36, longitude = -80, solar = 800, ",
           "air_temperature = 33, relative_humidity = 50, wind_speed = 2, ",
           "pressure = 1010, wind_height = 10, averaging_minutes = 60, chunk_size = 2.5e4))")))
  folder <- function() list.files(shared, "^tarnu-chunks-", full.names = TRUE)
  expect_nothing_left(session, function() {
    length(folder()) == 1 && length(list.files(folder(), "^input-")) > 0
  }, seconds = 30, what = "multisession workers")
  left <- folder()
  expect_length(left, 1)
  files <- list.files(left, full.names = TRUE)
  expect_identical(format(file.mode(left)), "700")
  expect_true(all(format(file.mode(files)) == "600"),
              label = paste(format(file.mode(files)), collapse = " "))

  # the folders of a live process and of another host stay
  live <- file.path(shared, sprintf("tarnu-chunks-%s-1-abc123", tarnu:::host_name()))
  other <- file.path(shared, sprintf("tarnu-chunks-%s-%d-abc123",
                                     paste0("x", tarnu:::host_name()), session$pid))
  dir.create(live)
  dir.create(other)
  withr::local_options(tarnu.work_dir = shared)
  future::plan(future::multicore, workers = 2)
  withr::defer(future::plan(future::sequential))
  rows <- suppressWarnings(wbgt(time = as.POSIXct("2024-07-15", tz = "UTC") + 1:100,
                                latitude = 36, longitude = -80, solar = 800,
                                air_temperature = 33, relative_humidity = 50,
                                wind_speed = 2, pressure = 1010, wind_height = 10,
                                averaging_minutes = 60, chunk_size = 30))
  expect_identical(nrow(rows), 100L)
  expect_false(dir.exists(left))
  expect_true(dir.exists(live))
  expect_true(dir.exists(other))
})

test_that("the folder of extracted zips is private, its files too", {
  skip_without("terra", "ncdf4")
  dir <- withr::local_tempdir()
  zipfile <- file.path(dir, "download.zip")
  withr::with_dir(dir, {
    file.copy(example_file(), "grid.nc")
    Sys.chmod("grid.nc", "0644")
    utils::zip(zipfile, "grid.nc", flags = "-q")
  })
  folder <- file.path(dir, "work", "inputs")
  files <- tarnu:::unzip_grids(zipfile, folder, NULL)
  expect_identical(format(file.mode(c(folder, dirname(files), files))),
                   c("700", "700", "600"))
})

test_that("results kept in terra's temporary files fail when the disk fills, with the folder", {
  skip_without("terra", "ncdf4")
  fs <- local_tmpfs("256k")
  old <- terra::terraOptions(print = FALSE)[c("tempdir", "todisk")]
  withr::defer(do.call(terra::terraOptions, old))
  terra::terraOptions(tempdir = fs, todisk = TRUE)
  template <- terra::rast(ncols = 60, nrows = 40, xmin = 0, xmax = 60, ymin = 0, ymax = 40)
  axis <- tarnu:::time_axis(as.POSIXct("2024-07-01", tz = "UTC") + 3600 * 1:6)
  writer <- tarnu:::open_writer(template, c("wbgt_c", "status"), axis)
  fill_disk(fs, 0)
  err <- expect_error({
    for (row in 1:40) writer$write(list(runif(60 * 6), double(60 * 6)), row, 1)
    writer$close()
  }, class = "tarnu_error_space")
  expect_identical(err$file, fs)
  expect_match(conditionMessage(err), "disk is full", fixed = TRUE)
  writer$abandon()
  expect_identical(list.files(fs), "filler")
})

test_that("a work folder's owner counts as alive until it ends, unreaped or not", {
  skip_without_proc()
  expect_true(tarnu:::process_alive(Sys.getpid()))
  expect_true(tarnu:::process_alive(1))  # another user's, for the test's user
  # a command of a pipe, ended and not reaped until the pipe is closed
  con <- pipe("exec true", "r")
  zombie <- function() Filter(function(p) identical(process_state(p), "Z"),
                              children_of(Sys.getpid()))
  expect_true(wait_until(function() length(zombie()) > 0, 10))
  expect_false(tarnu:::process_alive(zombie()[1]))
  close(con)
  expect_error(tarnu:::process_alive(0), "process id")
})
