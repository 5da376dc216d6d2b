# Inputs as users bring them, and runs as they go wrong, each of which once
# gave wrong numbers marked "ok" or lost a run. One table: every row builds
# its case (grids and files in a temporary folder), runs it and says what
# must come of it:
#   error    the class of the error the run must raise (with `message`, a
#            regular expression its message must match);
#   warning  the class of a warning it must give;
#   status   the status codes its rows or cell-hours must have, all of them
#            and no others (a wbgt() result, or the `status` layer of a
#            wbgt_raster() result);
#   message  without `error`: a regular expression that one of its
#            warnings, or one of its rows' status messages, must match;
#   check    a function of the value, with expectations of its own.
# Sections by subject; add rows with case().

real_world_cases <- list()
case <- function(name, run, error = NULL, warning = NULL, status = NULL,
                 message = NULL, check = NULL, skip = NULL) {
  stopifnot(is.null(real_world_cases[[name]]))
  real_world_cases[[name]] <<- list(run = run, error = error, warning = warning,
                                    status = status, message = message,
                                    check = check, skip = skip)
}

# The status codes of a result of wbgt() or wbgt_raster().
case_status <- function(value) {
  if (inherits(value, "SpatRasterDataset")) {
    return(sort(unique(as.integer(terra::values(value$status)))))
  }
  sort(unique(as.integer(value$status)))
}

# The messages a value and its warnings carry.
case_messages <- function(value, warnings) {
  rows <- if (is.data.frame(value) && !is.null(value$status_message)) {
    unique(value$status_message)
  }
  c(vapply(warnings, conditionMessage, ""), rows)
}

run_case <- function(name, row) {
  if (!is.null(row$skip)) row$skip()
  if (!is.null(row$error)) {
    expect_error(row$run(), regexp = row$message, class = row$error, label = name)
    return(invisible())
  }
  warnings <- list()
  value <- withCallingHandlers(row$run(), warning = function(w) {
    warnings[[length(warnings) + 1L]] <<- w
    invokeRestart("muffleWarning")
  }, message = function(m) invokeRestart("muffleMessage"))
  if (!is.null(row$warning)) {
    classes <- unlist(lapply(warnings, class))
    expect_true(row$warning %in% classes,
                label = sprintf("%s: a warning of class %s", name, row$warning))
  }
  if (!is.null(row$status)) {
    expect_identical(case_status(value), sort(as.integer(row$status)), label = name)
  }
  if (!is.null(row$message)) {
    expect_match(case_messages(value, warnings), row$message, all = FALSE, label = name)
  }
  if (!is.null(row$check)) row$check(value)
}

## Grids and their coordinates ----------------------------------------------

grid_case <- function(name, ...) {
  case(paste("grid:", name), ..., skip = function() skip_without("terra", "ncdf4"))
}
# the example file with its coordinate variables changed (edit_coordinates())
edited_example <- function(change) {
  edit_coordinates(file.path(withr::local_tempdir(.local_envir = parent.frame()),
                             "greensboro-grid.nc"), change)
}
moved_latitudes <- function() replace(read_example()$latitude, 5, read_example()$latitude[5] + 0.1)
grid_case("greensboro-grid.nc with one latitude moved by 0.1 degrees is computed there",
          run = function() {
            grid_wbgt(edited_example(list(latitude = function(x) moved_latitudes())),
                      outputs = all_outputs)
          }, status = 0, check = function(w) {
            v <- read_example()
            v$latitude <- moved_latitudes()
            expect_identical(result_values(w), expected_values(expected_cells(v)))
          })
grid_case("a NaN latitude is an error naming the file and the coordinate",
          run = function() {
            grid_wbgt(edited_example(list(latitude = function(x) replace(x, 9, NaN))))
          },
          error = "tarnu_error_argument",
          message = "\"greensboro-grid.nc\" cannot be placed on the Earth: the latitude `latitude` has 1 missing value")
grid_case("a latitude of 91 names the coordinate, not a missing coordinate reference system",
          run = function() grid_wbgt(edited_example(list(latitude = function(x) x + 53))),
          error = "tarnu_error_argument",
          message = "the latitude `latitude` has 4 values beyond \u00b190 \\(e.g. 91\\)")
# the outputs of a file placed by its coordinates, written to a NetCDF file,
# and wbgt() on each cell's own coordinates `at` (lon and lat), read back in
# the file's order of rows
placed_run <- function(file) {
  grid_wbgt(file, outputs = all_outputs, filename = tempfile("placed-", fileext = ".nc"))
}
placed_check <- function(at) {
  function(w) {
    out <- sub('^NETCDF:"(.*)":.*$', "\\1", terra::sources(w$wbgt_c))
    expect_identical(read_placed_output(out, all_outputs), expected_values(
      expected_cells(read_example(), longitude = at$lon, latitude = at$lat)))
  }
}
grid_case("a curvilinear grid with 2-D lat/lon only gives wbgt() on each cell's own coordinates",
          run = function() {
            placed_run(write_placed(file.path(withr::local_tempdir(), "lambert.nc"),
                                    read_example(), list(name = "x"), list(name = "y"),
                                    lambert_fields()))
          }, status = 0, check = placed_check(lambert_fields()))
grid_case("a rotated-pole grid with rlat/rlon only gives wbgt() at the true coordinates",
          run = function() {
            rotated <- rotated_example()
            placed_run(write_placed(file.path(withr::local_tempdir(), "rotated.nc"),
                                    read_example(), rotated$x, rotated$y, mapping = example_pole))
          }, status = 0, check = placed_check(rotated_example()))
grid_case("a grid with nothing in the file to place its cells is an error, not pixel indices as degrees",
          run = function() {
            grid_wbgt(write_placed(file.path(withr::local_tempdir(), "pixels.nc"), read_example(),
                                   list(name = "x"), list(name = "y")))
          }, error = "tarnu_error_argument",
          message = "\"pixels.nc\" cannot be placed on the Earth: `t2m` has no coordinates")
