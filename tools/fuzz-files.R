# Fuzzes the file side of wbgt_raster(): NetCDF files, zips and the
# checkpoint of a run to `filename`, made hostile from valid ones (cut short,
# bits flipped, attributes set to absurd values, members with dangerous
# names or sizes, block files and manifests damaged before a resume).
#
# Every case runs in a child R process of its own session, with a time limit
# and an address-space limit. A case passes when its outcome is one of:
#   - a result whose cell-hours of status 0 hold the values of the intact
#     input (when the input still says the same thing; see `oracle`),
#   - an error of class "tarnu_error" (a checkpoint run then leaves no
#     output file), with warnings, if any, of class "tarnu_warning".
# A crash of the child, a case over its time limit, an error or warning of
# another class, a wrong value of status 0, a file written outside the
# extraction folder, or a damaged block kept without a warning of class
# tarnu_warning_checkpoint is a finding. Each case keeps its input and its
# outcome in a folder of its own; a finding's folder is kept under
# <out>/findings/ and replayed with --replay.
#
# Usage (from the package's root, with tarnu installed in R_LIBS):
#   Rscript tools/fuzz-files.R --quick          fixed seed, a few cases a kind
#   Rscript tools/fuzz-files.R --seconds 300 [--seed 7]
#   Rscript tools/fuzz-files.R --replay build/fuzz-files/findings/<case>
# Options: --out DIR (default build/fuzz-files), --timeout SECONDS (a case).
#
# Faults known and being fixed are listed in `known_failures`: by kind of
# case, a pattern that matches every problem of such a finding, each read
# after the case's label (what was made hostile, see case_label()). Those
# findings are reported apart and do not fail the run, unless
# FUZZ_FILES_STRICT=1; a kind listed whose fault no case showed is
# reported, so that it can be taken off the list once fixed.

# Known faults, by kind of case (none known now):
known_failures <- list()

# ---------------------------------------------------------------------------
# Arguments

# The value of option `--name` in `args`, or `default`.
option <- function(args, name, default = NULL) {
  at <- match(paste0("--", name), args)
  if (is.na(at)) default else args[[at + 1]]
}

# ---------------------------------------------------------------------------
# Byte-level damage

# The bytes of `path`.
read_bytes <- function(path) readBin(path, "raw", file.size(path))

# `bytes` with `count` bits flipped at random among the first `within` bytes.
flip_bits <- function(bytes, count, within = length(bytes)) {
  at <- sample.int(min(within, length(bytes)), count, replace = TRUE)
  for (i in at) {
    bit <- as.raw(bitwShiftL(1L, sample.int(8, 1) - 1L))
    bytes[i] <- xor(bytes[i], bit)
  }
  bytes
}

# A length at which to cut `size` bytes: in the first 8 kB (the header) half
# the time, anywhere otherwise.
cut_length <- function(size) {
  if (runif(1) < 0.5) sample.int(min(size, 8192), 1) - 1L else sample.int(size, 1) - 1L
}

# ---------------------------------------------------------------------------
# Zips, written by hand so that names and sizes can be anything

crc_table <- vapply(0:255, function(n) {
  c <- n
  for (k in 1:8) c <- if (bitwAnd(c, 1L)) bitwXor(-306674912L, bitwShiftR(c, 1L)) else bitwShiftR(c, 1L)
  c
}, 0L)

# The CRC-32 of raw `bytes` (as zip stores it), a signed integer.
crc32 <- function(bytes) {
  c <- -1L
  for (b in as.integer(bytes)) {
    c <- bitwXor(crc_table[bitwAnd(bitwXor(c, b), 255L) + 1L], bitwShiftR(c, 8L))
  }
  bitwNot(c)
}

le <- function(x, size) writeBin(as.integer(x), raw(), size = size, endian = "little")

# A zip of `members` (a list of list(name, data)) stored without
# compression; `declared` (optional, per member) replaces the uncompressed
# size written in the central directory.
zip_bytes <- function(members, declared = NULL) {
  local <- list()
  central <- list()
  offset <- 0
  for (k in seq_along(members)) {
    m <- members[[k]]
    name <- charToRaw(enc2utf8(m$name))
    crc <- crc32(m$data)
    size <- length(m$data)
    head <- c(as.raw(c(0x50, 0x4b, 0x03, 0x04)), le(20, 2), le(0, 2), le(0, 2), le(0, 2),
              le(33, 2), le(crc, 4), le(size, 4), le(size, 4), le(length(name), 2), le(0, 2), name)
    local[[k]] <- c(head, m$data)
    stated <- if (!is.null(declared) && !is.na(declared[k])) declared[k] else size
    central[[k]] <- c(as.raw(c(0x50, 0x4b, 0x01, 0x02)), le(20, 2), le(20, 2), le(0, 2),
                      le(0, 2), le(0, 2), le(33, 2), le(crc, 4), le(size, 4),
                      writeBin(as.double(stated), raw(), size = 8, endian = "little")[1:4],
                      le(length(name), 2), le(0, 2), le(0, 2), le(0, 2), le(0, 2), le(0, 4),
                      le(offset, 4), name)
    offset <- offset + length(local[[k]])
  }
  cd <- unlist(central)
  c(unlist(local), cd, as.raw(c(0x50, 0x4b, 0x05, 0x06)), le(0, 2), le(0, 2),
    le(length(members), 2), le(length(members), 2), le(length(cd), 4), le(offset, 4), le(0, 2))
}

