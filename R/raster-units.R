# Units of gridded variables: the spellings understood, per quantity, and
# the conversion to the units of wbgt().

# For each quantity, the conversions known and the spellings of their unit
# after normalise_unit(). The first conversion of each quantity is the unit
# wbgt() takes, assumed for a variable that states no unit.
unit_spellings <- list(
  temperature = list(
    celsius = c("c", "\u00b0c", "degc", "degreec", "degreesc", "celsius",
                "degreecelsius", "degreescelsius"),
    kelvin = c("k", "degk", "degreek", "degreesk", "kelvin"),
    fahrenheit = c("f", "\u00b0f", "degf", "degreef", "degreesf", "fahrenheit",
                   "degreefahrenheit", "degreesfahrenheit")
  ),
  relative_humidity = list(
    percent = c("%", "percent", "pct"),
    fraction = c("1", "0-1", "fraction")
  ),
  wind = list(
    m_s = c("ms-1", "m/s", "meterpersecond", "meterspersecond",
            "metrepersecond", "metrespersecond"),
    km_h = c("kmh-1", "km/h", "kph"),
    knot = c("kn", "kt", "knot", "knots")
  ),
  solar = list(
    w_m2 = c("wm-2", "w/m2"),
    j_m2 = c("jm-2", "j/m2")
  ),
  pressure = list(
    hpa = c("hpa", "mbar", "mb", "millibar", "millibars"),
    pa = c("pa", "pascal", "pascals"),
    kpa = "kpa"
  )
)

# How each unit is written in messages.
unit_labels <- c(
  celsius = "\u00b0C", kelvin = "K", fahrenheit = "\u00b0F", percent = "%",
  fraction = "1 (a fraction)", m_s = "m s-1", km_h = "km h-1", knot = "knots",
  w_m2 = "W m-2", j_m2 = "J m-2 (accumulated over `averaging_minutes`)",
  hpa = "hPa", pa = "Pa", kpa = "kPa"
)

# Lower case, without blanks, underscores and the marks of powers and
# products: "m s**-1", "m s^-1" and "m.s-1" all become "ms-1".
normalise_unit <- function(unit) {
  gsub("[[:space:]_*^.]", "", tolower(unit))
}

# The conversion (a name of unit_spellings) for a variable's unit: `unit`
# is what the data or the `units` argument states, "" or NA for nothing.
unit_conversion <- function(unit, quantity, variable, call) {
  known <- unit_spellings[[quantity]]
  if (is.na(unit) || !nzchar(unit)) return(names(known)[1])
  hit <- vapply(known, function(spellings) normalise_unit(unit) %in% spellings, NA)
  if (!any(hit)) {
    abort(sprintf(paste0("Variable `%s` has the unit \"%s\", which is not a ",
                         "%s unit this function knows (%s); state its unit ",
                         "with `units = c(%s = \"...\")`."),
                  variable, unit, sub("_", " ", quantity),
                  paste(unit_labels[names(known)], collapse = ", "), variable),
          call, class = "tarnu_error_units")
  }
  names(known)[hit][1]
}

# Values converted to the unit wbgt() takes. Accumulated radiation is
# divided by the length of the period it was accumulated over.
convert_unit <- function(x, conversion, averaging_minutes) {
  switch(conversion,
         celsius = , percent = , m_s = , w_m2 = , hpa = x,
         kelvin = x - 273.15,
         fahrenheit = fahrenheit_to_celsius(x),
         fraction = x * 100,
         km_h = x / 3.6,
         knot = x * 1852 / 3600,
         j_m2 = x / (averaging_minutes * 60),
         pa = x / 100,
         kpa = x * 10)
}
