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


## Checkpoints, fingerprints and manifests ----------------------------------


## Runs at the same time, processes and resources ---------------------------


## Small faults -------------------------------------------------------------


## The table ----------------------------------------------------------------

for (name in names(real_world_cases)) {
  test_that(paste("real-world case:", name), run_case(name, real_world_cases[[name]]))
}