# The members of the zip at `path`, as list(name, data).
zip_members <- function(path) {
  into <- tempfile("fuzz-unzip-")
  on.exit(unlink(into, recursive = TRUE))
  names <- utils::unzip(path, list = TRUE)$Name
  utils::unzip(path, exdir = into)
  lapply(names, function(n) list(name = n, data = read_bytes(file.path(into, n))))
}

# ---------------------------------------------------------------------------
# What a NetCDF file says, read with ncdf4 (a reader of its own): the
# dimensions, the variables' values and every attribute. NULL if it cannot
# be read. Two files that say the same must give the same result.
netcdf_content <- function(path) {
  content <- NULL
  utils::capture.output(content <- tryCatch(suppressWarnings({
    nc <- ncdf4::nc_open(path)
    on.exit(ncdf4::nc_close(nc))
    vars <- names(nc$var)
    list(global = ncdf4::ncatt_get(nc, 0),
         dims = lapply(nc$dim, function(d) list(d$len, d$vals, d$units, d$calendar)),
         attributes = lapply(stats::setNames(nm = vars), function(v) ncdf4::ncatt_get(nc, v)),
         values = lapply(stats::setNames(nm = vars), function(v) ncdf4::ncvar_get(nc, v)))
  }), error = function(e) NULL))
  content
}

# ---------------------------------------------------------------------------
# The inputs and how wbgt_raster() is called on them

extdata <- function(...) system.file("extdata", ..., package = "tarnu")

# The bases: the file fuzzed, the files that go with it, the arguments.
bases <- function() {
  projection <- list.files(extdata("projection"), "_20200701", full.names = TRUE)
  list(
    netcdf = list(file = extdata("greensboro-grid.nc"), others = character(),
                  args = list(wind_height = 10, averaging_minutes = 60)),
    projection = list(file = grep("^tas_", basename(projection), value = TRUE),
                      folder = extdata("projection"),
                      others = projection[!grepl("^tas_", basename(projection))],
                      args = list(wind_height = 10)),
    zip = list(file = extdata("greensboro-split.zip"), others = character(),
               args = list(wind_height = 10, averaging_minutes = 60)),
    checkpoint = list(file = extdata("greensboro-grid.nc"), others = character(),
                      args = list(wind_height = 10, averaging_minutes = 60, block_rows = 2))
  )
}

base_path <- function(base) {
  if (!is.null(base$folder)) file.path(base$folder, base$file) else base$file
}

outputs <- c("wbgt_c", "status")

# Calls wbgt_raster() on `inputs` with the arguments of `args`, and returns
# the outcome: list(kind = "result" or "error", values (wbgt and status,
# from a result), class and message (of an error), warnings (each a list
# of class, message, file)).
outcome_of <- function(inputs, args) {
  warnings <- list()
  value <- tryCatch(withCallingHandlers(
    do.call(tarnu::wbgt_raster, c(list(inputs), args, list(outputs = outputs))),
    warning = function(w) {
      warnings[[length(warnings) + 1]] <<- list(class = class(w),
                                                message = conditionMessage(w),
                                                file = w$file)
      invokeRestart("muffleWarning")
    },
    message = function(m) invokeRestart("muffleMessage")),
    error = function(e) e)
  if (inherits(value, "error")) {
    return(list(kind = "error", class = class(value), message = conditionMessage(value),
                warnings = warnings))
  }
  list(kind = "result", values = lapply(stats::setNames(nm = outputs),
                                        function(o) terra::values(value[[o]], mat = FALSE)),
       warnings = warnings)
}

# ---------------------------------------------------------------------------
# Case generators: each writes the case's input into `dir` and returns the
# case (kind, inputs relative to `dir`, arguments, oracle: "same" when the
# result must be the intact one's, "any" when only the outcome's class is
# checked, "size" when it must be an error of class tarnu_error_size).

write_case_file <- function(dir, name, bytes) {
  writeBin(bytes, file.path(dir, name))
  name
}

# The inputs of a case on `base` whose fuzzed file is `name` in the case's
# folder, with the base's other files as they are.
case_inputs <- function(base, name) c(name, base$others)

# A NetCDF file cut short, with bits flipped in its header (the first 4 kB)
# or anywhere; the oracle is
# "same" when ncdf4 still reads it as saying the same.
gen_netcdf_bytes <- function(family, how) function(dir, base, intact) {
  bytes <- read_bytes(base_path(base))
  bytes <- switch(how,
    truncate = bytes[seq_len(cut_length(length(bytes)))],
    bitflip = flip_bits(bytes, sample.int(8, 1), within = 4096),
    dataflip = flip_bits(bytes, sample.int(8, 1)))
  name <- write_case_file(dir, basename(base_path(base)), bytes)
  same <- identical(netcdf_content(file.path(dir, name)), intact)
  list(kind = paste0(family, "-", how), inputs = case_inputs(base, name), args = base$args,
       oracle = if (same) "same" else "any")
}

# Applies `edit` (variable, attribute, value) to the NetCDF file `path`;
# FALSE if the file's format refuses it.
apply_edit <- function(path, edit) {
  ok <- FALSE
  utils::capture.output(ok <- tryCatch({
    nc <- ncdf4::nc_open(path, write = TRUE)
    on.exit(ncdf4::nc_close(nc))
    if (edit[[2]] == "values in degC") {
      # kelvins rewritten as degrees Celsius, the unit left as it was
      ncdf4::ncvar_put(nc, edit[[1]], ncdf4::ncvar_get(nc, edit[[1]]) - 273.15)
    } else {
      prec <- if (is.character(edit[[3]])) "text" else "double"
      ncdf4::ncatt_put(nc, edit[[1]], edit[[2]], edit[[3]], prec = prec)
    }
    TRUE
  }, error = function(e) FALSE))
  ok
}