grid_case("a GeoTIFF of a curvilinear grid is an error up front advising .nc",
          run = function() {
            dir <- withr::local_tempdir()
            file <- write_placed(file.path(dir, "lambert.nc"), read_example(), list(name = "x"),
                                 list(name = "y"), lambert_fields())
            grid_wbgt(file, filename = file.path(dir, "out.tif"))
          }, error = "tarnu_error_argument", message = "write a NetCDF file \\(.nc\\)")
grid_case("files of one size on other coordinates are an error naming both files",
          run = function() {
            dir <- withr::local_tempdir()
            moved <- edited_example(list(latitude = function(x) moved_latitudes()))
            nc <- ncdf4::nc_open(moved, write = TRUE)
            for (name in setdiff(grid_variables, "sp")) {
              nc <- ncdf4::ncvar_rename(nc, name, paste0(name, "_x"))
            }
            ncdf4::nc_close(nc)
            other <- file.path(dir, "other.nc")
            file.copy(example_file(), other)
            nc <- ncdf4::nc_open(other, write = TRUE)
            ncdf4::ncvar_rename(nc, "sp", "sp_x")
            ncdf4::nc_close(nc)
            grid_wbgt(c(other, moved), air_temperature = "t2m", dew_point = "d2m",
                      wind_u = "u10", wind_v = "v10", solar = "ssrd", pressure = "sp")
          }, error = "tarnu_error_argument",
          message = "`t2m` in \"other.nc\" and `sp` in \"greensboro-grid.nc\" are not on the same grid")
grid_case("a global grid at 0, 5, ..., 355 degrees comes out with centres -180 to 175",
          run = function() {
            suppressWarnings(grid_wbgt(write_global_grid(file.path(withr::local_tempdir(), "g.nc")),
                                       outputs = c("wbgt_c", "status")))
          }, status = 0, check = function(w) {
            expect_identical(terra::xFromCol(w$wbgt_c, seq_len(72)), seq(-180, 175, by = 5))
          })


## Columns in the wrong unit ------------------------------------------------

# Months of the included Greensboro year, and wbgt() over them as the
# station gives them (°C, percent), with `set` changing arguments.
greensboro_month <- function(month) greensboro[as.integer(format(greensboro$time, "%m")) == month, ]
greensboro_wbgt <- function(d, ...) {
  args <- utils::modifyList(list(
    time = d$time, latitude = 36.1, longitude = -79.95, solar = pmax(d$ghi_w_m2, 0),
    air_temperature = d$air_temperature_c, relative_humidity = d$relative_humidity_percent,
    wind_speed = d$wind_speed_m_s, pressure = d$pressure_hpa, wind_height = 10,
    averaging_minutes = 60), list(...))
  do.call(wbgt, args)
}
fahrenheit <- function(x) x * 9 / 5 + 32

# An afternoon of six hours at a site, in °C, with its air temperatures and
# dew points.
afternoon <- function(zone, latitude, longitude, air, dew_point, solar) {
  wbgt(as.POSIXct("2024-07-15 12:00", tz = zone) + 3600 * 0:5, latitude, longitude,
       solar, air, dew_point = dew_point, wind_speed = 2, wind_height = 10,
       averaging_minutes = 60)
}

# A grid of one cell at Greensboro, a time step per value, of the
# variables given (values and units, by name).
one_cell <- function(...) {
  lapply(list(...), function(v) {
    r <- terra::rast(nrows = 1, ncols = 1, nlyrs = length(v[[1]]), xmin = -80,
                     xmax = -79.75, ymin = 36, ymax = 36.25, crs = "EPSG:4326")
    terra::values(r) <- matrix(v[[1]], nrow = 1)
    terra::units(r) <- v[[2]]
    r
  })
}

case("March in degrees F given as C fails, every row, with the unit's advice",
     function() {
       d <- greensboro_month(3)
       greensboro_wbgt(d, air_temperature = fahrenheit(d$air_temperature_c),
                       relative_humidity = NULL, dew_point = fahrenheit(d$dew_point_c))
     },
     warning = "tarnu_warning_units", status = 5L,
     message = "^implausible input: air_temperature is .* \\(it looks like .F; set `temperature_unit = \"F\"`\\)$",
     check = function(w) expect_identical(nrow(w), 743L))
case("March in degrees F with the relative humidity fails as well",
     function() {
       d <- greensboro_month(3)
       greensboro_wbgt(d, air_temperature = fahrenheit(d$air_temperature_c))
     },
     status = 5L,
     message = "^`air_temperature` has 514 of 743 rows beyond the surface records in .C .*: it looks like .F; set `temperature_unit = \"F\"`. Every row fails \\(status 5\\).$")
case("the model's table with March in degrees F fails with the advice for its column",
     function() {
       d <- greensboro_month(3)
       t <- as.POSIXlt(d$time)
       wbgt_table(data.frame(
         year = t$year + 1900, month = t$mon + 1, day = t$mday, hour = t$hour, minute = 0,
         gmt_offset_hours = -5, averaging_minutes = 60, urban = 0, latitude_deg_north = 36.1,
         longitude_deg_east = -79.95, solar_w_m2 = pmax(d$ghi_w_m2, 0),
         pressure_hpa = d$pressure_hpa, air_temperature_c = fahrenheit(d$air_temperature_c),
         relative_humidity_percent = d$relative_humidity_percent,
         wind_speed_m_s = d$wind_speed_m_s, wind_height_m = 10,
         vertical_temperature_difference_c = 0))
     },
     status = 5L,
     message = "^implausible input: air_temperature_c is .* \\(it looks like .F; convert `air_temperature_c` to .C\\)$")
case("the column is judged whole, whatever the chunk size",
     function() {
       d <- greensboro_month(3)
       args <- list(air_temperature = fahrenheit(d$air_temperature_c),
                    relative_humidity = NULL, dew_point = fahrenheit(d$dew_point_c))
       list(whole = do.call(greensboro_wbgt, c(list(d), args)),
            chunked = do.call(greensboro_wbgt, c(list(d), args, chunk_size = 50)))
     },
     check = function(w) {
       expect_identical(w$chunked, w$whole)
       expect_true(all(w$whole$status == 5L))
     })
