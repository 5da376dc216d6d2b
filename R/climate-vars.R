# The variables of climate-model and reanalysis files: their metadata, read
# from NetCDF files, and the variable that plays each role of the model's
# inputs.

# Each role (named as wbgt_raster() names its inputs): its name in
# messages, the CF standard_name that identifies it, the short names
# reanalyses and climate models give it, and its kind of unit (see
# unit_kinds). A surface pressure is never taken from a sea-level pressure
# (standard_name air_pressure_at_mean_sea_level; `msl`, `psl`).
climate_role <- function(label, standard_name, short, kind) {
  list(label = label, standard_name = standard_name, short = short, kind = kind)
}
climate_roles <- list(
  air_temperature = climate_role("the air temperature", "air_temperature", c("t2m", "tas"),
                                 "temperature"),
  dew_point = climate_role("the dew point", "dew_point_temperature", "d2m", "temperature"),
  specific_humidity = climate_role("the specific humidity", "specific_humidity", "huss",
                                   "specific_humidity"),
  relative_humidity = climate_role("the relative humidity", "relative_humidity",
                                   c("r2", "hurs"), "humidity"),
  wind_u = climate_role("the eastward wind", "eastward_wind", c("u10", "uas"), "wind"),
  wind_v = climate_role("the northward wind", "northward_wind", c("v10", "vas"), "wind"),
  wind_speed = climate_role("the wind speed", "wind_speed", c("si10", "sfcWind"), "wind"),
  solar = climate_role("the downwelling shortwave irradiance",
                       "surface_downwelling_shortwave_flux_in_air", c("ssrd", "rsds"), "solar"),
  cloud_cover = climate_role("the total cloud cover", "cloud_area_fraction", c("tcc", "clt"),
                             "cloud"),
  pressure = climate_role("the surface pressure", "surface_air_pressure", c("sp", "ps"),
                          "pressure")
)

# The metadata of the variables of NetCDF files (`paths`), one row per
# variable (coordinates, the bounds they name and the auxiliary coordinates
# variables name left out): `file` (the
# normalised path), `name`, `standard_name`, `units`, `long_name`,
# `cell_methods`, and of the variable's time dimension `time_name`,
# `time_units`, `time_calendar` and `time_bounds` (the bounds variable).
# An attribute a file does not have is NA.
netcdf_variables <- function(paths, call = NULL) {
  need_package("ncdf4", "read NetCDF files", call)
  if (!is.character(paths) || length(paths) == 0L || anyNA(paths)) {
    abort(sprintf("`paths` must be the paths of NetCDF files, not %s.", describe_type(paths)),
          call, argument = "paths")
  }
  missing <- paths[!file.exists(paths)]
  if (length(missing) > 0) {
    abort(sprintf("`paths` must name existing files; \"%s\" does not exist.", missing[1]),
          call, argument = "paths")
  }
  rows <- lapply(normalizePath(paths), function(path) {
    nc <- NULL
    printed <- utils::capture.output(
      nc <- tryCatch(ncdf4::nc_open(path), error = function(e) e)
    )
    if (inherits(nc, "error")) {
      reason <- sub("^Error in [^:]*: ", "", printed[nzchar(printed)])
      if (length(reason) == 0L) reason <- conditionMessage(nc)
      abort(sprintf("Cannot read \"%s\" as a NetCDF file: %s", path,
                    paste(reason, collapse = "; ")),
            call, class = "tarnu_error_io", file = path)
    }
    on.exit(ncdf4::nc_close(nc))
    netcdf_file_variables(nc, path)
  })
  do.call(rbind, rows)
}