# Hostile values of attributes, by the variable's kind.
attribute_edits <- function(var, kind) {
  scale <- list(0, NaN, 1e300, -1e300, Inf)
  common <- c(lapply(scale, function(v) list(var, "scale_factor", v)),
              lapply(list(1e300, NaN, -Inf), function(v) list(var, "add_offset", v)),
              lapply(list(NaN, 1e20, 0), function(v) list(var, "missing_value", v)))
  celsius <- if (kind == "temperature") list(list(var, "values in degC", NA)) else list()
  fill <- lapply(list(NaN, 0, 1e20), function(v) list(var, "_FillValue", v))
  units <- switch(kind,
    temperature = list("degC", "degF", "K/s", "", "kelvin per fortnight"),
    wind = list("K", "degC", "kg", ""),
    other = list("K", "m s-1", "", "furlongs"))
  c(common, celsius, fill, lapply(units, function(u) list(var, "units", u)))
}

time_edits <- function(time) {
  c(lapply(list("fortnights since 1970-01-01", "seconds since", "seconds since 1970-13-45",
                "seconds since 1970-01-01 25:99:00", "", "since 1970-01-01", "seconds",
                "seconds since -", "days since 99999999-01-01"),
           function(u) list(time, "units", u)),
    lapply(list("gregorian_", "", "365", "lunar", "360_days", "noleap noleap"),
           function(u) list(time, "calendar", u)))
}

# A NetCDF file with one attribute set to a hostile value with ncdf4 (or a
# temperature's kelvins rewritten as degrees Celsius under the unit "K").
# An edit that the file's format refuses (a _FillValue of a NetCDF-4 file)
# is replaced by another.
gen_netcdf_attribute <- function(family, vars, time) function(dir, base, intact) {
  edits <- c(unlist(lapply(names(vars), function(v) attribute_edits(v, vars[[v]])),
                    recursive = FALSE), time_edits(time))
  name <- basename(base_path(base))
  path <- file.path(dir, name)
  repeat {
    edit <- edits[[sample.int(length(edits), 1)]]
    file.copy(base_path(base), path, overwrite = TRUE)
    if (apply_edit(path, edit)) break
  }
  # a scale_factor of 0 makes every value the offset (0): a file that says
  # so states a calm or a night, which a run computes as given
  zero <- identical(edit[[2]], "scale_factor") && identical(edit[[3]], 0) &&
    vars[[edit[[1]]]] != "temperature"
  list(kind = paste0(family, "-attribute"), edit = edit, inputs = case_inputs(base, name),
       args = base$args, oracle = if (zero) "any" else "same")
}

# The grid file with a time dimension of millions of steps, values given
# for the first day only: a small file that declares a huge grid. The run
# gets a `max_cell_hours` below what the file declares (the default limit
# is above some of these sizes, which make long runs but legitimate ones),
# and must fail at once with an error of class tarnu_error_size.
gen_netcdf_huge_time <- function(dir, base, intact) {
  steps <- round(10^runif(1, 5, 6.5))
  src <- ncdf4::nc_open(base_path(base))
  on.exit(ncdf4::nc_close(src))
  lon <- ncdf4::ncvar_get(src, "longitude")
  lat <- ncdf4::ncvar_get(src, "latitude")
  t0 <- ncdf4::ncvar_get(src, "valid_time")[1]
  dims <- list(ncdf4::ncdim_def("longitude", "degrees_east", lon),
               ncdf4::ncdim_def("latitude", "degrees_north", lat),
               ncdf4::ncdim_def("valid_time", "seconds since 1970-01-01",
                                t0 + 3600 * (seq_len(steps) - 1), unlim = TRUE,
                                calendar = "proleptic_gregorian"))
  names <- c("t2m", "d2m", "u10", "v10", "ssrd", "sp")
  defs <- lapply(names, function(v) {
    a <- ncdf4::ncatt_get(src, v)
    ncdf4::ncvar_def(v, a$units, dims, NaN, a$long_name, prec = "float", compression = 5,
                     chunksizes = c(length(lon), length(lat), 24))
  })
  path <- file.path(dir, "huge.nc")
  out <- ncdf4::nc_create(path, defs, force_v4 = TRUE)
  for (k in seq_along(names)) {
    ncdf4::ncatt_put(out, names[k], "standard_name",
                     ncdf4::ncatt_get(src, names[k], "standard_name")$value)
    ncdf4::ncvar_put(out, names[k], ncdf4::ncvar_get(src, names[k]),
                     start = c(1, 1, 1), count = c(-1, -1, 24))
  }
  ncdf4::nc_close(out)
  declared <- steps * length(lon) * length(lat)
  list(kind = "netcdf-huge-time", steps = steps, inputs = "huge.nc",
       args = c(base$args, list(max_cell_hours = floor(declared * runif(1, 0.05, 0.95)))),
       oracle = "size")
}

# The zip cut short or with bits flipped anywhere (its members' data are
# guarded by their CRC, so any result must be the intact one).
gen_zip_bytes <- function(how) function(dir, base, intact) {
  bytes <- read_bytes(base$file)
  bytes <- if (how == "truncate") bytes[seq_len(sample.int(length(bytes), 1) - 1L)] else
    flip_bits(bytes, sample.int(8, 1))
  list(kind = paste0("zip-", how), inputs = write_case_file(dir, "input.zip", bytes),
       args = base$args, oracle = "same")
}