case("a one-row afternoon in degrees F fails by its dew point",
     function() afternoon("America/New_York", 36.1, -79.95, 60, 40, 700)[1, ],
     status = 5L, message = "dew_point .*it looks like .F; set `temperature_unit = \"F\"`")
case("a Persian Gulf afternoon (air 35 C, dew point 32 to 35 C) is computed",
     function() afternoon("Asia/Riyadh", 26.3, 50.2, 35, c(32, 33, 34, 35, 35, 34),
                          c(800, 850, 800, 700, 500, 300)),
     status = 0L,
     check = function(w) expect_gt(max(w$wbgt_c), 36))
case("one Persian Gulf hour at a dew point of 35 C is computed",
     function() afternoon("Asia/Riyadh", 26.3, 50.2, 35, 35, 800)[1, ], status = 0L)
case("a Sahara or Sindh afternoon (air 50 C, dew point 5 to 15 C) is computed",
     function() afternoon("Asia/Karachi", 28.3, 68.4, c(48, 50, 50, 51, 50, 49),
                          c(5, 8, 10, 12, 15, 12), c(950, 900, 800, 650, 450, 250)),
     status = 0L)
case("a table mixing a Gulf afternoon, a Sindh afternoon and Greensboro's July is computed",
     function() {
       july <- greensboro_month(7)
       hours <- function(zone) as.POSIXct("2024-07-15 12:00", tz = zone) + 3600 * 0:5
       wbgt(c(july$time, hours("Asia/Riyadh"), hours("Asia/Karachi")),
            latitude = c(rep(36.1, 744), rep(26.3, 6), rep(28.3, 6)),
            longitude = c(rep(-79.95, 744), rep(50.2, 6), rep(68.4, 6)),
            solar = c(pmax(july$ghi_w_m2, 0), rep(c(900, 800, 650, 450, 250, 50), 2)),
            air_temperature = c(july$air_temperature_c, rep(35, 6), rep(50, 6)),
            dew_point = c(july$dew_point_c, c(32, 33, 34, 35, 35, 34), c(5, 8, 10, 12, 15, 12)),
            wind_speed = c(july$wind_speed_m_s, rep(2, 12)),
            pressure = c(july$pressure_hpa, rep(1000, 12)), wind_height = 10,
            averaging_minutes = 60)
     },
     status = 0L)
case("a Greensboro July in C is computed, bit for bit as before",
     function() greensboro_wbgt(greensboro_month(7)), status = 0L)
case("relative humidity given as a fraction fails, every row",
     function() {
       d <- greensboro_month(3)
       greensboro_wbgt(d, relative_humidity = d$relative_humidity_percent / 100)
     },
     warning = "tarnu_warning_units", status = 5L,
     message = "^implausible input: relative_humidity is .* %, in a column never above 1.05 \\(it looks like a fraction; give it in percent \\(multiply it by 100\\)\\)$")
case("a single relative humidity of 1 percent is taken as it is, with a warning",
     function() wbgt(as.POSIXct("2024-07-15 14:00", tz = "Asia/Karachi"), 28.3, 68.4, 900,
                     50, relative_humidity = 1, wind_speed = 2, wind_height = 10,
                     averaging_minutes = 60),
     status = 0L, message = "^`relative_humidity` is never above 1: it looks like a fraction")
case("78 F given as C has no heat-stress category",
     function() heat_stress_category(78),
     warning = "tarnu_warning_units", message = "which no WBGT reaches, is NA",
     check = function(x) expect_identical(as.character(x), NA_character_))
case("one outlier in a July is a value to check, not a unit for the column",
     function() {
       d <- greensboro_month(7)
       d$air_temperature_c[17] <- 98
       greensboro_wbgt(d)
     },
     status = c(0L, 5L),
     message = "^`air_temperature` has 1 value outside -90 to 60 .C \\(row 17: 98 .C\\): check it.$",
     check = function(w) {
       expect_identical(w$status_message[17],
                        "implausible input: air_temperature is 98 \u00b0C, outside -90 to 60 \u00b0C (check this value)")
       expect_identical(sum(w$status == 5L), 1L)
     })
case("a grid's relative humidity given as a fraction fails, with the advice for its variable",
     function() {
       skip_without("terra")
       d <- greensboro_month(7)[10:17, ]
       grids <- one_cell(tas = list(d$air_temperature_c, "degC"),
                         hurs = list(d$relative_humidity_percent / 100, "%"),
                         sfcWind = list(d$wind_speed_m_s, "m s-1"),
                         rsds = list(pmax(d$ghi_w_m2, 0), "W m-2"),
                         ps = list(d$pressure_hpa, "hPa"))
       wbgt_raster(grids, air_temperature = "tas", relative_humidity = "hurs",
                   wind_speed = "sfcWind", solar = "rsds", pressure = "ps", time = d$time,
                   wind_height = 10, averaging_minutes = 60, outputs = "status")
     },
     warning = "tarnu_warning_units", status = 5L,
     message = "^`hurs` has 8 values, none above 1.05: it looks like a fraction; set `units = c\\(hurs = \"1\"\\)`. Every cell-hour fails")
case("a relative humidity made from huss above 100 percent is said so, in cell-hours",
     function() {
       skip_without("terra")
       e <- 6.112 * exp(17.62 * 25 / (243.12 + 25))
       grids <- one_cell(tas = list(298.15, "K"), sfcWind = list(2, "m s-1"),
                         rsds = list(600, "W m-2"), ps = list(1e5, "Pa"),
                         huss = list(1.02 * 0.622 * e / (1000 - 0.378 * e), "1"))
       wbgt_raster(grids, air_temperature = "tas", wind_speed = "sfcWind", solar = "rsds",
                   pressure = "ps", time = as.POSIXct("2024-07-15 17:00", tz = "UTC"),
                   wind_height = 10, averaging_minutes = 60, outputs = "status")
     },
     warning = "tarnu_warning_humidity", status = 0L,
     message = "^The relative humidity made from `huss` \\(with `tas` and the pressure\\) is above 100 percent in 1 cell-hour \\(up to 10[0-9.]+\\): set to 100 percent. Above 105 percent the cell-hour fails.$")
