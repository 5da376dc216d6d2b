# The variables of climate-model and reanalysis files: their metadata read
# from NetCDF files, and the variable of each role.

# Writes a NetCDF file of 2 x 2 cells and two times with the variables
# `variables` (each a list of attributes, NA for none), in `folder`.
write_climate_file <- function(folder, file, variables, time_name = "time",
                               time_units = "days since 1850-01-01",
                               calendar = "noleap", bounds = FALSE) {
  lon <- ncdf4::ncdim_def("lon", "degrees_east", c(10, 11))
  lat <- ncdf4::ncdim_def("lat", "degrees_north", c(45, 46))
  time <- ncdf4::ncdim_def(time_name, time_units, c(73000.125, 73000.375), unlim = TRUE,
                           calendar = calendar)
  defs <- lapply(names(variables), function(name) {
    ncdf4::ncvar_def(name, variables[[name]]$units, list(lon, lat, time), prec = "float")
  })
  if (bounds) {
    nb <- ncdf4::ncdim_def("bnds", "", 1:2, create_dimvar = FALSE)
    defs <- c(defs, list(ncdf4::ncvar_def("time_bnds", "", list(nb, time), prec = "double")))
  }
  path <- file.path(folder, file)
  nc <- ncdf4::nc_create(path, defs)
  for (name in names(variables)) {
    ncdf4::ncvar_put(nc, name, rep(1, 8))
    for (att in c("standard_name", "long_name", "cell_methods")) {
      value <- variables[[name]][[att]]
      if (!is.null(value)) ncdf4::ncatt_put(nc, name, att, value)
    }
  }
  if (bounds) {
    ncdf4::ncvar_put(nc, "time_bnds", c(73000, 73000.25, 73000.25, 73000.5))
    ncdf4::ncatt_put(nc, time_name, "bounds", "time_bnds")
  }
  ncdf4::nc_close(nc)
  path
}

# A CMIP-style variable: its standard_name, units and cell_methods.
cmip <- function(standard_name, units, cell_methods = "area: mean time: point") {
  list(standard_name = standard_name, units = units, cell_methods = cell_methods)
}

test_that("the variables of climate-model files are read and each role found", {
  skip_if_not_installed("ncdf4")
  folder <- withr::local_tempdir()
  files <- list(
    tas = cmip("air_temperature", "K"),
    tasmax = cmip("air_temperature", "K", "area: mean time: maximum"),
    huss = cmip("specific_humidity", "1"), hurs = cmip("relative_humidity", "%"),
    uas = cmip("eastward_wind", "m s-1"), vas = cmip("northward_wind", "m s-1"),
    sfcWind = cmip("wind_speed", "m s-1"), ps = cmip("surface_air_pressure", "Pa"),
    psl = cmip("air_pressure_at_mean_sea_level", "Pa")
  )
  for (name in names(files)) {
    write_climate_file(folder, paste0(name, "_3hr_2050.nc"), files[name])
  }
  write_climate_file(folder, "rsds_3hr_2050.nc", bounds = TRUE, list(
    rsds = c(cmip("surface_downwelling_shortwave_flux_in_air", "W m-2", "area: time: mean"),
             long_name = "Surface Downwelling Shortwave Radiation")))
  paths <- sort(list.files(folder, full.names = TRUE))
  variables <- tarnu:::netcdf_variables(paths)

  # one row per variable, the time bounds left out
  expect_identical(sort(variables$name), sort(c(names(files), "rsds")))
  rsds <- variables[variables$name == "rsds", ]
  expect_identical(unlist(rsds[c("file", "standard_name", "units", "long_name",
                                 "cell_methods", "time_name", "time_units",
                                 "time_calendar", "time_bounds")]),
                   c(file = normalizePath(file.path(folder, "rsds_3hr_2050.nc")),
                     standard_name = "surface_downwelling_shortwave_flux_in_air",
                     units = "W m-2", long_name = "Surface Downwelling Shortwave Radiation", cell_methods = "area: time: mean",
                     time_name = "time", time_units = "days since 1850-01-01",
                     time_calendar = "noleap", time_bounds = "time_bnds"))
  expect_identical(unlist(variables[variables$name == "tas", c("long_name", "time_bounds")]),
                   c(long_name = NA_character_, time_bounds = NA_character_))

  # specific humidity (with the surface pressure) before hurs, the speed
  # before the components; tasmax and psl play no role
  roles <- tarnu:::find_climate_variables(variables)
  expect_identical(roles$role, c("air_temperature", "solar", "specific_humidity",
                                 "pressure", "wind_speed"))
  expect_identical(roles$name, c("tas", "rsds", "huss", "ps", "sfcWind"))
  expect_identical(roles$file, normalizePath(file.path(folder, paste0(roles$name, "_3hr_2050.nc"))))
  # a mapping chooses the form
  mapped <- tarnu:::find_climate_variables(variables, c(relative_humidity = "hurs", wind_u = "uas"))
  expect_identical(setNames(mapped$name, mapped$role),
                   c(air_temperature = "tas", solar = "rsds", relative_humidity = "hurs",
                     wind_u = "uas", wind_v = "vas", pressure = "ps"))
})