# A zip rebuilt with a member under a dangerous name: one that leads out of
# the folder it is extracted in, an absolute path, an empty name. The
# member renamed is one of the data's (so the run needs it) or an extra copy.
gen_zip_names <- function(dir, base, intact) {
  members <- zip_members(base$file)
  tag <- sprintf("escape-%08d", sample.int(1e8, 1))
  names <- c(paste0("../", tag, ".nc"), paste0("../../", tag, ".nc"),
             paste0("sub/../../", tag, ".nc"), file.path(normalizePath(dir), paste0(tag, ".nc")),
             "", "/", "..", paste0("./", tag, "/../../", tag, ".nc"))
  name <- sample(names, 1)
  k <- sample.int(length(members), 1)
  extra <- runif(1) < 0.5
  if (extra) members[[length(members) + 1]] <- list(name = name, data = members[[k]]$data)
  else members[[k]]$name <- name
  list(kind = "zip-names", member = name, extra = extra, escape = tag,
       inputs = write_case_file(dir, "input.zip", zip_bytes(members)), args = base$args,
       oracle = "same")
}

# A zip whose central directory declares sizes the members do not have.
gen_zip_sizes <- function(dir, base, intact) {
  members <- zip_members(base$file)
  declared <- rep(NA_real_, length(members))
  k <- sample.int(length(members), 1)
  declared[k] <- sample(c(2^32 - 1, 2^31, 0, 1, length(members[[k]]$data) - 1), 1)
  list(kind = "zip-sizes", declared = declared,
       inputs = write_case_file(dir, "input.zip", zip_bytes(members, declared)),
       args = base$args, oracle = "same")
}

# A zip with a member twice: the same bytes, or a second copy whose air
# temperature is 3 K warmer (a run cannot know which copy is meant, so a
# result must be the intact one or the run an error).
gen_zip_duplicate <- function(dir, base, intact) {
  members <- zip_members(base$file)
  k <- sample.int(length(members), 1)
  copy <- members[[k]]
  changed <- runif(1) < 0.5
  if (changed) {
    path <- file.path(dir, "copy.nc")
    writeBin(copy$data, path)
    nc <- ncdf4::nc_open(path, write = TRUE)
    v <- intersect(c("t2m", "ssrd"), names(nc$var))[1]
    ncdf4::ncvar_put(nc, v, ncdf4::ncvar_get(nc, v) * 1.01)
    ncdf4::nc_close(nc)
    copy$data <- read_bytes(path)
    unlink(path)
  }
  members <- append(members, list(copy), after = sample(0:length(members), 1))
  list(kind = "zip-duplicate", changed = changed,
       inputs = write_case_file(dir, "input.zip", zip_bytes(members)), args = base$args,
       oracle = "same")
}

# A checkpoint damaged between a run stopped after some blocks (by an
# error, or killed) and its resume (the damage is done in the child, see
# run_checkpoint()).
gen_checkpoint <- function(damage) function(dir, base, intact) {
  file.copy(base$file, file.path(dir, "input.nc"))
  list(kind = paste0("checkpoint-", damage), damage = damage, inputs = "input.nc",
       args = base$args, oracle = "same",
       stop_after = sample(if (damage == "block-swap") 2:8 else 1:8, 1),
       stop = sample(c("error", "kill"), 1),
       seed = sample.int(1e6, 1))
}

generators <- function() {
  grid_vars <- c(t2m = "temperature", d2m = "temperature", u10 = "wind", v10 = "wind",
                 ssrd = "other", sp = "other")
  list(
    netcdf = list(
      truncate = gen_netcdf_bytes("netcdf", "truncate"),
      bitflip = gen_netcdf_bytes("netcdf", "bitflip"),
      dataflip = gen_netcdf_bytes("netcdf", "dataflip"),
      attribute = gen_netcdf_attribute("netcdf", grid_vars, "valid_time"),
      `huge-time` = gen_netcdf_huge_time),
    projection = list(
      truncate = gen_netcdf_bytes("projection", "truncate"),
      bitflip = gen_netcdf_bytes("projection", "bitflip"),
      attribute = gen_netcdf_attribute("projection", c(tas = "temperature"), "time")),
    zip = list(truncate = gen_zip_bytes("truncate"), bitflip = gen_zip_bytes("bitflip"),
               names = gen_zip_names, sizes = gen_zip_sizes, duplicate = gen_zip_duplicate),
    checkpoint = lapply(stats::setNames(nm = c("block-truncate", "block-bitflip",
                                               "block-extend", "block-swap", "block-delete",
                                               "manifest-truncate", "manifest-bitflip",
                                               "manifest-extend", "manifest-half")),
                        gen_checkpoint)
  )
}

# ---------------------------------------------------------------------------
# Running a case (in the child)

