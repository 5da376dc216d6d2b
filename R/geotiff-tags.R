# GDAL's metadata inside a GeoTIFF file: the XML of the TIFF tag
# GDAL_METADATA, which GDAL reads as the dataset's metadata and each band's
# description, unit and metadata items, with no side file. terra writes the
# values and the band descriptions; the units, times and periods of the
# bands are written here, once the file is closed, by rewriting that tag.

# The TIFF tag that holds GDAL's metadata, as ASCII (TIFF type 2).
gdal_metadata_tag <- 42112L
tiff_ascii <- 2L

# The layout of a TIFF file's header, as tiff_layout() reads it: the byte
# order, and for classic TIFF (42) or BigTIFF (43) the size of an offset and
# of an IFD's count, and where the offset of the first IFD is.
tiff_formats <- list(
  "42" = list(offset = 4L, count = 2L, first = 4L),
  "43" = list(offset = 8L, count = 8L, first = 8L)
)

# The layout of the TIFF file open on `con`: a list of `endian`, the
# fields of tiff_formats, the offset of the first IFD and its entries (a
# list of `tag`, `type`, `count` and `raw`, the entry's bytes as stored),
# and the offset of the next IFD. NULL for a file that is not a TIFF.
tiff_layout <- function(con) {
  seek(con, 0)
  order <- readBin(con, "raw", 2)
  endian <- if (identical(order, charToRaw("II"))) "little" else
    if (identical(order, charToRaw("MM"))) "big" else return(NULL)
  int <- function(size) tiff_number(readBin(con, "raw", size), endian)
  format <- tiff_formats[[as.character(int(2))]]
  if (is.null(format)) return(NULL)
  if (format$offset == 8L) int(4)  # BigTIFF: the offsets' size and a zero
  first <- int(format$offset)
  seek(con, first)
  n <- int(format$count)
  entry_size <- 4L + 2L * format$offset
  if (!is.finite(n) || n < 1 || n > 4096) return(NULL)
  bytes <- readBin(con, "raw", n * entry_size)
  if (length(bytes) < n * entry_size) return(NULL)
  entries <- lapply(seq_len(n), function(k) {
    raw <- bytes[(k - 1) * entry_size + seq_len(entry_size)]
    list(tag = tiff_number(raw[1:2], endian), type = tiff_number(raw[3:4], endian),
         count = tiff_number(raw[4 + seq_len(format$offset)], endian),
         value = tiff_number(raw[4 + format$offset + seq_len(format$offset)], endian),
         raw = raw)
  })
  c(format, list(endian = endian, ifd = first, entries = entries,
                 next_ifd = int(format$offset)))
}

# An unsigned number from its bytes in the byte order `endian`.
tiff_number <- function(bytes, endian) {
  if (endian == "big") bytes <- rev(bytes)
  sum(as.numeric(bytes) * 256^(seq_along(bytes) - 1))
}

# The bytes of the unsigned number `x` in `size` bytes, in the byte order
# `endian`.
tiff_bytes <- function(x, size, endian) {
  bytes <- as.raw((x %/% 256^(seq_len(size) - 1)) %% 256)
  if (endian == "big") rev(bytes) else bytes
}

# The GDAL metadata XML of the TIFF file `path`, or NA where it has none;
# NULL for a file that is not a TIFF.
read_gdal_metadata <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  layout <- tiff_layout(con)
  if (is.null(layout)) return(NULL)
  entry <- Find(function(e) e$tag == gdal_metadata_tag, layout$entries)
  if (is.null(entry)) return(NA_character_)
  seek(con, entry$value)
  bytes <- readBin(con, "raw", entry$count)
  if (entry$count <= layout$offset) bytes <- entry$raw[4 + layout$offset + seq_len(entry$count)]
  rawToChar(bytes[bytes != as.raw(0)])
}

# Sets the GDAL metadata XML of the TIFF file `path` to `xml`: the XML and
# a copy of the first IFD, with the tag's entry in its place, are added at
# the end of the file, and once they are all there the header is pointed
# at the new IFD (the old one and its XML stay, unused; a file whose
# additions failed keeps its old metadata). Every write is checked, and the tag
# read back: a failure is an error of class tarnu_error_io naming
# `target`, the file the user asked for.
write_gdal_metadata <- function(path, xml, target = path) {
  fail <- function(reason) abort_io("Cannot write", target, write_reason(dirname(path), reason))
  con <- file(path, "r+b")
  closed <- FALSE
  on.exit(if (!closed) close(con))
  layout <- tiff_layout(con)
  if (is.null(layout)) fail("the file terra wrote is not a TIFF file")
  endian <- layout$endian
  size <- layout$offset
  text <- c(charToRaw(enc2utf8(xml)), as.raw(0))
  end <- file.size(path)
  at_text <- end + end %% 2
  at_ifd <- at_text + length(text) + length(text) %% 2
  entry <- c(tiff_bytes(gdal_metadata_tag, 2, endian), tiff_bytes(tiff_ascii, 2, endian),
             tiff_bytes(length(text), size, endian), tiff_bytes(at_text, size, endian))
  entries <- Filter(function(e) e$tag != gdal_metadata_tag, layout$entries)
  tags <- vapply(entries, `[[`, 0, "tag")
  raws <- lapply(entries, `[[`, "raw")
  raws <- append(raws, list(entry), after = sum(tags < gdal_metadata_tag))
  ifd <- c(tiff_bytes(length(raws), layout$count, endian), unlist(raws),
           tiff_bytes(layout$next_ifd, size, endian))
  put <- function(at, bytes) {
    seek(con, at, rw = "write")
    written <- tryCatch(withCallingHandlers(writeBin(bytes, con), warning = function(w) {
      fail(conditionMessage(w))
    }), error = function(e) {
      if (inherits(e, "tarnu_error")) stop(e)
      fail(conditionMessage(e))
    })
  }
  short <- function() {
    if (!isTRUE(file.size(path) == at_ifd + length(ifd))) {
      fail("the file is shorter than what was written to it")
    }
  }
  put(end, as.raw(rep(0, at_text - end)))
  put(at_text, c(text, as.raw(rep(0, at_ifd - at_text - length(text)))))
  put(at_ifd, ifd)
  flush(con)
  # the header moves to the new IFD only once all of it is in the file
  short()
  put(layout$first, tiff_bytes(at_ifd, size, endian))
  closed <- TRUE
  close(con)
  short()
  if (!identical(read_gdal_metadata(path), enc2utf8(xml))) {
    fail("its metadata read back differ from what was written")
  }
  invisible(path)
}