test_that("a reanalysis file is found by its short names, never taking sea-level pressure", {
  skip_if_not_installed("ncdf4")
  folder <- withr::local_tempdir()
  path <- write_climate_file(folder, "era.nc", time_name = "valid_time",
                             time_units = "seconds since 1970-01-01", calendar = NA, list(
    t2m = list(units = "K"), d2m = list(units = "K"), u10 = list(units = "m s**-1"),
    v10 = list(units = "m s**-1"), ssrd = list(units = "J m**-2"),
    msl = list(units = "Pa", standard_name = "air_pressure_at_mean_sea_level"),
    sp = list(units = "Pa", standard_name = "air_pressure_at_mean_sea_level")))
  variables <- tarnu:::netcdf_variables(path)
  expect_identical(unique(variables[c("time_name", "time_units", "time_calendar")]),
                   data.frame(time_name = "valid_time", time_units = "seconds since 1970-01-01",
                              time_calendar = NA_character_))
  roles <- tarnu:::find_climate_variables(variables)
  expect_identical(setNames(roles$name, roles$role),
                   c(air_temperature = "t2m", solar = "ssrd", dew_point = "d2m",
                     wind_u = "u10", wind_v = "v10"))
})

test_that("ambiguous, missing and wrongly mapped roles are errors naming the variables", {
  # metadata as netcdf_variables() gives it
  vars <- function(...) {
    v <- list(...)
    data.frame(file = paste0("/data/", names(v), ".nc"), name = sub("[.].*", "", names(v)),
               standard_name = unlist(v), units = NA_character_, long_name = NA_character_,
               cell_methods = NA_character_, row.names = NULL)
  }
  base <- list(tas = "air_temperature", rsds = "surface_downwelling_shortwave_flux_in_air",
               sfcWind = "wind_speed")
  with <- function(...) do.call(vars, c(base, list(...)))
  find <- function(variables, mapping = NULL) {
    tarnu:::find_climate_variables(variables, mapping, mapping_name = "variables")
  }
  cases <- list(
    list(with(hurs = "relative_humidity", tas.2051 = "air_temperature"), NULL,
         "Several variables could be the air temperature (standard_name \"air_temperature\", or named `t2m` or `tas`): `tas` in \"tas.nc\", `tas` in \"tas.2051.nc\"; name the one to use with `variables = c(air_temperature = \"...\")`."),
    list(with(), NULL,
         "No variable is the humidity: the dew point (standard_name \"dew_point_temperature\", or named `d2m`), or the specific humidity (standard_name \"specific_humidity\", or named `huss`) with the surface pressure"),
    list(with(huss = "specific_humidity"), NULL,
         "No variable is the surface pressure (standard_name \"surface_air_pressure\", or named `sp` or `ps`), among the variables `tas` in \"tas.nc\", `rsds` in \"rsds.nc\", `sfcWind` in \"sfcWind.nc\", `huss` in \"huss.nc\"; name them with `variables`."),
    list(with(hurs = "relative_humidity", vas = NA), c(wind_u = "uas"),
         "`wind_u` is `uas`, which is none of the variables"),
    list(vars(tas = "air_temperature", hurs = "relative_humidity", vas = "northward_wind"), NULL,
         "No variable is the irradiance: the downwelling shortwave irradiance (standard_name \"surface_downwelling_shortwave_flux_in_air\", or named `ssrd` or `rsds`), or the total cloud cover (standard_name \"cloud_area_fraction\", or named `tcc` or `clt`); nor the eastward wind ("),
    list(with(hurs = "relative_humidity", d2m = NA), c(dew_point = "d2m", relative_humidity = "hurs"),
         "Name one form of the humidity, not both `dew_point` and `relative_humidity`."),
    list(with(hurs = "relative_humidity"), c(humidity = "hurs"),
         "`variables` must be variable names named by role"),
    list(with()[c("file", "name", "standard_name")], NULL,
         "`variables` must be a data frame with the columns")
  )
  for (case in cases) {
    expect_error(find(case[[1]], case[[2]]), case[[3]], fixed = TRUE,
                 class = "tarnu_error_argument")
  }
  # a duplicate of a role not taken is no error, and a mapping resolves one
  found <- find(with(hurs = "relative_humidity", hurs.2 = "relative_humidity", d2m = NA))
  expect_identical(found$name[found$role == "dew_point"], "d2m")
  found <- find(with(hurs = "relative_humidity", tas_adjust = "air_temperature"),
                c(air_temperature = "tas"))
  expect_identical(found$file[1], "/data/tas.nc")
})