# Runs a checkpoint case: a run to a file stopped after `stop_after`
# blocks, its checkpoint damaged, then resumed. Returns the resume's outcome
# with the files damaged and whether the output file exists.
run_checkpoint <- function(case, dir) {
  options(progressr.enable = TRUE)
  target <- file.path(dir, "output.nc")
  args <- c(case$args, list(filename = target))
  call <- c(list(file.path(dir, case$inputs)), args, list(outputs = outputs))
  stopped <- if (identical(case$stop, "kill")) kill_run(call, case$stop_after, dir) else
    stop_run(call, case$stop_after)
  if (!isTRUE(stopped)) {
    return(list(kind = "setup", message = paste("the run was not stopped:", stopped)))
  }
  folder <- list.files(dir, "partial", full.names = TRUE, include.dirs = TRUE)
  files <- list.files(folder, full.names = TRUE)
  manifest <- files[basename(files) == "manifest"]
  blocks <- setdiff(files[grepl("block", basename(files))], manifest)
  set.seed(case$seed)
  damaged <- damage_checkpoint(case$damage, blocks, manifest)
  if (is.null(damaged)) return(list(kind = "setup", message = "nothing to damage"))
  if (length(folder)) {
    dir.create(file.path(dir, "damaged"))
    file.copy(folder, file.path(dir, "damaged"), recursive = TRUE)
  }
  res <- outcome_of(file.path(dir, case$inputs), c(args, list(resume = TRUE)))
  res$damaged <- damaged
  res$output_exists <- file.exists(target)
  res
}

# Runs wbgt_raster() on the arguments `call` and stops it with an error
# once `blocks` blocks are done. TRUE, or what happened instead.
stop_run <- function(call, blocks) {
  updates <- 0
  stopped <- tryCatch(withCallingHandlers(
    suppressMessages(do.call(tarnu::wbgt_raster, call)),
    progression = function(p) {
      if (identical(p$type, "update")) updates <<- updates + 1
      if (updates >= blocks) stop("fuzz: run stopped here")
    }), error = function(e) e)
  if (inherits(stopped, "error") && identical(conditionMessage(stopped), "fuzz: run stopped here")) {
    return(TRUE)
  }
  if (inherits(stopped, "error")) conditionMessage(stopped) else "it finished"
}

# Runs wbgt_raster() on `call` in an R process of its own session, which
# waits once `blocks` blocks are done, and kills it there with SIGKILL (and
# its process group, its helpers with it). TRUE, or what happened instead.
kill_run <- function(call, blocks, dir) {
  files <- file.path(dir, c("killed-call.rds", "killed.pid", "killed.at"))
  saveRDS(call, files[1])
  script <- sprintf(paste0(
    'writeLines(as.character(Sys.getpid()), "%s"); options(progressr.enable = TRUE); ',
    'n <- 0; withCallingHandlers(do.call(tarnu::wbgt_raster, readRDS("%s")), ',
    'progression = function(p) { if (identical(p$type, "update")) n <<- n + 1; ',
    'if (n >= %d) { file.create("%s"); Sys.sleep(3600) } })'),
    files[2], files[1], blocks, files[3])
  system2("setsid", c(file.path(R.home("bin"), "Rscript"), "-e", shQuote(script)),
          wait = FALSE, stdout = FALSE, stderr = FALSE)
  waited <- 0
  while (!file.exists(files[3]) && waited < 300) {
    Sys.sleep(0.1)
    waited <- waited + 0.1
  }
  pid <- if (file.exists(files[2])) as.integer(readLines(files[2])) else NA
  if (is.na(pid)) return("the run did not start")
  system2("/bin/kill", c("-KILL", "--", paste0("-", pid)), stderr = FALSE)
  while (dir.exists(sprintf("/proc/%d", pid))) Sys.sleep(0.05)
  if (file.exists(files[3])) TRUE else "it did not reach the block to stop at"
}

# Damages the checkpoint's `blocks` or `manifest` as `damage` says; returns
# the block files damaged (character(0) for the manifest's damages), or
# NULL when there is nothing of that kind to damage.
damage_checkpoint <- function(damage, blocks, manifest) {
  what <- sub("-.*", "", damage)
  how <- sub("^[^-]*-", "", damage)
  targets <- if (what == "block") blocks else manifest
  if (!length(targets) || (how == "swap" && length(blocks) < 2)) return(NULL)
  if (how == "swap") {
    pair <- sample(blocks, 2)
    tmp <- paste0(pair[1], ".swap")
    file.rename(pair[1], tmp); file.rename(pair[2], pair[1]); file.rename(tmp, pair[2])
    return(pair)
  }
  path <- if (length(targets) == 1) targets else sample(targets, 1)
  bytes <- read_bytes(path)
  bytes <- switch(how,
    truncate = bytes[seq_len(sample.int(length(bytes), 1) - 1L)],
    bitflip = flip_bits(bytes, sample.int(4, 1)),
    extend = c(bytes, as.raw(sample(0:255, sample.int(64, 1), replace = TRUE))),
    delete = NULL,
    half = half_manifest(path))
  if (is.null(bytes)) {
    if (how != "delete") return(NULL)
    unlink(path)
    return(character())
  }
  writeBin(bytes, path)
  if (what == "block") path else character()
}

# The manifest at `path` with its blocks' rows edited to cover the first
# half of the grid only (NULL when it has no such fields).
half_manifest <- function(path) {
  m <- tryCatch(read.dcf(path), error = function(e) NULL)
  if (is.null(m) || !all(c("Rows", "Nrows") %in% colnames(m))) return(NULL)
  rows <- as.numeric(strsplit(m[1, "Rows"], " ")[[1]])
  nrows <- as.numeric(strsplit(m[1, "Nrows"], " ")[[1]])
  keep <- seq_len(max(1, ceiling(length(rows) / 2)))
  m[1, "Rows"] <- paste(rows[keep], collapse = " ")
  m[1, "Nrows"] <- paste(nrows[keep], collapse = " ")
  tmp <- tempfile()
  write.dcf(m, tmp, width = Inf)
  read_bytes(tmp)
}