# The rows of netcdf_variables() for one open file.
netcdf_file_variables <- function(nc, path) {
  attribute <- function(variable, name) {
    a <- ncdf4::ncatt_get(nc, variable, name)
    if (a$hasatt && is.character(a$value) && nzchar(a$value)) a$value else NA_character_
  }
  bounds <- unlist(lapply(names(nc$dim), function(d) {
    if (nc$dim[[d]]$create_dimvar) attribute(d, "bounds")
  }))
  # auxiliary coordinates that variables name (a scalar height, a
  # download's `number` and `expver`) are not variables of their own
  coordinates <- unlist(lapply(names(nc$var), function(v) {
    named <- attribute(v, "coordinates")
    if (!is.na(named)) strsplit(trimws(named), "\\s+")[[1]]
  }))
  names <- setdiff(names(nc$var), c(bounds, coordinates))
  rows <- lapply(names, function(name) {
    time <- time_dimension(nc$var[[name]]$dim)
    data.frame(
      file = path, name = name, standard_name = attribute(name, "standard_name"),
      units = attribute(name, "units"), long_name = attribute(name, "long_name"),
      cell_methods = attribute(name, "cell_methods"),
      time_name = if (is.null(time)) NA_character_ else time$name,
      time_units = if (is.null(time)) NA_character_ else time$units,
      time_calendar = if (is.null(time)) NA_character_ else attribute(time$name, "calendar"),
      time_bounds = if (is.null(time)) NA_character_ else attribute(time$name, "bounds")
    )
  })
  do.call(rbind, rows)
}

# The variable of each role among `variables` (a data frame with the
# columns `file`, `name`, `standard_name` and `cell_methods`, as
# netcdf_variables() makes it), as the rows of `variables` with the role in
# front (column `role`): the air temperature, the solar irradiance (or the
# total cloud cover to estimate it from), one form of humidity, the wind as
# a speed or as its two components, and the surface pressure where there
# is one.
#
# A role's variable is found by its standard_name, else by its short names
# (only among variables without another standard_name; "unknown" is
# none); variables of the highest or lowest value over time (cell_methods
# "time: maximum" or "time: minimum", such as tasmax) play no role. `mapping`, a character
# vector of variable names named by role, chooses variables by hand and
# overrides all that. Of the forms of humidity, the first found of a dew
# point, a specific humidity (with a surface pressure) and a relative
# humidity is taken: a climate model's relative humidity is often over ice
# below 0 °C, while the package's is over water. Of the wind, a speed is
# taken before the components: over an interval, the mean of the speeds is
# what the model needs, and the speed of the mean components is less. Of
# the irradiance, a measured or modelled one is taken before a cloud cover,
# from which it can only be estimated. Mapped roles choose the form. With `pressure_given` (a pressure given as
# a number), no variable is sought for the pressure and the specific
# humidity needs none. Two variables for a role that is taken, and a role
# missing, are errors that name the files and variables; `mapping_name` is
# how the front end calls `mapping` in them.
find_climate_variables <- function(variables, mapping = NULL, call = NULL,
                                   mapping_name = "mapping", pressure_given = FALSE) {
  mapping <- check_mapping(mapping, mapping_name, call)
  columns <- c("file", "name", "standard_name", "cell_methods")
  if (!is.data.frame(variables) || !all(columns %in% names(variables))) {
    abort(sprintf("`variables` must be a data frame with the columns %s, not %s.",
                  paste0("`", columns, "`", collapse = ", "), describe_type(variables)),
          call, argument = "variables")
  }
  extreme <- grepl("time:\\s*(maximum|minimum)", variables$cell_methods)
  unnamed <- no_standard_name(variables$standard_name)
  candidates <- lapply(stats::setNames(nm = names(climate_roles)), function(role) {
    if (!is.null(mapping[[role]])) return(which(variables$name == mapping[[role]]))
    if (role == "pressure" && pressure_given) return(integer())
    sought <- climate_roles[[role]]
    by_standard <- which(variables$standard_name %in% sought$standard_name & !extreme)
    if (length(by_standard) > 0) return(by_standard)
    which(variables$name %in% sought$short & unnamed & !extreme)
  })
  found <- lengths(candidates) > 0
  available <- found
  available[["pressure"]] <- found[["pressure"]] || pressure_given
  for (role in names(mapping)[!found[names(mapping)]]) {
    abort(sprintf("`%s` is `%s`, which is none of the variables %s.",
                  role, mapping[[role]], describe_variables(variables)),
          call, argument = mapping_name)
  }
  needed <- list(air_temperature = "air_temperature",
                 irradiance = choose_form("irradiance", available, names(mapping), call),
                 humidity = choose_form("humidity", available, names(mapping), call),
                 wind = choose_form("wind", available, names(mapping), call))
  roles <- unique(c(unlist(needed), "pressure"))
  missing <- c(names(needed)[lengths(needed) == 0], setdiff(roles[!found[roles]], "pressure"))
  if ("specific_humidity" %in% roles && !available[["pressure"]]) {
    missing <- c(missing, "pressure")
  }
  if (length(missing) > 0) {
    abort(sprintf("No variable is %s, among the variables %s; name them with `%s`.",
                  paste(vapply(missing, describe_role, ""), collapse = "; nor "),
                  describe_variables(variables), mapping_name),
          call, role = missing)
  }
  roles <- roles[found[roles]]
  for (role in roles[lengths(candidates[roles]) > 1L]) {
    abort(sprintf("Several variables could be %s: %s; name the one to use with `%s = c(%s = \"...\")`.",
                  describe_role(role), describe_variables(variables[candidates[[role]], ]),
                  mapping_name, role), call, role = role)
  }
  cbind(data.frame(role = roles), variables[unlist(candidates[roles]), , drop = FALSE],
        row.names = NULL)
}

