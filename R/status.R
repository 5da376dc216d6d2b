# Why a row has its status: one table of causes. Every computed row carries
# the index of its cause (the result column `cause` of observation_chunk());
# the status message is made from the cause at the end, in the names the
# user gave (see cause_messages()). The batch routine's own messages are
# matched, as whole fixed strings, to their causes (see native_causes()).

# A cause: its status code, the input it concerns (a column of the batch
# routine; "" for none), the batch routine's message for it (NA when the R
# layer finds it), and its message, where %s stands for the input's name as
# the user knows it; `name` names the causes the R layer finds itself
# (see cause_of).
cause <- function(status, column, native, message, name = "") {
  data.frame(status = as.integer(status), column = column, native = native,
             message = message, name = name)
}

causes <- rbind(
  cause(0, "", "ok", "ok", "ok"),
  # a missing value in a column of the batch routine (NA or NaN)
  cause(1, input_columns, paste("missing input:", input_columns), "missing input: %s"),
  # the validation of the batch routine, in the order of its tests
  cause(2, "year", "invalid input: year must be an integer from 1950 to 2049",
        "invalid input: %s must be an integer from 1950 to 2049"),
  cause(2, "month", "invalid input: month must be an integer from 0 to 12",
        "invalid input: %s must be an integer from 0 to 12"),
  cause(2, "day", "invalid input: day must be an integer",
        "invalid input: %s must be an integer"),
  cause(2, "day", "invalid input: day is outside the selected year and month",
        "invalid input: %s is outside the selected year and month"),
  cause(2, "hour", "invalid input: hour must be an integer from 0 to 23",
        "invalid input: %s must be an integer from 0 to 23"),
  cause(2, "minute", "invalid input: minute must be an integer from 0 to 59",
        "invalid input: %s must be an integer from 0 to 59"),
  cause(2, "gmt_offset_hours",
        "invalid input: gmt_offset_hours must be an integer from -12 to 14",
        "invalid input: %s must be an integer from -12 to 14"),
  cause(2, "averaging_minutes",
        "invalid input: averaging_minutes must be an integer from 0 to 1440",
        "invalid input: %s must be an integer from 0 to 1440"),
  cause(2, "urban", "invalid input: urban must be zero or one",
        "invalid input: %s must be zero or one (FALSE or TRUE)"),
  cause(2, "latitude_deg_north",
        "invalid input: latitude_deg_north must be from -90 to 90",
        "invalid input: %s must be from -90 to 90"),
  cause(2, "longitude_deg_east",
        "invalid input: longitude_deg_east must be from -180 to 180",
        "invalid input: %s must be from -180 to 180 (or 0 to 360)"),
  cause(2, "solar_w_m2", "invalid input: solar_w_m2 must be finite and nonnegative",
        "invalid input: %s must be finite and not below -5 W/m\u00b2 (values from -5 to 0 are taken as 0)"),
  cause(2, "pressure_hpa", "invalid input: pressure_hpa must be finite and positive",
        "invalid input: %s must be finite and positive"),
  cause(2, "air_temperature_c",
        "invalid input: air_temperature_c must be above absolute zero",
        "invalid input: %s must be finite and above absolute zero"),
  cause(2, "relative_humidity_percent",
        "invalid input: relative_humidity_percent must be from 0 to 100",
        "invalid input: %s must be from 0 to 105 percent (values above 100 are taken as 100)"),
  cause(2, "wind_speed_m_s", "invalid input: wind_speed_m_s must be finite and nonnegative",
        "invalid input: %s must be finite and nonnegative"),
  cause(2, "wind_height_m", "invalid input: wind_height_m must be finite and positive",
        "invalid input: %s must be finite and positive"),
  cause(2, "vertical_temperature_difference_c",
        "invalid input: vertical_temperature_difference_c must be finite",
        "invalid input: %s must be finite"),
  # what the batch routine reports of the calculation itself
  cause(-1, "", "solver did not converge", "solver did not converge"),
  cause(3, "", "native calculation returned an invalid result",
        "native calculation returned an invalid result"),
  # results no real atmosphere can produce (see fail_implausible_results())
  cause(4, "", NA, paste("implausible result: psychrometric wet bulb far above",
                         "the air temperature (an input in the wrong unit?)"),
        "implausible_psychrometric"),
  cause(4, "", NA, paste("implausible result: natural wet bulb far above the globe",
                         "and air temperatures (an input in the wrong unit?)"),
        "implausible_natural"),
  # inputs no surface observation can have (see plausibility() and
  # implausible_rules); the message of a row adds the value and the likely
  # cause
  cause(5, "air_temperature_c", NA, "implausible input: %s", "implausible_air_temperature"),
  cause(5, "relative_humidity_percent", NA, "implausible input: %s", "implausible_dew_point"),
  cause(5, "pressure_hpa", NA, "implausible input: %s", "implausible_pressure"),
  cause(5, "wind_speed_m_s", NA, "implausible input: %s", "implausible_wind_speed"),
  cause(5, "solar_w_m2", NA, "implausible input: %s", "implausible_solar_high"),
  cause(5, "solar_w_m2", NA, "implausible input: %s", "implausible_solar_night"),
  # whole columns in another unit than stated (see column_units())
  cause(5, "air_temperature_c", NA, "implausible input: %s", "implausible_air_temperature_unit"),
  cause(5, "relative_humidity_percent", NA, "implausible input: %s", "implausible_dew_point_unit"),
  cause(5, "relative_humidity_percent", NA, "implausible input: %s", "implausible_humidity_fraction"),
  # a cloud cover, of which the irradiance is estimated, outside the range
  # of its unit (see fail_invalid_cover())
  cause(2, "solar_w_m2", NA, paste("invalid input: %s must be a cloud cover from 0 to the",
                                   "full sky of its unit (1 as a fraction, 100 percent,",
                                   "8 oktas)"), "invalid_cloud_cover")
)

# The cause of each named situation the R layer finds itself.
cause_of <- stats::setNames(which(causes$name != ""), causes$name[causes$name != ""])

# The cause of each of the batch routine's messages `messages` (its
# distinct messages, typically: the match is on whole strings).
native_causes <- function(messages) {
  found <- match(messages, causes$native)
  if (anyNA(found)) stop("unknown message of the batch routine: ", messages[is.na(found)][1])
  found
}

# The name under which the user knows the input of each cause: `names` maps
# quantities (see column_quantities) to the user's names.
cause_inputs <- function(names) {
  quantity <- column_quantities[causes$column]
  out <- unname(names[quantity])
  out[is.na(out)] <- ""
  out
}

# The message of every cause for the observations `obs` (see
# observations()), in the user's names (see cause_inputs()). Calendar
# fields made from date-times speak of `time` and of the years the front
# ends accept; a humidity given as a dew point or a specific humidity, of
# what it must give.
cause_messages <- function(obs) {
  out <- causes$message
  named <- causes$column != ""
  out[named] <- sprintf(out[named], cause_inputs(obs$names)[named])
  invalid <- causes$status == 2L
  if (obs$given$time == "instant") {
    out[invalid & causes$column == "year"] <- sprintf(
      "invalid input: %s must be in the years 1884 to 2115 (UTC)", obs$names[["time"]])
  }
  if (obs$given$humidity != "relative_humidity") {
    out[invalid & causes$column == "relative_humidity_percent"] <- sprintf(
      "invalid input: %s must be %s and give at most %d percent relative humidity",
      obs$names[["humidity"]],
      if (obs$given$humidity == "dew_point") "above absolute zero" else "nonnegative",
      humidity_tolerance_percent)
  }
  out
}