# Runs `case` in `dir` and writes its verdict to <dir>/verdict.rds.
run_case <- function(dir) {
  case <- readRDS(file.path(dir, "case.rds"))
  before <- list.files(dir, recursive = TRUE, all.files = TRUE)
  work <- file.path(dir, "a", "b", "work")
  dir.create(work, recursive = TRUE)
  options(tarnu.work_dir = work)
  out <- if (startsWith(case$kind, "checkpoint-")) run_checkpoint(case, dir) else
    outcome_of(in_case(dir, case$inputs), case$args)
  out$escaped <- escaped_files(case, dir)
  verdict <- judge(case, out)
  saveRDS(list(outcome = out[names(out) != "values"], problems = verdict), file.path(dir, "verdict.rds"))
  invisible(verdict)
}

# The paths of `inputs` of the case in `dir` (the base's other files are
# given whole).
in_case <- function(dir, inputs) ifelse(startsWith(inputs, "/"), inputs, file.path(dir, inputs))

# Files a zip case wrote outside the folder it extracts into.
escaped_files <- function(case, dir) {
  if (is.null(case$escape)) return(character())
  c(list.files(dir, case$escape, recursive = TRUE, all.files = TRUE, include.dirs = TRUE),
    list.files(tempdir(), case$escape, recursive = TRUE, include.dirs = TRUE),
    list.files(dirname(dir), case$escape, include.dirs = TRUE))
}

# The problems of an outcome (character(0) when the case passes).
judge <- function(case, out) {
  problems <- character()
  add <- function(...) problems <<- c(problems, sprintf(...))
  if (identical(out$kind, "setup")) return(character())
  if (length(out$escaped)) add("files written outside the extraction folder: %s",
                               paste(out$escaped, collapse = ", "))
  for (w in out$warnings) {
    if (!"tarnu_warning" %in% w$class) add("a warning of class %s: %s", w$class[1], w$message)
  }
  if (case$oracle == "size" && !(out$kind == "error" && "tarnu_error_size" %in% out$class)) {
    add("a file declaring more cell-hours than max_cell_hours did not fail its size check%s",
        if (out$kind == "error") paste(":", out$message) else "")
  }
  if (out$kind == "error") {
    if (!"tarnu_error" %in% out$class) add("an error of class %s: %s", out$class[1], out$message)
    if (isTRUE(out$output_exists)) add("the run failed but left the output file")
    return(problems)
  }
  if (case$oracle == "same") {
    ok <- !is.na(out$values$status) & out$values$status == 0
    truth <- case$truth
    if (length(out$values$wbgt_c) != length(truth$wbgt_c)) {
      add("a result of %d cell-hours where the intact input gives %d",
          length(out$values$wbgt_c), length(truth$wbgt_c))
    } else {
      wrong <- ok & !mapply(identical, out$values$wbgt_c, truth$wbgt_c)
      if (any(wrong)) {
        add("%d cell-hours of status 0 differ from the intact input's (by up to %.3g K)",
            sum(wrong), max(abs(out$values$wbgt_c[wrong] - truth$wbgt_c[wrong]), na.rm = TRUE))
      }
      if (startsWith(case$kind, "checkpoint-") &&
          !identical(out$values, truth)) {
        add("the resumed run's values or status differ from an uninterrupted run's in %d cell-hours",
            sum(!mapply(identical, out$values$wbgt_c, truth$wbgt_c) |
                  !mapply(identical, out$values$status, truth$status)))
      }
    }
  }
  if (length(out$damaged)) {
    warned <- unlist(lapply(out$warnings, function(w) {
      if ("tarnu_warning_checkpoint" %in% w$class && !is.null(w$file)) normalizePath(w$file, mustWork = FALSE)
    }))
    missed <- setdiff(normalizePath(out$damaged, mustWork = FALSE), warned)
    if (length(missed)) add("damaged blocks kept without a checkpoint warning: %s",
                            paste(basename(missed), collapse = ", "))
  }
  problems
}

# ---------------------------------------------------------------------------
# Running cases in child processes (in the parent)

# Runs the cases in `dirs` in child R processes, one after another, each
# under an address-space limit; a case that runs over `seconds` has its
# child's process group killed, and the cases after it go on in a new
# child (a case that kills a run of its own has three times as long).
# Returns, by case folder, "done", "crash" or "hang".
run_children <- function(dirs, seconds, script, log) {
  status <- stats::setNames(rep("done", length(dirs)), dirs)
  limit <- stats::setNames(vapply(dirs, function(d) {
    if (identical(readRDS(file.path(d, "case.rds"))$stop, "kill")) 3 * seconds else seconds
  }, 0), dirs)
  remaining <- dirs
  while (length(remaining)) {
    list_file <- tempfile("fuzz-cases-")
    pid_file <- paste0(list_file, ".pid")
    writeLines(remaining, list_file)
    system2("timeout", c("-k", "5", 3600, "prlimit", "--as=6000000000",
                         file.path(R.home("bin"), "Rscript"), script, "--child", list_file),
            wait = FALSE, stdout = log, stderr = log)
    stalled <- NULL
    repeat {
      Sys.sleep(0.1)
      current <- remaining[!file.exists(file.path(remaining, "verdict.rds"))][1]
      pid <- if (file.exists(pid_file)) as.integer(readLines(pid_file, warn = FALSE)) else NA
      alive <- !is.na(pid) && length(pid) == 1 && dir.exists(sprintf("/proc/%d", pid))
      if (is.na(current)) break
      started <- file.path(current, "started")
      if (file.exists(started) &&
          difftime(Sys.time(), file.mtime(started), units = "secs") > limit[[current]]) {
        kill_group(pid)
        stalled <- "hang"
      } else if (!is.na(pid) && !alive) {
        stalled <- if (file.exists(file.path(current, "verdict.rds"))) NULL else "crash"
        if (is.null(stalled)) next
      }
      if (!is.null(stalled)) break
    }
    if (is.na(current)) break
    status[current] <- stalled
    remaining <- remaining[-seq_len(match(current, remaining))]
  }
  status
}

