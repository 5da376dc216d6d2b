# Builds tests/testthat/fixtures/greensboro.grib2: a corner of
# inst/extdata/greensboro-grid.nc (3 x 2 cells, 4 hours of the afternoon)
# as a reanalysis GRIB2 download lays it out, one message per variable and
# hour, the hours one after the other:
# - t2m, d2m (K, 2 m above ground), u10, v10 (m/s, 10 m above ground) and
#   sp (Pa, surface) as analyses at their hour (product template 4.0);
# - ssrd (J m-2, surface) accumulated over the hour ending at its hour
#   (product template 4.8, an accumulation of one hour).
# The values are the file's single-precision values, stored as IEEE floats.
#
# GDAL writes GRIB2 (through terra) but cannot be told the parameter, the
# surface or the reference time of a message, so each hour of each variable
# is written as a message of its own and its sections 1 (reference time)
# and 4 (product definition) are then set byte by byte. Needs terra with
# GDAL's GRIB driver. Run from the package root:
#   Rscript data-raw/grib.R

source_file <- "inst/extdata/greensboro-grid.nc"
out_file <- "tests/testthat/fixtures/greensboro.grib2"
columns <- 11:13
rows <- 8:9
hours <- 16:19

# Discipline 0 parameters: category, number, type of the first fixed surface
# and its height (m); `accumulated` for a sum over the hour before.
parameters <- list(
  t2m = list(category = 0, number = 0, surface = 103, height = 2),
  d2m = list(category = 0, number = 6, surface = 103, height = 2),
  u10 = list(category = 2, number = 2, surface = 103, height = 10),
  v10 = list(category = 2, number = 3, surface = 103, height = 10),
  sp = list(category = 3, number = 0, surface = 1, height = 0),
  ssrd = list(category = 4, number = 7, surface = 1, height = 0, accumulated = TRUE)
)

# `x` as `n` big-endian bytes.
bytes <- function(x, n) as.raw((x %/% 256^((n - 1):0)) %% 256)

# The big-endian number of the bytes `b`.
number <- function(b) sum(as.numeric(b) * 256^((length(b) - 1):0))

# The bytes of a date-time: year (2 bytes), month, day, hour, minute, second.
date_bytes <- function(time) {
  lt <- as.POSIXlt(time, tz = "UTC")
  c(bytes(lt$year + 1900, 2), as.raw(c(lt$mon + 1, lt$mday, lt$hour, lt$min, lt$sec)))
}

# Section 4 of a message of parameter `p`: an analysis at the reference
# time (template 4.0), or for an accumulation the sum over the hour that
# follows the reference time, ending at `end` (template 4.8).
product_section <- function(p, end) {
  template <- c(
    as.raw(c(p$category, p$number, if (isTRUE(p$accumulated)) 2 else 0, 255, 255)),
    bytes(0, 2), as.raw(0),                         # no cut-off
    as.raw(1), bytes(0, 4),                         # forecast time: 0 hours
    as.raw(p$surface), as.raw(0), bytes(p$height, 4),
    as.raw(255), as.raw(0), bytes(0, 4)             # no second surface
  )
  template_number <- 0
  if (isTRUE(p$accumulated)) {
    template_number <- 8
    template <- c(
      template, date_bytes(end),
      as.raw(1), bytes(0, 4),                       # one time range, none missing
      as.raw(1), as.raw(2),                         # accumulation, forecast times
      as.raw(1), bytes(1, 4),                       # over 1 hour
      as.raw(1), bytes(0, 4)                        # without increments
    )
  }
  body <- c(as.raw(4), bytes(0, 2), bytes(template_number, 2), template)
  c(bytes(length(body) + 4, 4), body)
}

# The message `msg` (raw bytes as GDAL writes them, one of each section)
# with the reference time `reference` in section 1 and section 4 replaced.
patch_message <- function(msg, reference, p, end) {
  sections <- list()
  pos <- 17
  while (pos < length(msg) - 3) {
    len <- number(msg[pos:(pos + 3)])
    sections[[length(sections) + 1]] <- msg[pos:(pos + len - 1)]
    pos <- pos + len
  }
  for (k in seq_along(sections)) {
    s <- sections[[k]]
    if (as.integer(s[5]) == 1) {
      s[6:7] <- bytes(98, 2)                        # centre
      s[12] <- as.raw(1)                            # significance: start of forecast
      s[13:19] <- date_bytes(reference)
      sections[[k]] <- s
    }
    if (as.integer(s[5]) == 4) sections[[k]] <- product_section(p, end)
  }
  body <- c(unlist(sections), charToRaw("7777"))
  head <- msg[1:16]
  head[9:16] <- bytes(length(body) + 16, 8)
  c(head, body)
}

# One message of the layer `x` (a SpatRaster of one layer) valid at `time`.
grib_message <- function(x, time, p) {
  path <- tempfile(fileext = ".grib2")
  on.exit(unlink(path))
  terra::writeRaster(x, path, filetype = "GRIB", datatype = "FLT4S",
                     gdal = "DATA_ENCODING=IEEE_FLOATING_POINT")
  msg <- readBin(path, "raw", file.size(path))
  reference <- if (isTRUE(p$accumulated)) time - 3600 else time
  patch_message(msg, reference, p, time)
}

grid <- lapply(stats::setNames(nm = names(parameters)), function(name) {
  r <- terra::rast(source_file, subds = name)[[hours]]
  r[rows, columns, drop = FALSE]
})
nc <- ncdf4::nc_open(source_file)
valid <- .POSIXct(as.vector(ncdf4::ncvar_get(nc, "valid_time")), tz = "UTC")
ncdf4::nc_close(nc)
messages <- lapply(seq_along(hours), function(h) {
  lapply(names(parameters), function(name) {
    grib_message(grid[[name]][[h]], valid[hours[h]], parameters[[name]])
  })
})
writeBin(unlist(messages), out_file)
