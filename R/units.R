# Units: one table for every front end. A unit is named by its canonical
# name ("F", "km/h", "Pa", "J/m2"); the spellings of data, metadata and R's
# weather packages are matched case-insensitively after normalise_unit().

# Each kind of quantity: the model's unit, and per unit its label in
# messages, its spelling in the metadata of files (`file`, as udunits
# writes it), its spellings (normalised; also as GDAL states the units of
# GRIB messages), and how a value in it becomes a value in the model's
# unit. A conversion divides or multiplies by the exact factor where one
# exists (x / 100 for Pa, not x * 0.01), so that it rounds once.
# Temperatures also go back from the model's unit: `from_model` for
# results, and `bound_from_model` for the thresholds of guidance stated in
# whole degrees or tenths, converted with the exact factor 9 / 5 (see
# scheme_lower_bounds()); and differences of temperature go to and from
# kelvin (`difference_to_model`, `difference_from_model`; see
# temperature_difference()).
unit_kinds <- list(
  temperature = list(
    model = "C",
    units = list(
      C = list(label = "\u00b0C", file = "degC", to_model = function(x) x,
               from_model = function(x) x,
               spellings = c("c", "\u00b0c", "degc", "degreec", "degreesc",
                             "celsius", "degreecelsius", "degreescelsius")),
      F = list(label = "\u00b0F", file = "degF", to_model = function(x) (x - 32) * 5 / 9,
               from_model = function(x) x * 1.8 + 32,
               bound_from_model = function(x) x * 9 / 5 + 32,
               difference_to_model = function(x) x * 5 / 9,
               difference_from_model = function(x) x * 9 / 5,
               spellings = c("f", "\u00b0f", "degf", "degreef", "degreesf",
                             "fahrenheit", "degreefahrenheit",
                             "degreesfahrenheit")),
      K = list(label = "K", file = "K", to_model = function(x) x - 273.15,
               from_model = function(x) x + 273.15,
               spellings = c("k", "degk", "degreek", "degreesk", "kelvin",
                             "kelvins"))
    )
  ),
  wind = list(
    model = "m/s",
    units = list(
      "m/s" = list(label = "m/s", file = "m s-1", to_model = function(x) x,
                   spellings = c("m/s", "ms-1", "mps", "meterpersecond",
                                 "meterspersecond", "metrepersecond",
                                 "metrespersecond")),
      "km/h" = list(label = "km/h", file = "km h-1", to_model = function(x) x / 3.6,
                    spellings = c("km/h", "kmh-1", "kmh", "kph", "km/hr",
                                  "kmhr-1", "kmhr", "kilometerperhour",
                                  "kilometersperhour")),
      mph = list(label = "mph", file = "mi h-1", to_model = function(x) x * 0.44704,
                 spellings = c("mph", "mi/h", "mih-1", "mi/hr",
                               "milesperhour", "mileperhour")),
      knots = list(label = "knots", file = "knots", to_model = function(x) x * 1852 / 3600,
                   spellings = c("knots", "knot", "kn", "kt", "kts"))
    )
  ),
  pressure = list(
    model = "hPa",
    units = list(
      hPa = list(label = "hPa", file = "hPa", to_model = function(x) x,
                 spellings = c("hpa", "mbar", "mb", "millibar", "millibars",
                               "hectopascal", "hectopascals")),
      kPa = list(label = "kPa", file = "kPa", to_model = function(x) x * 10,
                 spellings = c("kpa", "kilopascal", "kilopascals")),
      Pa = list(label = "Pa", file = "Pa", to_model = function(x) x / 100,
                spellings = c("pa", "pascal", "pascals")),
      inHg = list(label = "inHg", file = "inHg", to_model = function(x) x * 33.86388640341,
                  spellings = c("inhg", "inchhg", "inchesofmercury")),
      mmHg = list(label = "mmHg", file = "mmHg", to_model = function(x) x * 1.33322387415,
                  spellings = c("mmhg", "torr"))
    )
  ),
  # An energy accumulated over the averaging interval is divided by its
  # length in seconds (the second argument of to_model).
  solar = list(
    model = "W/m2",
    units = list(
      "W/m2" = list(label = "W/m\u00b2", file = "W m-2", to_model = function(x, seconds) x,
                    spellings = c("w/m2", "wm-2", "w/m^2", "w/(m2)", "wattpersquaremeter",
                                  "wattspersquaremeter", "wattspersquaremetre")),
      "J/m2" = list(label = "J/m\u00b2", file = "J m-2",
                    to_model = function(x, seconds) x / seconds,
                    spellings = c("j/m2", "jm-2", "j/m^2", "j/(m2)"))
    )
  ),
  humidity = list(
    model = "%",
    units = list(
      "%" = list(label = "%", file = "%", to_model = function(x) x,
                 spellings = c("%", "percent", "pct")),
      "1" = list(label = "1 (a fraction)", file = "1", to_model = function(x) x * 100,
                 spellings = c("1", "0-1", "fraction"))
    )
  ),
  # The mass of water vapour per mass of moist air; "1" is how climate
  # files state kg/kg.
  specific_humidity = list(
    model = "kg/kg",
    units = list(
      "kg/kg" = list(label = "kg/kg", file = "kg/kg", to_model = function(x) x,
                     spellings = c("kg/kg", "kgkg-1", "1")),
      "g/kg" = list(label = "g/kg", file = "g/kg", to_model = function(x) x / 1000,
                    spellings = c("g/kg", "gkg-1"))
    )
  )
)