test_that("cloud cover stands in for an irradiance the data lack, or that is named away", {
  vars <- function(name, standard_name = NA_character_) {
    data.frame(file = paste0("/data/", name, ".nc"), name = name, standard_name = standard_name,
               cell_methods = NA_character_)
  }
  era <- vars(c("t2m", "d2m", "si10", "sp", "tcc"))
  cmip <- vars(c("tas", "huss", "sfcWind", "ps", "clt", "rsds"),
               c("air_temperature", "specific_humidity", "wind_speed", "surface_air_pressure",
                 "cloud_area_fraction", "surface_downwelling_shortwave_flux_in_air"))
  renamed <- transform(cmip[cmip$name != "rsds", ], name = replace(name, name == "clt", "cover"))
  roles <- function(variables, mapping = NULL) {
    found <- tarnu:::find_climate_variables(variables, mapping)
    found$name[match(c("solar", "cloud_cover"), found$role)]
  }
  # by short name, by standard_name, never when an irradiance is there
  # unless asked for
  expect_identical(roles(era), c(NA, "tcc"))
  expect_identical(roles(renamed), c(NA, "cover"))
  expect_identical(roles(cmip), c("rsds", NA))
  expect_identical(roles(cmip, c(cloud_cover = "clt")), c(NA, "clt"))
  err <- expect_error(tarnu:::find_climate_variables(cmip, c(solar = "rsds", cloud_cover = "clt")),
                      "Name one form of the irradiance, not both `solar` and `cloud_cover`.",
                      fixed = TRUE, class = "tarnu_error_argument")
  expect_identical(err$argument, c("solar", "cloud_cover"))
})

test_that("short names count under a standard_name that names nothing, not under another", {
  era <- function(standard_name) {
    data.frame(file = "/data/era.nc", name = c("t2m", "d2m", "si10", "ssrd"),
               standard_name = standard_name, units = NA_character_,
               long_name = NA_character_, cell_methods = NA_character_)
  }
  for (nothing in list(NA_character_, "", "unknown", "Unknown", " unknown ")) {
    found <- tarnu:::find_climate_variables(era(nothing))
    expect_identical(found$name, c("t2m", "ssrd", "d2m", "si10"), label = nothing)
  }
  expect_error(tarnu:::find_climate_variables(era("air_pressure")), "No variable is",
               class = "tarnu_error_argument")
})

test_that("a pressure given as a number lets the specific humidity do without a variable", {
  variables <- data.frame(file = paste0("/data/", c("tas", "huss", "rsds", "sfcWind", "ps"), ".nc"),
                          name = c("tas", "huss", "rsds", "sfcWind", "ps"),
                          standard_name = c("air_temperature", "specific_humidity",
                                            "surface_downwelling_shortwave_flux_in_air",
                                            "wind_speed", "surface_air_pressure"),
                          cell_methods = NA_character_)
  find <- function(variables) tarnu:::find_climate_variables(variables, pressure_given = TRUE)
  expect_identical(find(variables[-5, ])$role,
                   c("air_temperature", "solar", "specific_humidity", "wind_speed"))
  # a pressure variable is then not taken, and two of them are no ambiguity
  twice <- rbind(variables, transform(variables[5, ], name = "ps2"))
  expect_identical(find(twice)$name, c("tas", "rsds", "huss", "sfcWind"))
  expect_error(tarnu:::find_climate_variables(variables[-5, ]), "the surface pressure",
               class = "tarnu_error_argument")
})
