# The example climate files in inst/extdata hold what their help pages
# promise.

# The type a dimension's coordinate variable is stored as, as ncdf4 names
# types ("8 byte int", "double"); ncdf4 shows it for no dimension.
coordinate_type <- function(nc, dim) {
  ncdf4:::ncvar_type_to_string(ncdf4:::ncvar_type(nc$id, nc$dim[[dim]]$dimvarid$id))
}

# Opens a file for the rest of the calling test.
open_nc <- function(file, env = parent.frame()) {
  nc <- ncdf4::nc_open(file)
  withr::defer(ncdf4::nc_close(nc), envir = env)
  nc
}

test_that("the split download holds the values of greensboro-grid.nc, valid_time as 64-bit integers", {
  skip_without("ncdf4", "withr")
  folder <- withr::local_tempdir()
  parts <- list("data_stream-oper_stepType-instant.nc" = c("t2m", "d2m", "u10", "v10", "sp"),
                "data_stream-oper_stepType-accum.nc" = "ssrd")
  zip <- system.file("extdata", "greensboro-split.zip", package = "tarnu")
  expect_setequal(utils::unzip(zip, exdir = folder), file.path(folder, names(parts)))

  grid <- open_nc(example_file())
  for (part in names(parts)) {
    nc <- open_nc(file.path(folder, part))
    expect_setequal(setdiff(names(nc$var), c("number", "expver")), parts[[part]])
    # `number` and `expver` are the data's auxiliary coordinates, not variables
    expect_setequal(tarnu:::netcdf_variables(file.path(folder, part))$name, parts[[part]])
    for (axis in c("longitude", "latitude", "valid_time")) {
      expect_identical(nc$dim[[axis]]$vals, grid$dim[[axis]]$vals, label = paste(part, axis))
    }
    expect_identical(ncdf4::ncatt_get(nc, "valid_time"), ncdf4::ncatt_get(grid, "valid_time"))
    expect_identical(coordinate_type(nc, "valid_time"), "8 byte int")
    for (name in parts[[part]]) {
      expect_identical(nc$var[[name]]$prec, "float")
      expect_identical(ncdf4::ncvar_get(nc, name, collapse_degen = FALSE),
                       ncdf4::ncvar_get(grid, name, collapse_degen = FALSE), label = name)
      attributes <- ncdf4::ncatt_get(nc, name)
      expect_identical(attributes[names(attributes) != "coordinates"],
                       ncdf4::ncatt_get(grid, name), label = name)
    }
  }
})

# The model date (year, month, day, hour, minute) of the first and last time
# step in a CMIP-style file name, "..._YYYYMMDDhhmm-YYYYMMDDhhmm.nc".
name_period <- function(file) {
  stamps <- regmatches(file, regexec("_([0-9]{12})-([0-9]{12})\\.nc$", file))[[1]][2:3]
  as.numeric(sapply(stamps, substring, c(1, 5, 7, 9, 11), c(4, 6, 8, 10, 12)))
}
model_stamp <- function(date) {
  with(date, c(year, month, day, second %/% 3600, second %% 3600 / 60))
}

test_that("the projection files carry the calendar, the cell methods and the bounds of their kind", {
  skip_without("ncdf4", "withr")
  expected <- data.frame(
    calendar = c(rep("noleap", 12), "360_day", "360_day"),
    folder = c(rep("projection", 12), rep("360day", 2)),
    variable = c(rep(c("huss", "ps", "rsds", "tas", "uas", "vas"), each = 2), "rsds", "tas"),
    units = c(rep(c("1", "Pa", "W m-2", "K", "m s-1", "m s-1"), each = 2), "W m-2", "K")
  )
  files <- unlist(lapply(unique(expected$folder), function(folder) {
    list.files(system.file("extdata", folder, package = "tarnu"), full.names = TRUE)
  }))
  expect_length(files, nrow(expected))
  for (k in seq_along(files)) {
    e <- expected[k, ]
    means <- e$variable == "rsds"
    nc <- open_nc(files[k])
    label <- basename(files[k])
    expect_identical(names(nc$var)[!grepl("_bnds$|^height$", names(nc$var))], e$variable,
                     label = label)
    # the scalar height is an auxiliary coordinate, not a variable
    expect_identical(tarnu:::netcdf_variables(files[k])$name, e$variable, label = label)
    v <- nc$var[[e$variable]]
    expect_identical(c(v$units, v$prec), c(e$units, "float"), label = label)
    expect_identical(sapply(v$dim, `[[`, "name"), c("lon", "lat", "time"), label = label)
    expect_identical(nc$dim$time$calendar, e$calendar, label = label)
    expect_identical(nc$dim$time$units, "days since 1850-01-01 00:00:00", label = label)
    expect_identical(ncdf4::ncatt_get(nc, e$variable, "cell_methods")$value,
                     if (means) "area: time: mean" else "area: mean time: point", label = label)

    # means are stamped at the middle of bounds 3 hours apart; points have none
    time <- as.vector(nc$dim$time$vals)
    expect_length(time, 14 * 8)
    expect_equal(diff(time), rep(1 / 8, length(time) - 1), tolerance = 0)
    bounds <- ncdf4::ncatt_get(nc, "time", "bounds")
    if (means) {
      expect_identical(bounds$value, "time_bnds", label = label)
      expect_identical(ncdf4::ncvar_get(nc, "time_bnds"),
                       rbind(time - 1 / 16, time + 1 / 16), label = label)
    } else {
      expect_false(bounds$hasatt, label = label)
    }

    # the decoded first and last steps are the period the file name gives
    dates <- tarnu:::cf_time_decode(time[c(1, length(time))], nc$dim$time$units,
                                    nc$dim$time$calendar)$model
    expect_identical(c(model_stamp(dates[1, ]), model_stamp(dates[2, ])),
                     name_period(basename(files[k])), label = label)
  }
})

test_that("the 360_day files hold the values of the 2050 noleap files", {
  skip_without("ncdf4", "withr")
  for (variable in c("tas", "rsds")) {
    pattern <- paste0("^", variable, "_.*_2050")
    values <- vapply(c("projection", "360day"), function(folder) {
      file <- list.files(system.file("extdata", folder, package = "tarnu"), pattern,
                         full.names = TRUE)
      nc <- open_nc(file)
      list(ncdf4::ncvar_get(nc, variable))
    }, list(1))
    expect_identical(values[[1]], values[[2]], label = variable)
  }
})