case("an energy sum labelled W m-2 gets no time-zone advice",
     function() {
       d <- greensboro_month(7)[1:48, ]
       d$ghi_w_m2 <- pmax(d$ghi_w_m2, 0)
       d$ghi_w_m2[c(3, 27)] <- 2  # twilight, before dawn
       value <- NULL
       classes <- character()
       withCallingHandlers(value <- greensboro_wbgt(d, solar = d$ghi_w_m2 * 3600),
                           warning = function(w) {
                             classes <<- c(classes, class(w))
                             invokeRestart("muffleWarning")
                           })
       expect_false("tarnu_warning_time_zone" %in% classes)
       expect_true("tarnu_warning_units" %in% classes)
       value
     },
     status = c(0L, 5L))
# Greensboro's first July afternoon on a grid of one cell, with a total
# cloud cover `tcc` (`cover`, stated in `unit`) in place of the irradiance.
cloudy_cell <- function(cover, unit) {
  d <- greensboro_month(7)[13:20, ]
  grids <- one_cell(tas = list(d$air_temperature_c, "degC"),
                    hurs = list(d$relative_humidity_percent, "%"),
                    sfcWind = list(d$wind_speed_m_s, "m s-1"), ps = list(d$pressure_hpa, "hPa"),
                    tcc = list(cover, unit))
  wbgt_raster(grids, time = d$time, wind_height = 10, averaging_minutes = 60,
              outputs = c("status", "estimated_solar_w_m2"))
}
case("a cloud cover in percent stated as a fraction is an error that states its unit",
     function() cloudy_cell(c(20, 40, 60, 80, 100, 90, 70, 50), "(0 - 1)"),
     skip = function() skip_without("terra"), error = "tarnu_error_units",
     message = "^The cloud cover `tcc` has 8 of 8 values outside 0 to 1 .* it looks like percent; set `units = c\\(tcc = \"%\"\\)`.$")
case("cloud-cover cell-hours out of range fail alone, named by their variable",
     function() cloudy_cell(c(0.2, 1.3, 0.6, -0.1, 1, 0.9, 0.7, 0.5), "1"),
     skip = function() skip_without("terra"), warning = "tarnu_warning_failed_rows",
     status = c(0L, 2L), message = "^2 of 8 cell-hours could not be computed: invalid input: tcc must be a cloud cover",
     check = function(w) {
       expect_identical(is.na(as.vector(terra::values(w$estimated_solar_w_m2))),
                        c(FALSE, TRUE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE))
     })
case("GRIB advice names its variables as R code writes them",
     function() {
       skip_without("terra", "ncdf4")
       skip_if_not("GRIB" %in% terra::gdal(drivers = TRUE)$name, "GDAL has no GRIB driver")
       fix <- NULL
       withCallingHandlers(
         wbgt_raster(test_path("fixtures", "greensboro.grib2"), units = c(`TMP_2-HTGL` = "K"),
                     wind_height = 10, averaging_minutes = 60, outputs = "status"),
         tarnu_warning_units = function(w) {
           if (is.null(fix)) fix <<- w$fix
           invokeRestart("muffleWarning")
         },
         warning = function(w) invokeRestart("muffleWarning"))
       err <- tryCatch(wbgt_raster(test_path("fixtures", "greensboro.grib2"),
                                   units = c(`TMP_2-HTGL` = "furlong"), wind_height = 10,
                                   averaging_minutes = 60), tarnu_error_units = identity)
       list(fix = fix, error = conditionMessage(err))
     },
     check = function(x) {
       expect_identical(x$fix, "set `units = c(`TMP_2-HTGL` = \"C\")`")
       code <- sub("^set `(.*)`$", "\\1", x$fix)
       expect_identical(eval(str2lang(sub("^units = ", "", code))), c(`TMP_2-HTGL` = "C"))
       advice <- regmatches(x$error, regexpr("units = c\\(.*\\)", x$error))
       expect_identical(eval(str2lang(sub("^units = ", "", advice))), c(`TMP_2-HTGL` = "..."))
     })
case("the included data fail no row, and plausible rows keep their results bit for bit",
     function() {
       s <- surfrad
       fixture <- utils::read.csv(test_path("fixtures", "wbgt_fixture.csv"))
       list(
         greensboro = greensboro_wbgt(greensboro),
         greensboro_dew = greensboro_wbgt(greensboro, relative_humidity = NULL,
                                          dew_point = greensboro$dew_point_c),
         surfrad = wbgt(s$time, s$latitude_deg_north, s$longitude_deg_east,
                        pmax(s$ghi_w_m2, 0), s$air_temperature_c, s$relative_humidity_percent,
                        s$wind_speed_m_s, s$pressure_hpa, wind_height = 10, averaging_minutes = 1),
         grid = if (requireNamespace("terra", quietly = TRUE)) {
           wbgt_raster(system.file("extdata", "greensboro-grid.nc", package = "tarnu"),
                       wind_height = 10, averaging_minutes = 60, outputs = "status")
         },
         fixture = fixture, table = wbgt_table(fixture))
     },
     check = function(x) {
       for (name in c("greensboro", "greensboro_dew", "surfrad")) {
         expect_true(all(x[[name]]$status == 0L), label = name)
       }
       if (!is.null(x$grid)) expect_true(all(terra::values(x$grid$status) == 0L))
       # the fixture's rows through the whole pipeline: none fails for a
       # column, and every row it computes has the batch routine's results
       unit_causes <- c("in a column mostly beyond", "in a column never above")
       expect_false(any(grepl(paste(unit_causes, collapse = "|"), x$table$status_message)))
       ok <- x$table$status == 0L
       expect_identical(sum(ok), 460L)
       expect_true(all(x$fixture$status[ok] == 0L))
       # (the fixture's recorded results are decimal text, which R reads
       # through long doubles; valgrind computes those in 64 bits, so there
       # the recorded values are off in their last bit)
       same <- if (nzchar(Sys.getenv("TARNU_UNDER_VALGRIND"))) expect_equal else expect_identical
       for (col in c("globe_temperature_c", "natural_wet_bulb_c", "psychrometric_wet_bulb_c",
                     "wbgt_c", "estimated_wind_speed_m_s")) {
         same(x$table[[col]][ok], x$fixture[[col]][ok], label = col)
       }
     })