# Kills the process group of the child `pid` (its helpers and workers too).
kill_group <- function(pid) {
  if (is.na(pid)) return(invisible())
  stat <- tryCatch(readLines(sprintf("/proc/%d/stat", pid), warn = FALSE), error = function(e) "")
  group <- as.integer(strsplit(sub(".*\\) ", "", stat), " ")[[1]][3])
  if (!is.na(group) && group > 1) {
    system2("/bin/kill", c("-KILL", "--", paste0("-", group)), stderr = FALSE)
  } else {
    tools::pskill(pid, tools::SIGKILL)
  }
}

# The child: runs the cases listed in the file `list_file`.
child_main <- function(list_file) {
  writeLines(as.character(Sys.getpid()), paste0(list_file, ".pid"))
  suppressPackageStartupMessages(library(tarnu))
  # a first call loads terra, GDAL and ncdf4, which a busy machine can take
  # long over: not to be counted in a case's time
  b <- bases()$projection
  outcome_of(c(base_path(b), b$others), b$args)
  for (dir in readLines(list_file)) {
    file.create(file.path(dir, "started"))
    tryCatch(run_case(dir), error = function(e) {
      saveRDS(list(outcome = NULL, problems = paste("the fuzzer failed on this case:",
                                                    conditionMessage(e))),
              file.path(dir, "verdict.rds"))
    })
  }
}

# ---------------------------------------------------------------------------
# The driver

# The truth of each base (the outputs of the intact input) and what its
# fuzzed file says (see netcdf_content()).
prepare_bases <- function(work) {
  all <- bases()
  for (family in names(all)) {
    b <- all[[family]]
    args <- b$args
    if (family == "checkpoint") {
      args$filename <- file.path(tempfile("fuzz-intact-"), "intact.nc")
      dir.create(dirname(args$filename))
    }
    truth <- outcome_of(c(base_path(b), b$others), args)
    if (truth$kind != "result") stop("the intact ", family, " input fails: ", truth$message)
    all[[family]]$truth <- truth$values
    if (family %in% c("netcdf", "projection")) all[[family]]$content <- netcdf_content(base_path(b))
  }
  all
}

# Makes case number `i` of `kind` (family/what) in a folder under `cases`.
# In a `quick` run, a single kind of checkpoint case kills its run (a case
# that kills starts an R of its own, which takes long).
make_case <- function(i, family, what, all, cases, quick = FALSE) {
  dir <- file.path(cases, sprintf("%04d-%s-%s", i, family, what))
  dir.create(dir, recursive = TRUE)
  base <- all[[family]]
  case <- generators()[[family]][[what]](dir, base, base$content)
  if (is.null(case)) {
    unlink(dir, recursive = TRUE)
    return(NULL)
  }
  case$truth <- base$truth
  case$family <- family
  if (quick && family == "checkpoint") case$stop <- if (what == "block-truncate") "kill" else "error"
  case$label <- case_label(case)
  saveRDS(case, file.path(dir, "case.rds"))
  dir
}

# What was made hostile in `case`, in a few words ("" for damaged bytes).
case_label <- function(case) {
  show <- function(x) if (is.character(x)) sprintf("\"%s\"", x) else format(x)
  if (!is.null(case$edit)) {
    return(sprintf("%s:%s = %s", case$edit[[1]], case$edit[[2]], show(case$edit[[3]])))
  }
  if (!is.null(case$member)) {
    return(sprintf("member %s%s", show(case$member), if (case$extra) " added" else ""))
  }
  if (!is.null(case$declared)) return(paste("declared sizes", paste(format(case$declared), collapse = " ")))
  if (!is.null(case$changed)) return(if (case$changed) "second copy changed" else "same bytes twice")
  if (!is.null(case$steps)) return(sprintf("%.0f time steps", case$steps))
  if (!is.null(case$damage)) {
    return(sprintf("stopped after %d blocks by %s", case$stop_after,
                   if (identical(case$stop, "kill")) "SIGKILL" else "an error"))
  }
  ""
}

# Cases of each kind in the quick run.
quick_plan <- c(
  "netcdf/truncate" = 3, "netcdf/bitflip" = 4, "netcdf/dataflip" = 2, "netcdf/attribute" = 6,
  "netcdf/huge-time" = 1,
  "projection/truncate" = 2, "projection/bitflip" = 3, "projection/attribute" = 3,
  "zip/truncate" = 2, "zip/bitflip" = 2, "zip/names" = 4, "zip/sizes" = 2, "zip/duplicate" = 2,
  "checkpoint/block-truncate" = 1, "checkpoint/block-bitflip" = 2, "checkpoint/block-extend" = 1,
  "checkpoint/block-swap" = 1, "checkpoint/block-delete" = 1, "checkpoint/manifest-truncate" = 1,
  "checkpoint/manifest-bitflip" = 1, "checkpoint/manifest-extend" = 1,
  "checkpoint/manifest-half" = 1)