# The GDAL metadata XML of a dataset: its items `dataset` (a named
# character vector) and, per band, the rows of `bands` (a data frame with
# the columns `name`, the band's description, `unit`, and any others, each
# a metadata item of the band; NA items are left out). Date-times are
# written in ISO 8601, UTC; numbers with the digits that give them back.
gdal_metadata_xml <- function(bands, dataset = character()) {
  item <- function(name, value, sample = NULL, role = NULL) {
    sprintf("  <Item name=\"%s\"%s%s>%s</Item>", xml_escape(name),
            if (is.null(sample)) "" else sprintf(" sample=\"%d\"", sample),
            if (is.null(role)) "" else sprintf(" role=\"%s\"", role), xml_escape(value))
  }
  dataset <- dataset[!is.na(dataset)]
  lines <- unlist(Map(item, names(dataset), dataset))
  items <- setdiff(names(bands), c("name", "unit"))
  text <- lapply(bands[items], metadata_text)
  for (k in seq_len(nrow(bands))) {
    for (name in items) {
      if (!is.na(text[[name]][k])) lines <- c(lines, item(name, text[[name]][k], k - 1L))
    }
    if (!is.na(bands$unit[k]) && nzchar(bands$unit[k])) {
      lines <- c(lines, item("UNITTYPE", bands$unit[k], k - 1L, "unittype"))
    }
    lines <- c(lines, item("DESCRIPTION", bands$name[k], k - 1L, "description"))
  }
  paste(c("<GDALMetadata>", lines, "</GDALMetadata>"), collapse = "\n")
}

# A column of band metadata as text: date-times in ISO 8601 (UTC), numbers
# with all their digits; NA stays NA.
metadata_text <- function(x) {
  if (inherits(x, "POSIXct")) {
    out <- format(x, "%Y-%m-%dT%H:%M:%SZ", tz = "UTC")
  } else if (is.numeric(x)) {
    out <- trimws(formatC(x, digits = 17, format = "g"))
  } else {
    out <- as.character(x)
  }
  out[is.na(x)] <- NA_character_
  out
}

xml_escape <- function(x) {
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  x <- gsub(">", "&gt;", x, fixed = TRUE)
  gsub("\"", "&quot;", x, fixed = TRUE)
}

xml_unescape <- function(x) {
  x <- gsub("&quot;", "\"", x, fixed = TRUE)
  x <- gsub("&lt;", "<", x, fixed = TRUE)
  x <- gsub("&gt;", ">", x, fixed = TRUE)
  gsub("&amp;", "&", x, fixed = TRUE)
}

# The GDAL metadata of the TIFF file `path` (see gdal_metadata_xml()): a
# list of `dataset` (a named character vector) and `bands`, a data frame of
# a row per band (`nlyr` of them) with `name`, `unit` and a column per
# item, all text ("" where a band has none). NULL where the file has no
# such metadata.
read_geotiff_metadata <- function(path, nlyr) {
  xml <- read_gdal_metadata(path)
  if (is.null(xml) || is.na(xml)) return(NULL)
  pattern <- "<Item name=\"([^\"]*)\"(?: sample=\"([0-9]+)\")?(?: role=\"([^\"]*)\")?>([^<]*)</Item>"
  found <- regmatches(xml, gregexpr(pattern, xml, perl = TRUE))[[1]]
  parts <- regmatches(found, regexec(pattern, found, perl = TRUE))
  name <- xml_unescape(vapply(parts, `[`, "", 2))
  sample <- suppressWarnings(as.integer(vapply(parts, `[`, "", 3)))
  role <- vapply(parts, `[`, "", 4)
  value <- xml_unescape(vapply(parts, `[`, "", 5))
  name[role == "description"] <- "name"
  name[role == "unittype"] <- "unit"
  band <- !is.na(sample)
  columns <- unique(c("name", "unit", name[band]))
  bands <- as.data.frame(matrix("", nlyr, length(columns), dimnames = list(NULL, columns)))
  for (k in which(band & sample < nlyr)) bands[[name[k]]][sample[k] + 1L] <- value[k]
  list(dataset = stats::setNames(value[!band], name[!band]), bands = bands)
}
