# GRIB files, read through terra (GDAL's GRIB driver). GDAL reads a GRIB
# file as one flat stack, a layer (band) per message; tarnu makes a variable
# of the layers of each parameter at each level, in time order.
#
# A variable is named "<element>_<level>" from the band's GRIB_ELEMENT and
# GRIB_SHORT_NAME ("TMP_2-HTGL", "UGRD_10-HTGL", "PRES_0-SFC"); a variable
# of statistics over time (product template 4.8) gets the statistic after
# it ("DSWRF_0-SFC_sum", "TMP_2-HTGL_max") and the matching cell_methods
# ("time: sum", "time: maximum"), so that it is never mixed with the
# instantaneous values of the same parameter.
#
# Units are the ones GDAL reports (GRIB_UNIT), spelled as files state them
# (see unit_kinds).
# GDAL converts temperatures to degrees Celsius unless the configuration
# option GRIB_NORMALIZE_UNITS is "NO"; the unit reported follows the option,
# and so does the unit used. GDAL states the unit of a parameter, not of its
# statistic: an accumulated flux (W/(m^2)) is reported in W/(m^2) although
# its values are J m-2. tarnu takes such a variable as J m-2 when its
# messages say that they are accumulations (template 4.8 with the
# statistical process 1); a message of another template (4.0, or a
# statistic of another template) is taken in the unit GDAL reports, and the
# unit of an accumulation stored so must be stated with `units`.

# The near-surface variables of GRIB files, by element and level, with the
# standard_name of the role they can play. Parameters at other levels (on
# pressure levels, say) play no role unless named by hand.
grib_standard_names <- c(
  "TMP_2-HTGL" = "air_temperature",
  "DPT_2-HTGL" = "dew_point_temperature",
  "RH_2-HTGL" = "relative_humidity",
  "SPFH_2-HTGL" = "specific_humidity",
  "UGRD_10-HTGL" = "eastward_wind",
  "VGRD_10-HTGL" = "northward_wind",
  "WIND_10-HTGL" = "wind_speed",
  "PRES_0-SFC" = "surface_air_pressure",
  "DSWRF_0-SFC" = "surface_downwelling_shortwave_flux_in_air"
)

# The statistical processes of product template 4.8 (WMO code table 4.10)
# that tarnu tells apart: the suffix of the variable's name and its
# cell_methods.
grib_statistics <- data.frame(
  code = c("0", "1", "2", "3"),
  suffix = c("mean", "sum", "max", "min"),
  cell_methods = c("time: mean", "time: sum", "time: maximum", "time: minimum")
)

# The variables of a GRIB file: the columns of netcdf_variables(), with
# `layers`, the file's layers of each variable in time order (a string of
# comma-separated numbers). Times are the layers' valid times (see
# grib_raster()), so the time columns are NA.
grib_variables <- function(file, call) {
  bands <- grib_bands(file, call)
  r <- terra::rast(file)
  if (terra::nlyr(r) != nrow(bands)) {
    abort(sprintf("GDAL describes %d messages of \"%s\" but reads %d.", nrow(bands),
                  basename(file), terra::nlyr(r)), call, class = "tarnu_error_io", file = file)
  }
  times <- terra::time(r)
  groups <- split(seq_len(nrow(bands)), factor(bands$name, unique(bands$name)))
  rows <- lapply(groups, function(idx) {
    idx <- idx[order(times[idx])]
    units <- unique(bands$units[idx])
    if (length(units) > 1L) {
      abort(sprintf("`%s` in \"%s\" has messages in different units (%s).", bands$name[idx[1]],
                    basename(file), paste0("\"", units, "\"", collapse = ", ")),
            call, class = "tarnu_error_units", file = file)
    }
    data.frame(file = file, name = bands$name[idx[1]],
               standard_name = bands$standard_name[idx[1]], units = units,
               long_name = bands$long_name[idx[1]], cell_methods = bands$cell_methods[idx[1]],
               time_name = NA_character_, time_units = NA_character_,
               time_calendar = NA_character_, time_bounds = NA_character_,
               layers = paste(idx, collapse = ","))
  })
  do.call(rbind, unname(rows))
}

