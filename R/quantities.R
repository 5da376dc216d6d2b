# The physical quantities of an observation, as every front end hands them
# to the pipeline (see observations()): named as the arguments of wbgt(),
# with the kind of unit each is given in.

# The quantity each column of the batch routine is made from. The calendar
# fields come from `time` when the front end gives date-times; the relative
# humidity from `humidity`, a relative humidity, a dew point or a specific
# humidity.
column_quantities <- c(
  year = "year", month = "month", day = "day", hour = "hour",
  minute = "minute", gmt_offset_hours = "gmt_offset_hours",
  averaging_minutes = "averaging_minutes", urban = "urban",
  latitude_deg_north = "latitude", longitude_deg_east = "longitude",
  solar_w_m2 = "solar", pressure_hpa = "pressure",
  air_temperature_c = "air_temperature",
  relative_humidity_percent = "humidity", wind_speed_m_s = "wind_speed",
  wind_height_m = "wind_height",
  vertical_temperature_difference_c = "vertical_temperature_difference"
)
calendar_fields <- names(column_quantities)[1:6]

# The value of a quantity that a front end may leave out (wbgt()'s default
# of its argument): a rural site, and air as warm near the ground as above
# it. The pipeline puts it in where a front end gives none; a table may
# lack its column.
quantity_defaults <- list(urban = FALSE, vertical_temperature_difference = 0)

# The kind of unit (see unit_kinds) of the quantities given in a unit; the
# others are in the unit of their column, but the vertical temperature
# difference, in degrees of the temperature unit. A humidity is of kind
# "humidity", as a dew point "temperature", as a specific humidity
# "specific_humidity".
quantity_kinds <- c(
  solar = "solar", pressure = "pressure", air_temperature = "temperature",
  wind_speed = "wind"
)
humidity_kinds <- c(relative_humidity = "humidity", dew_point = "temperature",
                    specific_humidity = "specific_humidity")

# The name of each quantity as wbgt() names it, `humidity` the argument
# that gives the humidity (see humidity_kinds); the calendar fields and
# `time` are named "time". Every front end starts from these and puts in
# the names its user knows (columns, variables of files).
argument_names <- function(humidity) {
  quantities <- unique(column_quantities)
  names <- stats::setNames(quantities, quantities)
  names[calendar_fields] <- "time"
  names[["humidity"]] <- humidity
  c(names, time = "time")
}

# Inputs no surface observation can have (status 5), in the model's units.
# Air temperatures and dew points on record lie from -89.2 °C (Vostok) to
# 56.7 °C (Death Valley); surface pressures from about 870 hPa (typhoon
# Tip) at sea level to about 330 hPa on the summit of Everest; no station
# has measured a mean wind near 100 m/s (the highest gust on record is
# 113 m/s). Values beyond these are, in practice, a wrong unit.
plausible_ranges <- list(
  air_temperature = c(-90, 60),
  dew_point = c(-90, 60),
  pressure = c(300, 1100),
  wind_speed = c(0, 100)
)

# Columns in another unit than stated. A value can lie within the bounds
# above and still be one no surface climate gives: the surface records are
# an air temperature of 56.7 °C (Death Valley, 1913; the hottest reliable
# readings are 54.0 to 54.4 °C, Death Valley 2013 and 2021, Mitribah 2016)
# and of -89.2 °C (Vostok, 1983), and a dew point of 35 °C (Dhahran, Saudi
# Arabia, 8 July 2003). The record bounds below round these outwards (the
# dew point by a kelvin, for the precision of the record). A relative
# humidity and an air temperature whose vapour pressure is that of a dew
# point above the bound is beyond them too: it would be a wet bulb above
# 35 °C, the highest observed (Persian Gulf and Indus valley, for an hour or
# two). A column more than half of whose values lie beyond them is in
# another unit when another unit puts at most a tenth as many beyond them
# (see column_units()): no climate spends half its hours beyond its
# records, while a handful of outliers (a missing-value code, a sensor
# fault) never make half a column. Greensboro in °F read as °C has 14 to 39
# percent of its hours beyond them in December to February, 60 to 100
# percent in March to November.
record_bounds <- list(air_temperature = c(-90, 57), dew_point = c(-90, 36))
column_share <- 1 / 2
column_likelier <- 10

# A relative humidity given as a fraction: a column of at least this many
# values, none above 1.05 (saturation with the tolerance below, as a
# fraction) and not all 0, is a fraction. Values of 1 percent or less are
# minutes of the driest afternoons of the hottest deserts (a dew point near
# -20 °C in air of 45 °C); a series of them does not occur, but a single
# row of 1 percent may be real.
fraction_rows <- 6L
fraction_largest <- 1.05

# How each rule on inputs reads in messages (by the name of its cause, see
# cause_of): the quantity it judges and its kind of unit, the bound it
# applies, and either the range and typical value under which another unit
# is guessed for values given in the wrong one, or its own advice.
outside_range <- function(range, unit) sprintf("outside %s to %s %s", range[1], range[2], unit)
implausible_rules <- list(
  implausible_air_temperature = list(
    quantity = "air_temperature", kind = "temperature", typical = 15,
    range = plausible_ranges$air_temperature,
    what = outside_range(plausible_ranges$air_temperature, "\u00b0C")),
  implausible_dew_point = list(
    quantity = "humidity", kind = "temperature", typical = 10,
    range = plausible_ranges$dew_point,
    what = outside_range(plausible_ranges$dew_point, "\u00b0C")),
  implausible_pressure = list(
    quantity = "pressure", kind = "pressure", typical = 1013.25,
    range = plausible_ranges$pressure,
    what = outside_range(plausible_ranges$pressure, "hPa")),
  # a mean wind of more than 50 m/s is not what a wrong unit is taken for
  implausible_wind_speed = list(
    quantity = "wind_speed", kind = "wind", typical = 5, range = c(0, 50),
    what = sprintf("above %s m/s", plausible_ranges$wind_speed[2])),
  implausible_solar_high = list(
    quantity = "solar", kind = "solar",
    what = "more than reaches the top of the atmosphere at that time and place",
    advice = "an energy sum given as an irradiance, or a wrong time?"),
  implausible_solar_night = list(
    quantity = "solar", kind = "solar",
    what = "while the sun is below the horizon for the whole averaging interval",
    advice = "are the times in the right time zone?"),
  # whole columns in another unit (see column_units()): every row fails
  implausible_air_temperature_unit = list(
    quantity = "air_temperature", kind = "temperature", column = TRUE,
    what = "in a column mostly beyond the surface records"),
  implausible_dew_point_unit = list(
    quantity = "humidity", kind = "temperature", column = TRUE,
    what = "in a column mostly beyond the surface records"),
  implausible_humidity_fraction = list(
    quantity = "humidity", kind = "humidity", column = TRUE,
    what = sprintf("in a column never above %s", fraction_largest))
)

# Irradiance: the night offsets of thermopile pyranometers, a few W/m² below
# 0, are taken as 0 down to this bound (W/m²); lower values fail the row.
solar_tolerance_w_m2 <- -5

# Relative humidity a little above saturation, up to this many percent, is
# a sensor or rounding artefact and is taken as saturation; more fails the
# row.
humidity_tolerance_percent <- 105
