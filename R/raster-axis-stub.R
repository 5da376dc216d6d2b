# Placeholder of the time axis of the outputs, until the writers take one.
time_axis <- function(instant, values = NULL, units = NULL, calendar = "standard", bounds = NULL, name = "time") {
  list(instant = instant, values = values, units = units, calendar = calendar, bounds = bounds, name = name)
}