# One row per band (message) of a GRIB file, from the metadata GDAL gives
# it: the variable's `name`, `standard_name`, `units`, `long_name` and
# `cell_methods`, as grib_variables() describes them.
grib_bands <- function(file, call) {
  info <- tryCatch(terra::describe(file), error = function(e) {
    abort(sprintf("Cannot read \"%s\" as a GRIB file: %s", file, conditionMessage(e)),
          call, class = "tarnu_error_io", file = file)
  })
  band <- cumsum(grepl("^Band [0-9]+ ", info))
  item <- regmatches(info, regexec("^\\s+(GRIB_[A-Z_]+)=(.*)$", info))
  found <- lengths(item) == 3L & band > 0L
  keys <- vapply(item[found], `[`, "", 2)
  values <- vapply(item[found], `[`, "", 3)
  field <- function(key) {
    out <- rep(NA_character_, max(band, 0L))
    out[band[found][keys == key]] <- values[keys == key]
    out
  }
  element <- field("GRIB_ELEMENT")
  if (length(element) == 0L || anyNA(element)) {
    abort(sprintf("\"%s\" has no GRIB messages GDAL can describe.", file), call,
          class = "tarnu_error_io", file = file)
  }
  level <- field("GRIB_SHORT_NAME")
  unit <- gsub("^\\[|\\]$", "", field("GRIB_UNIT"))
  statistic <- match(grib_statistic(field("GRIB_PDS_PDTN"),
                                    field("GRIB_PDS_TEMPLATE_ASSEMBLED_VALUES")),
                     grib_statistics$code)
  key <- paste(element, level, sep = "_")
  # GDAL's units (without their brackets) as files state them (see
  # file_unit_spelling()); accumulated fluxes in energies
  flux <- vapply(unit, function(u) identical(match_unit(u, "solar"), "W/m2"), NA)
  unit[flux & grib_statistics$suffix[statistic] %in% "sum"] <- "J/m2"
  units <- vapply(unit, file_unit_spelling, "", USE.NAMES = FALSE)
  data.frame(
    name = ifelse(is.na(statistic), key, paste(key, grib_statistics$suffix[statistic], sep = "_")),
    standard_name = unname(grib_standard_names[key]), units = unname(units),
    long_name = sub("\\s*\\[[^]]*\\]$", "", field("GRIB_COMMENT")),
    cell_methods = grib_statistics$cell_methods[statistic]
  )
}

# The code of the statistical process (WMO code table 4.10) of messages of
# product template 4.8, from the template numbers GDAL lists for each
# message (`values`, the 24th is the process); NA for other templates.
grib_statistic <- function(template, values) {
  out <- rep(NA_character_, length(template))
  is_statistic <- template %in% "8"
  numbers <- strsplit(values[is_statistic], " ", fixed = TRUE)
  out[is_statistic] <- vapply(numbers, function(x) if (length(x) >= 24L) x[24] else NA, "")
  out
}

# The height, m, of a GRIB variable named by grib_bands() at a height
# above ground ("UGRD_10-HTGL" is at 10 m); NA at other levels.
grib_height <- function(name) {
  m <- regmatches(name, regexec("^[^_]+_([0-9.]+)-HTGL(_|$)", name))[[1]]
  if (length(m) == 3L) as.numeric(m[2]) else NA_real_
}

# The layers `layers` (a string of comma-separated numbers) of a GRIB file.
# Their times are the messages' valid times (GDAL's GRIB_VALID_TIME: for a
# statistic over time, the end of its interval).
grib_raster <- function(file, layers) {
  terra::rast(file, lyrs = as.integer(strsplit(layers, ",", fixed = TRUE)[[1]]))
}

# Whether GDAL converts the units of GRIB values it reads (the
# configuration option GRIB_NORMALIZE_UNITS, "YES" unless set otherwise).
grib_normalised <- function() {
  !toupper(terra::getGDALconfig("GRIB_NORMALIZE_UNITS")) %in% c("NO", "FALSE", "OFF", "0")
}

# Makes GDAL convert GRIB units (or not) as it did when the variables'
# units were read, in a process (a worker) that may not have the same
# option set; GDAL applies the option when it reads values.
use_grib_normalised <- function(normalised) {
  if (!identical(grib_normalised(), normalised)) {
    terra::setGDALconfig("GRIB_NORMALIZE_UNITS", if (normalised) "YES" else "NO")
  }
}