# Standard names that name nothing: none, empty, or "unknown" (as files
# converted from GRIB often have it).
no_standard_name <- function(standard_name) {
  is.na(standard_name) | !nzchar(trimws(standard_name)) |
    tolower(trimws(standard_name)) == "unknown"
}

# The forms a quantity can be given in, each as the roles it needs.
climate_forms <- list(
  irradiance = list("solar", "cloud_cover"),
  humidity = list("dew_point", c("specific_humidity", "pressure"), "relative_humidity"),
  wind = list("wind_speed", c("wind_u", "wind_v"))
)

# The roles of the form of `quantity` to take: the form a role of which is
# mapped by hand (the pressure aside), else the first whose roles are all
# found, else the first of which one is found (its other roles are then
# missing); NULL when nothing of the quantity is found. Forms of which
# roles are mapped by hand twice are an error naming both.
choose_form <- function(quantity, found, mapped, call) {
  forms <- climate_forms[[quantity]]
  key <- lapply(forms, setdiff, "pressure")
  chosen <- which(vapply(key, function(roles) any(roles %in% mapped), NA))
  if (length(chosen) > 1L) {
    both <- vapply(key[chosen], `[`, "", 1)
    abort(sprintf("Name one form of the %s, not both %s.", quantity,
                  paste0("`", both, "`", collapse = " and ")),
          call, argument = both)
  }
  if (length(chosen) == 0L) {
    chosen <- Find(function(k) all(found[forms[[k]]]), seq_along(forms))
  }
  if (length(chosen) == 0L) {
    chosen <- Find(function(k) any(found[key[[k]]]), seq_along(forms))
  }
  if (length(chosen) == 0L) NULL else forms[[chosen]]
}

# A role (or a quantity of climate_forms) as messages describe it, with
# what identifies it.
describe_role <- function(role) {
  if (role %in% names(climate_forms)) {
    forms <- vapply(climate_forms[[role]], function(roles) {
      paste(vapply(roles, describe_role, ""), collapse = " with ")
    }, "")
    return(sprintf("the %s: %s", role, paste(forms, collapse = ", or ")))
  }
  sought <- climate_roles[[role]]
  sprintf("%s (standard_name \"%s\", or named %s)", sought$label,
          sought$standard_name, paste0("`", sought$short, "`", collapse = " or "))
}

# Variables (rows of netcdf_variables()) as messages name them: `tas` in
# "tas_3hr_2050.nc", ...
describe_variables <- function(variables) {
  if (nrow(variables) == 0L) return("(none)")
  paste0("`", variables$name, "` in \"", basename(variables$file), "\"", collapse = ", ")
}

# The user's mapping of roles to variable names: NULL, or a character
# vector of names named by distinct roles, as a list.
check_mapping <- function(mapping, mapping_name, call) {
  if (is.null(mapping)) return(list())
  ok <- is.character(mapping) && !anyNA(mapping) && all(nzchar(mapping)) &&
    !is.null(names(mapping)) && all(names(mapping) %in% names(climate_roles)) &&
    !anyDuplicated(names(mapping))
  if (!ok) {
    abort(sprintf("`%s` must be variable names named by role (%s), not %s.", mapping_name,
                  paste0("`", names(climate_roles), "`", collapse = ", "),
                  describe_value(mapping)), call, argument = mapping_name)
  }
  as.list(mapping)
}

