# The row interface of the native routines: their input columns with units
# and bounds, their result columns, the causes of a row's status (see
# R/status.R). The compiled code holds the one table of them
# (src/model/tarnu_rows.h); when the package is loaded, .onLoad() reads it
# and sets the objects below, each derived from it, in the namespace (the
# code of a package is evaluated before its compiled code is loaded, so
# they are NULL until then).

# The input columns of the batch routines, in the order tarnu_calculate
# takes them: a data frame of `name`, `type` ("integer" for whole numbers,
# "double"), `unit`, `lower` and `upper` bound and `lower_open` (the lower
# bound itself fails), and their names.
input_table <- NULL
input_columns <- NULL

# The seven result columns of tarnu_calculate: status, status_message and
# the five numeric results (output_columns), and the four temperatures
# among them (°C).
result_columns <- NULL
output_columns <- NULL
temperature_outputs <- NULL

# Units, long names and CF standard names ("" where CF has none) of the
# outputs of wbgt_raster(), by name: the five results, the WBGT first, then
# the outputs the R layer adds (r_outputs).
output_metadata <- NULL

# The outputs of wbgt_raster() that the R layer adds to the batch routine's:
# the status, and the irradiance estimated from a cloud cover.
r_outputs <- list(
  status = c("1", "status of the calculation (0 computed)", ""),
  estimated_solar_w_m2 = c("W m-2", "global horizontal irradiance estimated from total cloud cover",
                           "surface_downwelling_shortwave_flux_in_air")
)

# The temperature columns of a result, without their unit suffix: the air
# temperature and the temperature outputs.
temperature_stems <- NULL

# The columns of a computed chunk (see run_rows()): the row's status, its
# cause (an index into the causes, see R/status.R) and the five numeric
# results. The first two are integers, the others doubles.
store_columns <- NULL
store_integers <- c("status", "cause")

# The objects above, made from the native table `table` (see
# tarnu_row_table): a named list.
column_objects <- function(table) {
  inputs <- list2DF(table$inputs)
  values <- list2DF(table$values)
  outputs <- values$name
  temperatures <- outputs[values$unit == "degC"]
  metadata <- stats::setNames(Map(c, values$unit, values$long_name, values$standard_name),
                              outputs)
  # files offer the WBGT first
  offered <- c("wbgt_c", setdiff(outputs, "wbgt_c"))
  list(
    input_table = inputs,
    input_columns = inputs$name,
    result_columns = c("status", "status_message", outputs),
    output_columns = outputs,
    temperature_outputs = temperatures,
    output_metadata = c(metadata[offered], r_outputs),
    temperature_stems = c("air_temperature", sub("_c$", "", temperatures)),
    store_columns = c(store_integers, outputs)
  )
}

# Sets the objects of the row interface (column_objects() and
# cause_objects()) in the namespace, from the native table.
.onLoad <- function(libname, pkgname) {
  table <- .Call(tarnu_row_table)
  ns <- asNamespace(pkgname)
  list2env(column_objects(table), ns)
  list2env(cause_objects(table), ns)
  invisible()
}

# Temperature columns of a result carry their unit as the suffix of their
# name: "_c" (degrees Celsius), "_f" (degrees Fahrenheit) or "_k" (kelvin).
temperature_suffixes <- c(c = "\u00b0C", f = "\u00b0F", k = "K")

# The suffix ("c", "f" or "k") of the temperature columns of a result, read
# from the name of its WBGT column; NULL when it has none.
result_unit <- function(x) {
  found <- intersect(paste0("wbgt_", names(temperature_suffixes)), names(x))
  if (length(found) == 0) return(NULL)
  sub("^wbgt_", "", found[1])
}

# The name of a result column: a stem of temperature_stems with the unit
# suffix of the result, or any other name unchanged.
result_column <- function(x, stem, unit = result_unit(x)) {
  if (stem %in% temperature_stems) paste0(stem, "_", unit) else stem
}
