# Why a row has its status: one table of causes. Every computed row carries
# the index of its cause (the result column `cause` of observation_chunk());
# the status message is made from the cause at the end, in the names the
# user gave (see cause_messages()). The causes of the batch routine come
# first, in its order, so that the cause it returns for a row is the row's
# index into the table; the causes the R layer finds itself follow.

# The table of causes (a data frame), its statuses and the index of each
# cause by name, set from the native table when the package is loaded (see
# cause_objects() and .onLoad()):
# - `causes`: `status`, `column` (the input it concerns, a column of the
#   batch routine, "" for none), `message`, where %s stands for the input's
#   name as the user knows it, and `name`;
# - `statuses`: the status codes and their names, as the NetCDF attribute
#   flag_meanings gives them (status_flag_meanings, by code);
# - `cause_of`: the index of each cause by its name.
causes <- NULL
status_flag_meanings <- NULL
cause_of <- NULL

# A cause the R layer finds: its status code, the input it concerns, its
# message (%s as above) and its name.
cause <- function(status, column, message, name) {
  data.frame(status = as.integer(status), column = column, message = message, name = name)
}

# The statuses the R layer gives: results no real atmosphere can produce,
# and inputs no surface observation can have.
r_statuses <- data.frame(code = c(4L, 5L), name = c("implausible_result", "implausible_input"))

r_causes <- rbind(
  # results no real atmosphere can produce (see implausible_margin_k)
  cause(4, "", paste("implausible result: psychrometric wet bulb far above",
                     "the air temperature (an input in the wrong unit?)"),
        "implausible_psychrometric"),
  cause(4, "", paste("implausible result: natural wet bulb far above the globe",
                     "and air temperatures (an input in the wrong unit?)"),
        "implausible_natural"),
  # inputs no surface observation can have (see plausibility() and
  # implausible_rules); the message of a row adds the value and the likely
  # cause
  cause(5, "air_temperature_c", "implausible input: %s", "implausible_air_temperature"),
  cause(5, "relative_humidity_percent", "implausible input: %s", "implausible_dew_point"),
  cause(5, "pressure_hpa", "implausible input: %s", "implausible_pressure"),
  cause(5, "wind_speed_m_s", "implausible input: %s", "implausible_wind_speed"),
  cause(5, "solar_w_m2", "implausible input: %s", "implausible_solar_high"),
  cause(5, "solar_w_m2", "implausible input: %s", "implausible_solar_night"),
  # whole columns in another unit than stated (see column_units())
  cause(5, "air_temperature_c", "implausible input: %s", "implausible_air_temperature_unit"),
  cause(5, "relative_humidity_percent", "implausible input: %s", "implausible_dew_point_unit"),
  cause(5, "relative_humidity_percent", "implausible input: %s", "implausible_humidity_fraction"),
  # a cloud cover, of which the irradiance is estimated, outside the range
  # of its unit (see fail_invalid_cover())
  cause(2, "solar_w_m2", paste("invalid input: %s must be a cloud cover from 0 to the",
                               "full sky of its unit (1 as a fraction, 100 percent,",
                               "8 oktas)"), "invalid_cloud_cover")
)

# The messages of the batch routine's causes that the R layer words
# otherwise, by cause, as functions of the column's bounds (a row of
# input_table): the values the tolerances take (see model_quantities()),
# longitudes from 0 to 360, and urban given as a logical.
r_messages <- list(
  invalid_urban = function(b) "invalid input: %s must be zero or one (FALSE or TRUE)",
  invalid_longitude_deg_east = function(b) {
    sprintf("invalid input: %%s must be from %s to %s (or 0 to 360)", b$lower, b$upper)
  },
  invalid_solar_w_m2 = function(b) {
    sprintf(paste("invalid input: %%s must be finite and not below %s W/m\u00b2",
                  "(values from %s to %s are taken as %s)"),
            solar_tolerance_w_m2, solar_tolerance_w_m2, b$lower, b$lower)
  },
  invalid_air_temperature_c = function(b) {
    "invalid input: %s must be finite and above absolute zero"
  },
  invalid_relative_humidity_percent = function(b) {
    sprintf("invalid input: %%s must be from %s to %s percent (values above %s are taken as %s)",
            b$lower, humidity_tolerance_percent, b$upper, b$upper)
  }
)

# The objects above, made from the native table `table` (see
# tarnu_row_table): the batch routine's causes, their messages with %s in
# place of the column's name (or as r_messages words them), then r_causes.
cause_objects <- function(table) {
  native <- list2DF(table$causes)
  inputs <- list2DF(table$inputs)
  named <- native$column != ""
  message <- native$message
  message[named] <- mapply(sub, native$column[named], "%s", message[named], fixed = TRUE)
  for (name in names(r_messages)) {
    k <- match(name, native$name)
    message[k] <- r_messages[[name]](inputs[match(native$column[k], inputs$name), ])
  }
  all <- rbind(data.frame(status = native$status, column = native$column,
                          message = message, name = native$name), r_causes)
  statuses <- rbind(list2DF(table$statuses), r_statuses)
  list(causes = all,
       status_flag_meanings = stats::setNames(statuses$name, statuses$code),
       cause_of = stats::setNames(seq_len(nrow(all)), all$name))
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
