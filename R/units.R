# Units of the inputs and results, and warnings for the common unit
# mistakes of weather data.

# Each kind of quantity: the names a unit may be given by (as R's weather
# and unit packages spell them), the unit each name stands for, and how a
# value in that unit becomes a value in the model's unit (°C, m/s, hPa).
unit_kinds <- list(
  temperature = list(
    aliases = c(C = "C", degC = "C", celsius = "C", "\u00b0C" = "C",
                F = "F", degF = "F", fahrenheit = "F", "\u00b0F" = "F",
                K = "K", kelvin = "K"),
    labels = c(C = "\u00b0C", F = "\u00b0F", K = "K"),
    to_model = list(C = function(x) x, F = function(x) (x - 32) / 1.8,
                    K = function(x) x - 273.15),
    from_model = list(C = function(x) x, F = function(x) x * 1.8 + 32,
                      K = function(x) x + 273.15)
  ),
  wind = list(
    aliases = c("m/s" = "m/s", mps = "m/s", "km/h" = "km/h", kmh = "km/h",
                kph = "km/h", mph = "mph", "mi/h" = "mph", knots = "knots",
                knot = "knots", kn = "knots", kt = "knots"),
    factors = c("m/s" = 1, "km/h" = 1 / 3.6, mph = 0.44704,
                knots = 1852 / 3600)
  ),
  pressure = list(
    aliases = c(hPa = "hPa", mbar = "hPa", mb = "hPa", kPa = "kPa", Pa = "Pa",
                inHg = "inHg", mmHg = "mmHg"),
    labels = c(hPa = "hPa", kPa = "kPa", Pa = "Pa", inHg = "inHg", mmHg = "mmHg"),
    factors = c(hPa = 1, kPa = 10, Pa = 0.01, inHg = 33.86388640341,
                mmHg = 1.33322387415)
  )
)

# The model's unit of each kind.
model_units <- c(temperature = "C", wind = "m/s", pressure = "hPa")

# The unit an argument names, as its canonical name ("C", "mph", "inHg").
check_unit <- function(unit, kind, name, call) {
  aliases <- unit_kinds[[kind]]$aliases
  aliases[[check_choice(unit, names(aliases), name, call)]]
}

# Values of `kind` in `unit`, in the model's unit. Values already in the
# model's unit are returned untouched (bit for bit).
to_model_unit <- function(x, unit, kind) {
  k <- unit_kinds[[kind]]
  if (kind == "temperature") return(k$to_model[[unit]](x))
  if (k$factors[[unit]] == 1) x else x * k$factors[[unit]]
}

# Temperatures in °C, in `unit` ("C", "F" or "K").
celsius_to <- function(x, unit) unit_kinds$temperature$from_model[[unit]](x)

# The suffix of the result columns for a temperature unit, and back.
unit_suffix <- function(unit) tolower(unit)
suffix_unit <- function(suffix) toupper(suffix)

# The unit (other than `given`) under which the values `x` would look like
# `plausible` (a range in the model's unit), preferring the one that brings
# their median nearest to `typical`; NULL when none does.
guess_unit <- function(x, given, kind, plausible, typical) {
  units <- setdiff(unique(unit_kinds[[kind]]$aliases), given)
  centre <- stats::median(x)
  in_model <- vapply(units, function(u) to_model_unit(centre, u, kind), 0)
  fits <- in_model >= plausible[1] & in_model <= plausible[2]
  if (!any(fits)) return(NULL)
  distance <- abs(in_model - typical)
  units[fits][which.min(distance[fits])]
}

# The end of a unit-mistake warning: the likely unit and the argument that
# sets it, or a question about the unit when no other unit fits.
unit_advice <- function(guess, argument, label = guess) {
  if (is.null(guess)) {
    return(sprintf("is `%s` right?", argument))
  }
  sprintf("it looks like %s; set `%s = \"%s\"`.", label, argument, guess)
}

# Warns once when some of `model` (values in the model's unit) lie outside
# `range`, naming the argument, an example as given (`raw`, in the unit
# `given`), and the unit the values look like. Values at or below `floor`
# are left to the model, which rejects them with a message of its own.
warn_outside <- function(name, raw, model, range, kind, given, typical,
                         unit_argument, call, floor) {
  # two quick passes when every value lies in the range (an infinite value
  # takes the full test below)
  if (suppressWarnings(min(model, na.rm = TRUE) >= range[1] &&
                       max(model, na.rm = TRUE) <= range[2])) {
    return(invisible())
  }
  bad <- is.finite(model) & model > floor & (model < range[1] | model > range[2])
  if (!any(bad)) return(invisible())
  raw <- raw[bad]
  labels <- unit_kinds[[kind]]$labels
  guess <- guess_unit(raw, given, kind, range, typical)
  warn(sprintf("`%s` has %s outside %s to %s %s (e.g. %s %s): %s", name,
               count_of(sum(bad), "value"), format(range[1]), format(range[2]),
               labels[[model_units[[kind]]]], format(raw[1]), labels[[given]],
               unit_advice(guess, unit_argument, labels[guess])),
       call, "tarnu_warning_units")
}

# Warns, once per argument, about values that look like a unit mistake.
# `raw` holds the arguments as given, `model` the same in the model's units,
# and `units` the units given for them.
warn_unit_mistakes <- function(raw, model, units, humidity_name, call) {
  warn_outside("pressure", raw$pressure, model$pressure, c(300, 1100),
               "pressure", units$pressure, 1013.25, "pressure_unit", call,
               floor = 0)
  temperatures <- "air_temperature"
  if (humidity_name == "dew_point") temperatures <- c(temperatures, "dew_point")
  for (name in temperatures) {
    warn_outside(name, raw[[name]], model[[name]], c(-90, 60), "temperature",
                 units$temperature, 15, "temperature_unit", call,
                 floor = -273.15)
  }
  if (humidity_name == "relative_humidity") {
    h <- largest_finite(model$relative_humidity)
    if (h > -Inf && h <= 1) {
      warn(paste0("`relative_humidity` is never above 1: it looks like a ",
                  "fraction; give it in percent (multiply by 100)."), call,
           "tarnu_warning_units")
    }
  }
  s <- largest_finite(model$solar)
  if (s > 1500) {
    warn(sprintf(paste0("`solar` has values above 1500 W/m\u00b2 (up to %s): ",
                        "it must be an irradiance in W/m\u00b2; was an energy ",
                        "sum (J/m\u00b2 or Wh/m\u00b2) given?"),
                 format(s)), call, "tarnu_warning_units")
  }
}

# The largest finite value of x; -Inf when there is none.
largest_finite <- function(x) {
  m <- suppressWarnings(max(x, na.rm = TRUE))
  if (m == Inf) m <- suppressWarnings(max(x[is.finite(x)]))
  m
}
