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


## Columns in the wrong unit ------------------------------------------------


## Checkpoints, fingerprints and manifests ----------------------------------


## Runs at the same time, processes and resources ---------------------------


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


## The table ----------------------------------------------------------------

for (name in names(real_world_cases)) {
  test_that(paste("real-world case:", name), {
    run_case(name, real_world_cases[[name]])
  })
}