## Checkpoints, fingerprints and manifests ----------------------------------

# The fingerprints of two objects of 1 MB that differ in their last value,
# taken in an R whose temporary folder is on a disk with 8 kB free.
case("a full temporary disk cannot make two fingerprints alike", function() {
  dir <- local_tmpfs("1m")
  fill_disk(dir, leave = 8 * 1024)
  code <- "cat(tarnu:::hash(c(1:2.5e5, 1L)), tarnu:::hash(c(1:2.5e5, 2L)))"
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE,
                 env = c(paste0("TMPDIR=", dir),
                         paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))))
  strsplit(out, " ")[[1]]
}, check = function(value) {
  expect_identical(value, c(tarnu:::hash(c(1:2.5e5, 1L)), tarnu:::hash(c(1:2.5e5, 2L))))
})

# A run stopped after 2 of its 5 blocks, from the example's values written
# to "input.nc" in a new folder: the path of its output file.
stopped_example <- function(env = parent.frame()) {
  dir <- withr::local_tempdir(.local_envir = env)
  write_grid(file.path(dir, "input.nc"), read_example())
  stopped_run(file.path(dir, "w.nc"), 2, file.path(dir, "input.nc"), block_rows = 4)
}

# Rows that run wbgt_raster() on files need terra and ncdf4.
grid_run_case <- function(...) case(..., skip = function() skip_without("terra", "ncdf4"))

grid_run_case("a resume from another input file and another averaging", function() {
  file <- stopped_example()
  other <- file.path(dirname(file), "other.nc")
  file.copy(example_file(), other)
  grid_wbgt(other, filename = file, resume = TRUE, averaging_minutes = 30)
}, error = "tarnu_error_argument",
message = "made by a run with other input files .* and other arguments .*; delete the folder")

grid_run_case("a manifest edited to cover half the grid", function() {
  file <- stopped_example()
  manifest <- file.path(checkpoint_of(file), "manifest")
  writeLines(sub("^Nrows: .*", "Nrows: 4 4", sub("^Rows: .*", "Rows: 1 5", readLines(manifest))),
             manifest)
  grid_wbgt(file.path(dirname(file), "input.nc"), filename = file, resume = TRUE)
}, error = "tarnu_error_io",
message = "^Cannot resume from \".*w\\.nc\\.tarnu-partial\": its manifest's blocks do not cover the grid's rows 1 to 17")

grid_run_case("an input changed with its size and modification time put back", function() {
  file <- stopped_example()
  input <- file.path(dirname(file), "input.nc")
  v <- read_example()
  v$t2m[which.max(rep(v$latitude, each = length(v$longitude)))] <- 310
  rewrite_unseen(input, function(path) write_grid(path, v))
  grid_wbgt(input, filename = file, resume = TRUE)
}, error = "tarnu_error_argument",
message = "the values of `t2m` in grid rows 1 to 4 are not those its run read")

grid_run_case("a second run while the first is alive, asked to resume or not", function() {
  file <- file.path(withr::local_tempdir(), "w.nc")
  first <- background_run(file, example_file(), block_rows = 4)
  lapply(c(FALSE, TRUE), function(resume) {
    tryCatch(grid_wbgt(example_file(), filename = file, resume = resume, block_rows = 4),
             error = identity)
  })
}, check = function(errors) {
  for (e in errors) {
    expect_s3_class(e, "tarnu_error_locked")
    expect_match(conditionMessage(e), "another run is writing it, process [0-9]+ on host")
    expect_no_match(conditionMessage(e), "resume")
  }
})

grid_run_case("the lock of a run killed with kill -9, then resumed", function() {
  file <- file.path(withr::local_tempdir(), "w.nc")
  first <- background_run(file, example_file(), outputs = "status", block_rows = 4)
  first$kill()
  stopifnot(file.exists(paste0(file, ".tarnu-lock")))
  w <- grid_wbgt(example_file(), outputs = "status", filename = file, resume = TRUE)
  # in memory, as the file goes with its folder
  status <- terra::rast(w$status)
  terra::values(status) <- terra::values(w$status)
  terra::sds(list(status = status))
}, status = 0)


## Working files: one checked format ----------------------------------------

grid_run_case("a kept block of the format before checked files, resumed", function() {
  file <- stopped_example()
  block <- file.path(checkpoint_of(file), "block-000001.bin")
  bytes <- readBin(block, "raw", file.size(block))
  writeBin(replace(bytes, 1:8, charToRaw("TARNUBLK")), block)
  input <- file.path(dirname(file), "input.nc")
  list(resumed = result_values(grid_wbgt(input, filename = file, resume = TRUE)),
       fresh = result_values(grid_wbgt(input)))
}, warning = "tarnu_warning_checkpoint",
check = function(value) expect_identical(value$resumed, value$fresh),
message = "block-000001\\.bin\": it is a block of an older version of tarnu\\. It is computed again")


## Runs at the same time, processes and resources ---------------------------

# The grid cases need terra and ncdf4.
with_grids <- function() skip_without("terra", "ncdf4")

# A NetCDF file of the example's variables on an nx x ny grid of nt hours,
# declared in chunks and never written: a few hundred kilobytes whatever
# the cell-hours it declares.
declared_grid <- function(nx, ny, nt) {
  path <- tempfile("declared-", fileext = ".nc")
  dims <- list(ncdf4::ncdim_def("longitude", "degrees_east", seq(-10, 10, length.out = nx)),
               ncdf4::ncdim_def("latitude", "degrees_north", seq(60, 40, length.out = ny)),
               ncdf4::ncdim_def("valid_time", "seconds since 1970-01-01", 3600 * seq_len(nt)))
  units <- c(t2m = "K", d2m = "K", u10 = "m s**-1", v10 = "m s**-1", ssrd = "J m**-2",
             sp = "Pa")
  defs <- lapply(names(units), function(name) {
    ncdf4::ncvar_def(name, units[[name]], dims, missval = NaN, prec = "float",
                     chunksizes = c(min(nx, 256), min(ny, 256), 1), compression = 1)
  })
  ncdf4::nc_close(ncdf4::nc_create(path, defs, force_v4 = TRUE))
  path
}