# The kind of a case (its folder name without the number).
case_kind <- function(dir) sub("^[0-9]+-", "", basename(dir))

main <- function(args) {
  if ("--child" %in% args) return(child_main(option(args, "child")))
  if ("--replay" %in% args) return(replay(option(args, "replay")))
  suppressPackageStartupMessages(library(tarnu))
  quick <- "--quick" %in% args
  seed <- as.integer(option(args, "seed", if (quick) 1 else as.integer(Sys.time()) %% 100000))
  seconds <- as.numeric(option(args, "seconds", Sys.getenv("FUZZ_SECONDS", "60")))
  timeout <- as.numeric(option(args, "timeout", if (quick) 15 else 60))
  out <- option(args, "out", "build/fuzz-files")
  strict <- identical(Sys.getenv("FUZZ_FILES_STRICT"), "1")
  script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
  unlink(file.path(out, c("cases", "findings")), recursive = TRUE)
  cases <- file.path(normalizePath(out, mustWork = FALSE), "cases")
  dir.create(cases, recursive = TRUE)
  set.seed(seed)
  all <- prepare_bases(cases)
  log <- file.path(out, "children.log")
  kinds <- names(quick_plan)
  started <- Sys.time()
  status <- character()
  i <- 0
  repeat {
    # a longer run goes in rounds of a few kinds, so as to stop near its
    # time
    plan <- if (quick) rep(kinds, quick_plan) else if (i == 0) kinds else sample(kinds, 6)
    dirs <- unlist(lapply(plan, function(k) {
      i <<- i + 1
      make_case(i, dirname(k), basename(k), all, cases, quick)
    }))
    status <- c(status, run_children(dirs, timeout, script, log))
    if (quick || difftime(Sys.time(), started, units = "secs") >= seconds) break
  }
  report(status, out, seed, known_failures, strict)
}

# Prints the cases run and found, by kind; keeps each finding's folder under
# <out>/findings/. Returns the exit status (1 if a finding is not known).
report <- function(status, out, seed, known, strict) {
  dirs <- names(status)
  verdicts <- lapply(seq_along(dirs), function(k) {
    if (status[[k]] != "done") {
      return(sprintf("the child process %s", if (status[[k]] == "hang")
        "ran over its time limit and was killed" else "died (a crash)"))
    }
    v <- readRDS(file.path(dirs[k], "verdict.rds"))
    if (identical(v$outcome$kind, "setup")) return(NA_character_)
    v$problems
  })
  labels <- vapply(dirs, function(d) readRDS(file.path(d, "case.rds"))$label, "")
  kind <- vapply(dirs, case_kind, "")
  skipped <- vapply(verdicts, function(v) length(v) == 1 && is.na(v), NA)
  found <- lengths(verdicts) > 0 & !skipped
  is_known <- vapply(seq_along(dirs), function(k) {
    pattern <- known[[kind[k]]]
    !is.null(pattern) && all(grepl(pattern, paste(labels[k], verdicts[[k]])))
  }, NA)
  dir.create(file.path(out, "findings"), showWarnings = FALSE)
  cat(sprintf("fuzz-files: seed %d, %d cases\n", seed, length(dirs)))
  for (k in sort(unique(kind))) {
    here <- kind == k
    cat(sprintf("   %-28s %3d cases, %d skipped, %d findings%s\n", k, sum(here), sum(skipped & here),
                sum(found & here), if (k %in% names(known)) " (a fault known)" else ""))
  }
  for (k in which(found)) {
    kept <- file.path(out, "findings", basename(dirs[k]))
    file.copy(dirs[k], file.path(out, "findings"), recursive = TRUE)
    cat(sprintf("%s %s%s: %s\n   replay: Rscript tools/fuzz-files.R --replay %s\n",
                if (is_known[k]) "known finding" else "FINDING", basename(dirs[k]),
                if (nzchar(labels[k])) sprintf(" (%s)", labels[k]) else "",
                paste(verdicts[[k]], collapse = "; "), kept))
  }
  for (k in setdiff(names(known), kind[found])) {
    if (k %in% kind[!skipped]) {
      cat(sprintf("the known fault of %s was not seen in this run: if it is fixed, take it off the list\n", k))
    }
  }
  bad <- found & (!is_known | strict)
  if (any(bad)) 1L else 0L
}

# Runs the case kept in `dir` again, in this process, on a fresh copy of
# its input, and prints the outcome.
replay <- function(dir) {
  suppressPackageStartupMessages(library(tarnu))
  case <- readRDS(file.path(dir, "case.rds"))
  fresh <- tempfile("fuzz-replay-")
  dir.create(fresh)
  file.copy(file.path(dir, c("case.rds", unique(sub("/.*", "", case$inputs[!grepl("^/", case$inputs)])))),
            fresh, recursive = TRUE)
  problems <- run_case(fresh)
  v <- readRDS(file.path(fresh, "verdict.rds"))
  str(v$outcome[c("kind", "class", "message")])
  for (w in v$outcome$warnings) cat("warning", w$class[1], ":", w$message, "\n")
  cat(if (length(problems)) paste("problem:", problems) else "passes", sep = "\n")
  invisible(problems)
}

if (!interactive() && sys.nframe() == 0L) {
  status <- main(commandArgs(trailingOnly = TRUE))
  quit(status = if (is.integer(status)) status else 0L)
}
