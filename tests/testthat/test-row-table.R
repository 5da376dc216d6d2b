# The R side of the row interface against the native table it is made from.

test_that("every cause of the batch routine has its R status and message", {
  r <- tarnu:::causes
  k <- seq_len(nrow(native_causes))
  # the routine's cause of a row is its index into R's table
  expect_identical(r$name[k], native_causes$name)
  expect_identical(r$status[k], native_causes$status)
  expect_identical(r$column[k], native_causes$column)
  expect_false(anyDuplicated(r$name) > 0)
  expect_identical(unname(tarnu:::cause_of[r$name]), seq_len(nrow(r)))
  # every message names its input, once, where the cause has one
  named <- r$column != ""
  expect_true(all(nzchar(r$message)))
  expect_true(all(lengths(regmatches(r$message[named], gregexpr("%s", r$message[named],
                                                                  fixed = TRUE))) == 1L))
  # as the routine words it, but where the R layer words it otherwise
  own <- k[named[k] & !native_causes$name %in% names(tarnu:::r_messages)]
  expect_identical(mapply(sprintf, r$message[own], r$column[own], USE.NAMES = FALSE),
                   native_causes$message[own])
  fixed <- k[!named[k]]
  expect_identical(r$message[fixed], native_causes$message[fixed])
  # every status has its name for files
  expect_setequal(names(tarnu:::status_flag_meanings), as.character(unique(r$status)))
})

test_that("an invalid input of wbgt() fails its row with the R message", {
  time <- as.POSIXct("2024-07-01 15:00", tz = "UTC") + 3600 * 0:2
  cases <- list(
    list(list(wind_height = 0), "invalid input: wind_height must be finite and positive"),
    list(list(pressure = c(1000, -1, 1000)), "invalid input: pressure must be finite and positive"),
    list(list(solar = c(800, -20, 800)), sprintf(
      "invalid input: solar must be finite and not below %s W/m\u00b2 (values from %s to 0 are taken as 0)",
      tarnu:::solar_tolerance_w_m2, tarnu:::solar_tolerance_w_m2))
  )
  for (case in cases) {
    args <- utils::modifyList(list(time = time, latitude = 36, longitude = -80, solar = 800,
                                   air_temperature = 30, relative_humidity = 50,
                                   wind_speed = 2, pressure = 1000, wind_height = 10,
                                   averaging_minutes = 60), case[[1]])
    w <- suppressWarnings(do.call(wbgt, args))
    failed <- w$status == 2L
    expect_true(any(failed))
    expect_identical(unique(w$status_message[failed]), case[[2]])
  }
})

test_that("every bound the help pages state is the native table's", {
  db <- tools::Rd_db("tarnu")
  # the entries of the arguments of wbgt() and the columns of wbgt_table()
  entries <- list()
  walk <- function(x) {
    if (identical(attr(x, "Rd_tag"), "\\item") && length(x) == 2L) {
      entries[[length(entries) + 1L]] <<- c(paste(unlist(x[[1]]), collapse = ""),
                                            paste(unlist(x[[2]]), collapse = " "))
    }
    if (is.list(x)) for (y in x) walk(y)
  }
  walk(db[["wbgt.Rd"]])
  walk(db[["wbgt_table.Rd"]])
  bounds <- tarnu:::input_table
  # an entry names columns, or quantities that are made into columns
  quantities <- tarnu:::column_quantities
  column_of <- c(stats::setNames(names(quantities), quantities),
                 relative_humidity = "relative_humidity_percent")
  checked <- character()
  for (e in entries) {
    names <- strsplit(e[1], ", ")[[1]]
    cols <- ifelse(names %in% bounds$name, names, column_of[names])
    range <- regmatches(e[2], regexec("(-?[0-9.]+) to (-?[0-9.]+)", e[2]))[[1]]
    if (anyNA(cols) || length(range) == 0) next
    stated <- as.numeric(range[2:3])
    for (col in cols) {
      b <- bounds[bounds$name == col, ]
      # the range stated lies within the table's bounds and reaches its
      # upper one; its lower one is named (month: "1 to 12, or 0 ...")
      expect_true(stated[1] >= b$lower && stated[2] == b$upper, label = paste(col, e[2]))
      expect_match(e[2], format(b$lower), fixed = TRUE, label = col)
      checked <- c(checked, col)
    }
  }
  expect_true(all(c("year", "gmt_offset_hours", "averaging_minutes", "latitude_deg_north",
                    "longitude_deg_east", "relative_humidity_percent") %in% checked))
})

test_that("the lists of names elsewhere name the table's columns", {
  # the quantity each input column is made from, for every column in order
  expect_identical(names(tarnu:::column_quantities), tarnu:::input_columns)
  # the curves of plot(): the WBGT and the temperatures it is made of
  expect_true(all(tarnu:::plot_curves$stem %in% tarnu:::temperature_stems))
  # the outputs of wbgt_raster(): the five results and those the R layer
  # adds, with units
  meta <- tarnu:::output_metadata
  expect_setequal(names(meta), c(tarnu:::output_columns, names(tarnu:::r_outputs)))
  expect_identical(vapply(meta[tarnu:::temperature_outputs], `[`, "", 1),
                   stats::setNames(rep("degC", 4), tarnu:::temperature_outputs))
})