# Lower case, without blanks, underscores and the marks of powers and
# products: "m s**-1", "m s^-1", "M S-1" and "m.s-1" all become "ms-1",
# "deg_C" becomes "degc".
normalise_unit <- function(unit) {
  gsub("[[:space:]_*^.]", "", tolower(unit))
}

# The canonical name of `unit` (one string) among the units of `kind`, or
# NA when it names none of them.
match_unit <- function(unit, kind) {
  units <- unit_kinds[[kind]]$units
  key <- normalise_unit(unit)
  for (name in names(units)) {
    if (key %in% units[[name]]$spellings) return(name)
  }
  NA_character_
}

# The canonical unit an argument names; an error listing the accepted units
# otherwise. `name` is the argument (or the variable) the unit belongs to.
check_unit <- function(unit, kind, name, call) {
  found <- if (is.character(unit) && length(unit) == 1L && !is.na(unit)) {
    match_unit(unit, kind)
  } else {
    NA_character_
  }
  if (is.na(found)) {
    abort(sprintf("`%s` must be one of %s (in any case; also spelled as in data files, e.g. %s), not %s.",
                  name, paste0("\"", names(unit_kinds[[kind]]$units), "\"", collapse = ", "),
                  unit_examples(kind), describe_value(unit)),
          call, class = "tarnu_error_units", argument = name)
  }
  found
}

# A few spellings of a kind as data files write them, for error messages.
unit_examples <- function(kind) {
  examples <- list(temperature = c("degC", "deg_F", "kelvin"),
                   wind = c("m s-1", "km/hr", "MPH", "kt"),
                   pressure = c("mbar", "Pa", "inhg"),
                   solar = c("W m-2", "J m**-2"),
                   humidity = c("percent", "1"),
                   specific_humidity = c("kg kg-1", "g/kg"))[[kind]]
  paste0("\"", examples, "\"", collapse = ", ")
}

# Values of `kind` in `unit`, in the model's unit. Values already in the
# model's unit are returned untouched (bit for bit). `seconds` is the length
# of the averaging interval, for energies accumulated over it.
to_model_unit <- function(x, unit, kind, seconds = NULL) {
  if (unit == unit_kinds[[kind]]$model) return(x)
  convert <- unit_kinds[[kind]]$units[[unit]]$to_model
  if (kind == "solar") convert(x, seconds) else convert(x)
}

# The label of a unit in messages ("°F", "km/h").
unit_label <- function(unit, kind) unit_kinds[[kind]]$units[[unit]]$label

# Temperatures in °C, in `unit` ("C", "F" or "K"); with `bound`, as the
# thresholds of guidance are converted (see unit_kinds).
celsius_to <- function(x, unit, bound = FALSE) {
  u <- unit_kinds$temperature$units[[unit]]
  if (bound && !is.null(u$bound_from_model)) u$bound_from_model(x) else u$from_model(x)
}

# Differences of temperature `x` in degrees of `from`, in degrees of `to`
# ("C", "F" or "K"); untouched where both are the same size.
temperature_difference <- function(x, from, to) {
  units <- unit_kinds$temperature$units
  if (from == to) return(x)
  to_kelvin <- units[[from]]$difference_to_model
  from_kelvin <- units[[to]]$difference_from_model
  if (!is.null(to_kelvin)) x <- to_kelvin(x)
  if (!is.null(from_kelvin)) x <- from_kelvin(x)
  x
}

# Temperatures in °F, in °C.
fahrenheit_to_celsius <- function(f) to_model_unit(f, "F", "temperature")

# A unit as files state it (see unit_kinds): the spelling of the file
# metadata of the unit of any kind that `unit` names, or `unit` itself when
# it names none. One string.
file_unit_spelling <- function(unit) {
  for (kind in names(unit_kinds)) {
    found <- match_unit(unit, kind)
    if (!is.na(found)) return(unit_kinds[[kind]]$units[[found]]$file)
  }
  unit
}

# The suffix of the result columns for a temperature unit, and back.
unit_suffix <- function(unit) tolower(unit)
suffix_unit <- function(suffix) toupper(suffix)

# The end of a unit-mistake warning: the likely unit and how to state it, or
# a question about the unit when no other unit fits. `fix` is the advice
# for the likely unit, as the front end words it.
unit_advice <- function(guess, label, fix) {
  if (is.na(guess)) return("is its unit right?")
  sprintf("it looks like %s; %s", label, fix)
}