# The zip of the example file, its directory's size of the file set to
# `bytes` (a zip that claims more than it holds, as a zip bomb does).
example_zip <- function(bytes = NULL) {
  dir <- tempfile("zip-")
  dir.create(dir)
  file.copy(example_file(), file.path(dir, "grid.nc"))
  path <- file.path(dir, "download.zip")
  withr::with_dir(dir, utils::zip(path, "grid.nc", flags = "-q"))
  if (!is.null(bytes)) {
    z <- readBin(path, "raw", file.size(path))
    # the central directory's entry: "PK\001\002", its uncompressed size at byte 24
    at <- which(z == as.raw(0x50) & c(z[-1], as.raw(0)) == as.raw(0x4b) &
                  c(z[-(1:2)], raw(2)) == as.raw(1) & c(z[-(1:3)], raw(3)) == as.raw(2))
    z[at + 24:27] <- writeBin(as.integer(bytes - 2^32 * (bytes >= 2^31)), raw(), size = 4)
    writeBin(z, path)
  }
  path
}

case("a file declaring 10^11 cell-hours fails before reading any value",
     function() grid_wbgt(declared_grid(1e4, 1e4, 1000)),
     error = "tarnu_error_size", message = "100000000000 cell-hours",
     skip = with_grids)
case("max_cell_hours below a grid's cell-hours fails before any block",
     function() grid_wbgt(example_file(), max_cell_hours = 5000), error = "tarnu_error_size", message = "max_cell_hours",
     skip = with_grids)
case("max_cell_hours below the cell-hours of terra objects fails before any block",
     function() {
       times <- .POSIXct(read_example()$time, tz = "UTC")
       grid_wbgt(terra::sds(example_file()), time = times, max_cell_hours = 8567)
     }, error = "tarnu_error_size", message = "8568 cell-hours",
     skip = with_grids)
case("a zip member of 3 GiB by the zip's directory is not extracted",
     function() grid_wbgt(example_zip(3 * 2^30)),
     error = "tarnu_error_size", message = "grid.nc.*3.0 GiB",
     skip = with_grids)
case("a zip that is no zip gives the reason",
     function() {
       path <- tempfile(fileext = ".zip")
       writeBin(as.raw(1:100), path)
       grid_wbgt(path)
     }, error = "tarnu_error_io", message = "not a zip file",
     skip = with_grids)
case("a zip member larger than the work folder's free space is not extracted",
     function() {
       fs <- local_tmpfs("256k")
       withr::local_options(tarnu.work_dir = fs)
       grid_wbgt(example_zip(2^20))
     }, error = "tarnu_error_space", message = "Not enough space",
     skip = with_grids)
case("a folder as filename fails before computing and leaves nothing",
     function() {
       out <- tempfile(fileext = ".nc")
       dir.create(out)
       withr::defer(unlink(out, recursive = TRUE))
       tryCatch(grid_wbgt(example_file(), filename = out, overwrite = TRUE),
                finally = expect_identical(list.files(dirname(out), basename(out)),
                                           basename(out)))
     }, error = "tarnu_error_io", message = "is a folder",
     skip = with_grids)
case("a disk too small for the checkpoint and file fails before any block",
     function() {
       fs <- local_tmpfs("128k")
       out <- file.path(fs, "w.nc")
       tryCatch(grid_wbgt(example_file(), outputs = all_outputs, filename = out),
                finally = expect_identical(list.files(fs), character()))
     }, error = "tarnu_error_space", message = "Not enough space to write",
     skip = with_grids)
case("a full temporary disk without filename is an error, not a broken raster",
     function() {
       fs <- local_tmpfs("256k")
       old <- terra::terraOptions(print = FALSE)[c("tempdir", "todisk")]
       withr::defer(do.call(terra::terraOptions, old))
       terra::terraOptions(tempdir = fs, todisk = TRUE)
       withr::local_options(tarnu.work_dir = fs)
       fill_disk(fs, 10000)
       grid_wbgt(example_file(), outputs = all_outputs)
     }, error = "tarnu_error_space", message = "Not enough space",
     skip = with_grids)


## Small faults -------------------------------------------------------------

# The example grid written with ncdf4 to a new temporary folder as `file`:
# the variables of read_example() (t2m, d2m, u10, v10, ssrd, sp) as
# `variables` lists them, each a list of `values`, `units`, `missval` (its
# _FillValue, NULL for none) and further `attributes`, and scalar
# variables (`scalars`, each a list of `value` and `attributes`). Values
# not given are the example's; variables given as NULL are left out.
fault_grid <- function(variables = list(), scalars = list(), file = "grid.nc") {
  v <- read_example()
  base <- list(t2m = list(units = "K"), d2m = list(units = "K"),
               u10 = list(units = "m s**-1"), v10 = list(units = "m s**-1"),
               ssrd = list(units = "J m**-2"), sp = list(units = "Pa"))
  variables <- utils::modifyList(base, variables)
  variables <- variables[!vapply(variables, is.null, NA)]
  dims <- list(ncdf4::ncdim_def("longitude", "degrees_east", v$longitude),
               ncdf4::ncdim_def("latitude", "degrees_north", v$latitude),
               ncdf4::ncdim_def("valid_time", "seconds since 1970-01-01", as.numeric(v$time)))
  defs <- c(lapply(names(variables), function(name) {
    x <- variables[[name]]
    ncdf4::ncvar_def(name, x$units, dims, missval = if ("missval" %in% names(x)) x$missval else NaN,
                     prec = "float")
  }), lapply(names(scalars), function(name) ncdf4::ncvar_def(name, "", list(), NULL)))
  folder <- tempfile("fault-")
  dir.create(folder)
  nc <- ncdf4::nc_create(file.path(folder, file), defs)
  put <- function(name, x, value) {
    ncdf4::ncvar_put(nc, name, value)
    for (a in names(x$attributes)) ncdf4::ncatt_put(nc, name, a, x$attributes[[a]])
  }
  for (name in names(variables)) {
    x <- variables[[name]]
    put(name, x, if (is.null(x$values)) v[[name]] else x$values)
  }
  for (name in names(scalars)) put(name, scalars[[name]], scalars[[name]]$value)
  ncdf4::nc_close(nc)
  file.path(folder, file)
}