# The roles of the wind, as a speed or as its components.
wind_roles <- c("wind_u", "wind_v", "wind_speed")

# The height of the wind, m, for wbgt_raster(): `given` (a number, or NULL
# when not given), else the height every wind variable among `roles` (from
# grid_inputs()) states (see stated_height()). Wind variables that state
# different heights are an error; a height given that differs from the
# one stated wins, with a warning of class `tarnu_warning_wind_height`
# naming both. Without `given`, a variable that states none is the error of
# a missing `wind_height`.
wind_height_of <- function(roles, given, call) {
  pieces <- do.call(rbind, lapply(roles[intersect(wind_roles, names(roles))], `[[`, "rows"))
  heights <- vapply(seq_len(nrow(pieces)), function(k) stated_height(pieces[k, ]), 1)
  stated <- unique(heights[!is.na(heights)])
  named <- function(k) {
    paste0("`", pieces$name[k], "` at ", format_values(heights[k]), " m", collapse = ", ")
  }
  if (length(stated) > 1L) {
    abort(sprintf(paste0("The wind variables are at different heights (%s); give ",
                         "variables of one height."),
                  named(which(!is.na(heights) & !duplicated(pieces$name)))),
          call, argument = "wind_height")
  }
  if (!is.null(given)) {
    if (length(stated) == 1L && stated != given) {
      stating <- unique(pieces$name[!is.na(heights)])
      warn(sprintf("`wind_height` is %s m, but the data put the wind at %s m (%s); %s m is used.",
                   format_values(given), format_values(stated),
                   paste0("`", stating, "`", collapse = ", "), format_values(given)),
           call, class = "tarnu_warning_wind_height", stated = stated, given = given)
    }
    return(given)
  }
  if (length(stated) == 0L || anyNA(heights)) check_given(c(wind_height = TRUE), call)
  stated
}

# The height of the wind, m, that a piece (a row of the variable table)
# states, or NA: the scalar height coordinate a NetCDF variable names (as
# climate models give `uas` at `height = 10 m`), the level of a GRIB
# variable ("UGRD_10-HTGL"), or a reanalysis short name (`u10`, `v100`,
# `si10`).
stated_height <- function(row) {
  if (!is.na(row$file) && is_grib(row$file)) return(grib_height(row$name))
  height <- if (!is.na(row$file)) netcdf_height(row$file, row$name) else NA_real_
  if (!is.na(height)) return(height)
  short <- regmatches(row$name, regexec("^(u|v|si)([0-9]+)$", row$name))[[1]]
  if (length(short) == 3L) as.numeric(short[3]) else NA_real_
}

# The units of a height coordinate, in metres.
height_units <- c(m = 1, meter = 1, meters = 1, metre = 1, metres = 1, cm = 0.01, km = 1000)

# The height, m, of the scalar coordinate (or dimension of length 1)
# named `height` (or of standard_name "height") of a NetCDF variable, in
# one of height_units (m when it states none); NA when it has none.
netcdf_height <- function(path, variable) {
  nc <- ncdf4::nc_open(path)
  on.exit(ncdf4::nc_close(nc))
  named <- ncdf4::ncatt_get(nc, variable, "coordinates")
  named <- if (named$hasatt) strsplit(trimws(named$value), "\\s+")[[1]]
  dims <- nc$var[[variable]]$dim
  candidates <- c(intersect(named, names(nc$var)),
                  unlist(lapply(dims, function(d) if (d$create_dimvar) d$name)))
  for (name in unique(candidates)) {
    standard <- ncdf4::ncatt_get(nc, name, "standard_name")
    if (!identical(name, "height") && !identical(standard$value, "height")) next
    values <- if (name %in% names(nc$var)) ncdf4::ncvar_get(nc, name) else nc$dim[[name]]$vals
    units <- ncdf4::ncatt_get(nc, name, "units")
    unit <- if (units$hasatt) tolower(trimws(units$value)) else "m"
    if (length(values) == 1L && is.finite(values) && unit %in% names(height_units)) {
      return(as.double(values) * height_units[[unit]])
    }
  }
  NA_real_
}