# The example's air temperature with three cell-hours set to `value`.
marked_t2m <- function(value) {
  x <- read_example()$t2m
  x[c(1, 50, 8000)] <- value
  x
}

# The specific humidity of the example's dew point at the pressure `hpa`.
example_huss <- function(hpa) {
  v <- read_example()
  e <- 6.112 * exp(17.62 * (v$d2m - 273.15) / (243.12 + v$d2m - 273.15))
  0.622 * e / (hpa - 0.378 * e)
}

# The WBGT of two runs is the same, cell-hour for cell-hour.
same_wbgt <- function(expected) {
  function(value) expect_identical(result_values(value, "wbgt_c"), result_values(expected(), "wbgt_c"))
}

skip_no_netcdf <- function() skip_without("terra", "ncdf4")

# Three cell-hours of t2m at 1e20 (its _FillValue -9999), marked missing
# by the attributes `marks`, are missing inputs.
for (marks in list(list(missing_value = 1e20), list(valid_max = 400),
                   list(valid_range = c(150, 400)))) {
  case(sprintf("t2m values of 1e20 with %s are missing", names(marks)),
       skip = skip_no_netcdf, status = c(0, 1), message = "missing input: t2m \\(3\\)",
       run = local({
         marks <- marks
         function() {
           grid_wbgt(fault_grid(list(t2m = list(values = marked_t2m(1e20), missval = -9999,
                                                attributes = marks))),
                     outputs = "status")
         }
       }))
}
case("short names are found under standard_name \"unknown\"",
     skip = skip_no_netcdf, status = 0,
     run = function() {
       unknown <- list(attributes = list(standard_name = "unknown"))
       grid_wbgt(fault_grid(list(t2m = unknown, d2m = unknown, u10 = unknown, v10 = unknown,
                                 ssrd = unknown, sp = unknown)), outputs = "status")
     })
case("a constant pressure serves the specific humidity",
     skip = skip_no_netcdf, status = 0,
     run = function() {
       grid_wbgt(fault_grid(list(d2m = NULL, sp = NULL,
                                 huss = list(values = example_huss(1013.25), units = "1"))),
                 pressure = 1013.25, outputs = c("wbgt_c", "status"))
     },
     check = same_wbgt(function() {
       grid_wbgt(fault_grid(list(d2m = NULL, sp = list(values = rep(101325, 8568)),
                                 huss = list(values = example_huss(1013.25), units = "1"))))
     }))

# Climate-model winds: `uas` and `vas` naming a scalar height coordinate.
model_winds <- function(u_height = 10, v_height = 10) {
  v <- read_example()
  wind <- function(values, height) {
    list(values = values, units = "m s-1", attributes = list(coordinates = height))
  }
  height <- function(value) list(value = value, attributes = list(
    units = "m", standard_name = "height", axis = "Z"))
  fault_grid(list(u10 = NULL, v10 = NULL, uas = wind(v$u10, "height"),
                  vas = wind(v$v10, if (v_height == u_height) "height" else "height_v")),
             scalars = c(list(height = height(u_height)),
                         if (v_height != u_height) list(height_v = height(v_height))))
}
# The example with winds whose names and metadata state no height.
unstated_winds <- function() {
  v <- read_example()
  fault_grid(list(u10 = NULL, v10 = NULL, uwind = list(values = v$u10, units = "m s-1"),
                  vwind = list(values = v$v10, units = "m s-1")))
}
no_wind_height <- function(x, ...) wbgt_raster(x, averaging_minutes = 60, ...)

case("the height coordinate of model winds is their height",
     skip = skip_no_netcdf, status = 0,
     run = function() no_wind_height(model_winds(), outputs = c("wbgt_c", "status")),
     check = same_wbgt(function() grid_wbgt(model_winds())))
case("reanalysis names give the wind height",
     skip = skip_no_netcdf, status = 0,
     run = function() no_wind_height(example_file(), outputs = c("wbgt_c", "status")),
     check = same_wbgt(function() grid_wbgt(example_file())))
case("GRIB levels give the wind height",
     skip = function() skip_without("terra"), status = 0,
     run = function() {
       no_wind_height(test_path("fixtures", "greensboro.grib2"), outputs = c("wbgt_c", "status"))
     },
     check = same_wbgt(function() grid_wbgt(test_path("fixtures", "greensboro.grib2"))))
case("wind components at different heights are an error",
     skip = skip_no_netcdf, error = "tarnu_error_argument",
     message = "`uas` at 10 m, `vas` at 2 m",
     run = function() no_wind_height(model_winds(10, 2)))
case("a wind height given against the data's wins with a warning",
     skip = skip_no_netcdf, warning = "tarnu_warning_wind_height",
     message = "`wind_height` is 2 m, but the data put the wind at 10 m \\(`uas`, `vas`\\)",
     run = function() grid_wbgt(model_winds(), wind_height = 2, outputs = c("wbgt_c", "status")),
     check = same_wbgt(function() {
       grid_wbgt(unstated_winds(), wind_u = "uwind", wind_v = "vwind", wind_height = 2)
     }))
case("winds whose height nothing states still need wind_height",
     skip = skip_no_netcdf, error = "tarnu_error_argument", message = "`wind_height` is missing",
     run = function() no_wind_height(unstated_winds(), wind_u = "uwind", wind_v = "vwind"))
case("plot() of a year whose ids number the rows, with a time given twice",
     status = 0, run = function() {
       times <- as.POSIXct("2023-01-01", tz = "UTC") + 3600 * c(0:7459, 7459:8759)
       hour <- as.numeric(format(times, "%H"))
       w <- wbgt(times, 36.1, -79.95, solar = 0, air_temperature = 20 + 6 * sin(pi * hour / 12),
                 relative_humidity = 60, wind_speed = 2, wind_height = 2,
                 averaging_minutes = 60, id = seq_along(times))
       file <- tempfile(fileext = ".png")
       grDevices::png(file, 1000, 700)
       on.exit({ grDevices::dev.off(); unlink(file) })
       plot(w)
     })
case("a unit warning that asks a question ends with the question mark",
     run = function() {
       wbgt(time = as.POSIXct("2024-07-01 18:00", tz = "UTC"), latitude = 36,
            longitude = -80, solar = 800, air_temperature = c(30, 5000, 6000),
            relative_humidity = 50, wind_speed = 2, pressure = 1013, wind_height = 10,
            averaging_minutes = 60)
     },
     warning = "tarnu_warning_units", status = c(0, 5), message = "is its unit right\\?$")


## The row interface --------------------------------------------------------

# A day of hourly observations at one site, as wbgt() takes them.
row_day <- function(...) {
  args <- list(time = as.POSIXct("2024-07-01 06:00", tz = "UTC") + 3600 * 0:23,
               latitude = 36, longitude = -80, solar = 500, air_temperature = 30,
               relative_humidity = 50, wind_speed = 2, pressure = 1000,
               wind_height = 10, averaging_minutes = 60)
  suppressWarnings(do.call(wbgt, utils::modifyList(args, list(...))))
}

# A wind height the batch routine rejects failed the whole call with an
# unclassed error once its message no longer matched the R layer's copy.
case("an invalid wind height fails its rows with a message in the user's names",
     function() row_day(wind_height = 0, implausible = "compute"), status = 2L,
     message = "^invalid input: wind_height must be finite and positive$")
case("a row of each failure keeps its own cause among computed rows",
     function() row_day(pressure = c(-1, rep(1000, 23)), solar = c(500, NA, rep(500, 22)),
                        implausible = "compute"),
     status = c(0L, 1L, 2L),
     check = function(w) {
       expect_identical(w$status_message[1:2], c(
         "invalid input: pressure must be finite and positive", "missing input: solar"))
     })


## Period summaries ---------------------------------------------------------

# The projection example: 3-hourly files of two fortnights (2020 and 2050),
# whose last interval of each file has no instant at its end (a warning).
projection_folder <- function() system.file("extdata", "projection", package = "tarnu")

grid_run_case("daily summaries of 3-hourly data count hours, not steps, and a day cut short is NA",
  function() {
    wbgt_raster(projection_folder(), wind_height = 10, period = "day", thresholds = 29.4)
  }, warning = "tarnu_warning_time", check = function(value) {
    valid <- terra::values(value$valid_hours)
    expect_true(all(valid %% 3 == 0) && max(valid) == 24)
    hours <- terra::values(value$wbgt_c_hours_ge_29.4)
    expect_true(all(hours %% 3 == 0, na.rm = TRUE))
    # days with under 18 of 24 hours valid (the ends of each fortnight,
    # local days cut by the files) have no summaries, but their hours
    expect_identical(is.na(hours), valid < 18, ignore_attr = TRUE)
    expect_true(any(valid > 0 & valid < 18))
  })

grid_run_case("a summary run asked for the status of every hour", function() {
  grid_wbgt(example_file(), period = "day", outputs = c("wbgt_c", "status"))
}, error = "tarnu_error_argument", message = "has no summary.*valid_hours")

grid_run_case("a resume of hourly results as daily summaries", function() {
  file <- stopped_example()
  grid_wbgt(file.path(dirname(file), "input.nc"), filename = file, resume = TRUE,
            period = "day")
}, error = "tarnu_error_argument", message = "made by a run with other arguments")


## Bodies of the HTTP API ---------------------------------------------------

# A CSV body of two Greensboro hours as text (lines ended by `eol`), read
# and computed as POST /v1/wbgt computes it, without a server.
api_csv <- function(..., eol = "\r\n") {
  lines <- c("id,time,latitude,longitude,solar,air_temperature,relative_humidity,wind_speed,pressure,wind_height,averaging_minutes",
             ...)
  paste0(paste(lines, collapse = eol), eol)
}
api_csv_wbgt <- function(body) tarnu:::api_wbgt(tarnu:::read_csv_body(body))
case("a CSV body as a spreadsheet saves it (byte-order mark, CRLF, quoted ids) is computed",
     run = function() {
       api_csv_wbgt(c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw(api_csv(
         '"Greensboro, NC",2024-07-15T15:00-04:00,36.1,-79.95,800,33,55,3,1000,10,60',
         '"Greensboro, NC",2024-07-15T16:00-04:00,36.1,-79.95,650,34,50,2.5,1000,10,60'))))$rows
     },
     status = 0, check = function(rows) {
       expect_identical(rows$id, rep("Greensboro, NC", 2))
       expect_identical(format(rows$time, tz = "UTC"), c("2024-07-15 19:00:00", "2024-07-15 20:00:00"))
     })
case("a temperature of 16 digits in a CSV body is the nearest double, not R's neighbour",
     run = function() {
       api_csv_wbgt(api_csv("a,2024-07-15T15:00Z,36.1,-79.95,800,42.66780692036264,20,3,1000,10,60"))$rows
     },
     status = 0, check = function(rows) {
       expect_identical(rows$air_temperature_c, 0x1.5557ab2798001p+5)
     })
case("a CSV line with a cell fewer than the header is refused, naming the line",
     run = function() {
       api_csv_wbgt(api_csv("a,2024-07-15T15:00Z,36.1,-79.95,800,33,55,3,1000,10,60",
                            "b,2024-07-15T16:00Z,36.1,-79.95,800,33,55,3,1000,10"))
     },
     error = "tarnu_error_body", message = "line 3 has 10 cells")
case("a word in a CSV column of temperatures is refused by the argument's name",
     run = function() {
       api_csv_wbgt(api_csv("a,2024-07-15T15:00Z,36.1,-79.95,800,hot,55,3,1000,10,60"))
     },
     error = "tarnu_error_argument", message = "air_temperature")


## The table ----------------------------------------------------------------

for (name in names(real_world_cases)) {
  test_that(paste("real-world case:", name), {
    run_case(name, real_world_cases[[name]])
  })
}
