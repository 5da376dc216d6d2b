# Calendars of climate files: CF time values decoded into the dates of the
# file's own calendar (the model date), and each model date mapped to the
# real instant (UTC) at which the sun is computed.
#
# The model date is what the file means and what a result written back must
# keep; the instant only places the sun. The rules of the mapping, by
# calendar:
# - standard (= gregorian) and proleptic_gregorian: the date is a real date,
#   and the instant is that date. A standard date before 1582-10-15 is a
#   Julian date and maps to the same instant (the same day count); in the
#   years the model accepts (1884 to 2115) both calendars agree.
# - julian: the same calendar date and time of day in the Gregorian
#   calendar, not the same instant (which lies 12 to 13 days later in those
#   years). A model on this calendar places its seasons, and so the sun that
#   shaped its irradiance and temperatures, by its own calendar date; the
#   same instant would pair its July irradiance with a sun a fortnight on.
#   Julian 29 February of a Gregorian common year (1900, 2100) is taken as
#   all_leap's is.
# - noleap (= 365_day): the same month, day and time of day; every such date
#   exists in the Gregorian calendar.
# - all_leap (= 366_day): the same month, day and time of day; 29 February
#   of a Gregorian common year becomes 28 February at the same time of day.
#   The day stays in its month, keeps its time of day (the sun's daily
#   cycle), and every later day maps to itself; the sun of 28 February and
#   of 1 March differ by less than half a degree of declination.
# - 360_day: the same fraction of the year for the day, and the same time
#   of day: model day k of the year (0 to 359) becomes real day
#   floor((k + 0.5) * L / 360) of the same year, L its length in days (365
#   or 366), so the middle of the model day falls in the real day that holds
#   the same fraction of the year. Stretching the time itself by L / 360
#   would move the time of day by 20 minutes a day, and the irradiance of
#   the model's noon would meet the sun of the evening; this way the
#   seasons are kept to within half a day, the time of day exactly, and the
#   instants keep the order of the model dates (five or six real days a
#   year are not used).
# - none: no dates; an error.

# The names of the calendars, with the one each stands for.
cf_calendar_names <- c(
  standard = "standard", gregorian = "standard",
  proleptic_gregorian = "proleptic_gregorian", julian = "julian",
  noleap = "noleap", "365_day" = "noleap",
  all_leap = "all_leap", "366_day" = "all_leap",
  "360_day" = "360_day", none = "none"
)

# The calendar a CF `calendar` attribute names, as one of "standard",
# "proleptic_gregorian", "julian", "noleap", "all_leap" and "360_day" (in
# any case; "gregorian", "365_day" and "366_day" are other names of three of
# them). A missing attribute (NULL, NA or "") is the standard calendar, as
# in CF. "none" and unknown names are errors.
cf_calendar <- function(name, call = NULL) {
  if (is.null(name) || identical(name, NA) || identical(name, NA_character_)) {
    return("standard")
  }
  if (!is.character(name) || length(name) != 1L) {
    abort(sprintf("A calendar must be one string, not %s.", describe_type(name)),
          call, class = "tarnu_error_units")
  }
  key <- tolower(trimws(name))
  if (!nzchar(key)) return("standard")
  found <- cf_calendar_names[key]
  if (is.na(found)) {
    abort(sprintf("The calendar \"%s\" is not a CF calendar; tarnu reads %s.", name,
                  paste0("\"", names(cf_calendar_names)[-length(cf_calendar_names)],
                         "\"", collapse = ", ")),
          call, class = "tarnu_error_units")
  }
  if (found == "none") {
    abort(paste0("The calendar \"none\" has no dates, and the sun needs them; ",
                 "give the times as date-times."), call, class = "tarnu_error_units")
  }
  unname(found)
}

# CF time values (a numeric vector: integers, doubles, or doubles holding
# 64-bit integers) in `units` ("<unit> since <origin>") on `calendar` (a
# name cf_calendar() accepts). Returns a list:
# - `model`: a data frame of the dates in the file's calendar: `year`,
#   `month`, `day` (integers) and `second` (of the day, a double);
# - `instant`: the real instants of those dates (POSIXct, UTC), by the rules
#   at the top of this file;
# - `calendar`: the calendar's name as cf_calendar() gives it.
# The offsets are taken to the millisecond, so that values such as 1/24 of
# a day (not exact in binary) give whole seconds. NA and infinite values
# give NA dates and instants.
cf_time_decode <- function(values, units, calendar = "standard", call = NULL) {
  calendar <- cf_calendar(calendar, call)
  if (!is.numeric(values) || is.object(values)) {
    abort(sprintf("Time values must be numeric, not %s.", describe_type(values)),
          call, class = "tarnu_error_units")
  }
  time_units <- cf_time_units(units, calendar, call)
  offset <- round(as.double(values) * time_units$seconds * 1000) / 1000 +
    time_units$second
  offset[!is.finite(offset)] <- NA_real_
  days <- floor(offset / 86400)
  second <- offset - days * 86400
  # a quotient rounded up to a whole day
  late <- which(second < 0)
  days[late] <- days[late] - 1
  second[late] <- second[late] + 86400
  days <- time_units$day + days
  date <- calendar_date(days, calendar)
  model <- data.frame(year = as.integer(date$year), month = as.integer(date$month),
                      day = as.integer(date$day), second = second)
  list(model = model,
       instant = .POSIXct(real_day(model, days, calendar) * 86400 + second, tz = "UTC"),
       calendar = calendar)
}

# Seconds in each unit of CF time.
cf_time_unit_seconds <- c(
  millisecond = 0.001, milliseconds = 0.001, msec = 0.001, msecs = 0.001, ms = 0.001,
  second = 1, seconds = 1, sec = 1, secs = 1, s = 1,
  minute = 60, minutes = 60, min = 60, mins = 60,
  hour = 3600, hours = 3600, hr = 3600, hrs = 3600, h = 3600,
  day = 86400, days = 86400, d = 86400
)

# The parts of CF time units "<unit> since <origin>" on a calendar: the
# seconds of one unit, the origin's day (see calendar_day()) and its second
# of the day in UTC. The origin is a date of the calendar, optionally with
# a time ("T" or blanks between) and a time zone ("Z", "UTC" or an offset
# such as "+05:30", which is subtracted). Months and years are not units
# (their length differs between calendars), and an origin that is no date
# of the calendar is an error.
cf_time_units <- function(units, calendar, call = NULL) {
  fail <- function(why) {
    abort(sprintf("The time units %s cannot be read: %s.", describe_value(units), why),
          call, class = "tarnu_error_units")
  }
  if (!is.character(units) || length(units) != 1L || is.na(units)) {
    fail("they must be one string such as \"days since 1850-01-01\"")
  }
  parts <- regmatches(units, regexec("^\\s*([A-Za-z]+)\\s+since\\s+(.+?)\\s*$", units))[[1]]
  if (length(parts) != 3L) fail("they must read \"<unit> since <date>\"")
  seconds <- cf_time_unit_seconds[tolower(parts[2])]
  if (is.na(seconds)) {
    fail(sprintf("\"%s\" is not a unit of time tarnu reads (%s)", parts[2],
                 "days, hours, minutes, seconds or milliseconds"))
  }
  origin <- regmatches(parts[3], regexec(paste0(
    "^(-?[0-9]{1,4})-([0-9]{1,2})-([0-9]{1,2})",
    "(?:(?:T|\\s+)([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}(?:\\.[0-9]*)?))?)?",
    "\\s*(Z|UTC|GMT|[+-][0-9]{1,2}(?::?[0-9]{2})?)?$"), parts[3]))[[1]]
  if (length(origin) != 8L) fail(sprintf("\"%s\" is not a date", parts[3]))
  field <- function(k) if (nzchar(origin[k])) as.numeric(origin[k]) else 0
  year <- field(2)
  month <- field(3)
  day <- field(4)
  if (!valid_calendar_date(year, month, day, calendar)) {
    fail(sprintf("%s is not a date of the %s calendar", parts[3], calendar))
  }
  if (field(5) > 23 || field(6) > 59 || field(7) >= 61) {
    fail(sprintf("\"%s\" is not a time of day", parts[3]))
  }
  second <- field(5) * 3600 + field(6) * 60 + field(7) - zone_seconds(origin[8])
  list(seconds = unname(seconds), day = calendar_day(year, month, day, calendar),
       second = second)
}

# The seconds a time zone ("", "Z", "UTC", "GMT", "+05:30", "-6", "+0530")
# is ahead of UTC.
zone_seconds <- function(zone) {
  if (!grepl("^[+-]", zone)) return(0)
  digits <- strsplit(sub("^[+-]", "", zone), ":", fixed = TRUE)[[1]]
  if (length(digits) == 1L && nchar(digits) > 2) {
    digits <- c(substr(digits, 1, nchar(digits) - 2), substring(digits, nchar(digits) - 1))
  }
  minutes <- as.numeric(digits[1]) * 60 + if (length(digits) > 1) as.numeric(digits[2]) else 0
  (if (startsWith(zone, "-")) -60 else 60) * minutes
}

# The Julian Day Number of the change from the Julian to the Gregorian
# calendar in the standard calendar (1582-10-15).
gregorian_reform_jdn <- 2299161
# The Julian Day Number of 1970-01-01.
unix_epoch_jdn <- 2440588

# The first day of each month in the years of a calendar of fixed length.
fixed_month_starts <- list(
  noleap = cumsum(c(0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30)),
  all_leap = cumsum(c(0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30)),
  "360_day" = (0:11) * 30
)
fixed_year_days <- c(noleap = 365, all_leap = 366, "360_day" = 360)

# Whether years are leap years in the Gregorian and the Julian calendar.
gregorian_leap <- function(year) (year %% 4 == 0 & year %% 100 != 0) | year %% 400 == 0
julian_leap <- function(year) year %% 4 == 0

# Whether year, month and day (one each, whole numbers) make a date of the
# calendar; the standard calendar skips 1582-10-05 to 1582-10-14.
valid_calendar_date <- function(year, month, day, calendar) {
  if (month < 1 || month > 12 || day < 1) return(FALSE)
  if (calendar %in% names(fixed_year_days)) {
    starts <- c(fixed_month_starts[[calendar]], fixed_year_days[[calendar]])
    return(day <= starts[month + 1] - starts[month])
  }
  gregorian <- calendar == "proleptic_gregorian" ||
    (calendar == "standard" && year * 10000 + month * 100 + day >= 15821015)
  leap <- if (gregorian) gregorian_leap(year) else julian_leap(year)
  if (calendar == "standard" && year == 1582 && month == 10 && day > 4 && day < 15) {
    return(FALSE)
  }
  day <= c(31, 28 + leap, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)[month]
}

# A day count of dates of a calendar: for the real calendars (standard,
# proleptic_gregorian, julian) the Julian Day Number, for the others the
# days since the start of their year 0.
calendar_day <- function(year, month, day, calendar) {
  switch(calendar,
         proleptic_gregorian = jdn_gregorian(year, month, day),
         julian = jdn_julian(year, month, day),
         standard = ifelse(year * 10000 + month * 100 + day >= 15821015,
                           jdn_gregorian(year, month, day), jdn_julian(year, month, day)),
         year * fixed_year_days[[calendar]] + fixed_month_starts[[calendar]][month] + day - 1)
}

# The dates (a list of year, month and day) of day counts of a calendar
# (see calendar_day()); NA for NA.
calendar_date <- function(days, calendar) {
  if (calendar %in% names(fixed_year_days)) {
    length_of_year <- fixed_year_days[[calendar]]
    starts <- fixed_month_starts[[calendar]]
    year <- floor(days / length_of_year)
    in_year <- days - year * length_of_year
    month <- rep(NA_real_, length(days))
    known <- !is.na(days)
    month[known] <- findInterval(in_year[known], starts)
    return(list(year = year, month = month, day = in_year - starts[month] + 1))
  }
  gregorian <- switch(calendar, proleptic_gregorian = TRUE, julian = FALSE,
                      standard = days >= gregorian_reform_jdn)
  date_from_jdn(days, gregorian)
}

# Days since 1970-01-01 of dates of the proleptic Gregorian calendar
# (astronomical years: 0 is 1 BC); whole numbers for whole fields. Every
# date of the package is counted here: the instants of the calendar fields
# of tables (field_seconds(), field_instants()) and the days of calendars
# (calendar_day(), real_day()).
civil_day <- function(year, month, day) {
  y <- year - (month <= 2)
  era <- floor(y / 400)
  yoe <- y - era * 400
  mp <- (month + 9) %% 12
  doy <- floor((153 * mp + 2) / 5) + day - 1
  doe <- yoe * 365 + floor(yoe / 4) - floor(yoe / 100) + doy
  era * 146097 + doe - 719468
}

# Julian Day Numbers of dates of the proleptic Gregorian and of the Julian
# calendar (astronomical years: 0 is 1 BC).
jdn_gregorian <- function(year, month, day) civil_day(year, month, day) + unix_epoch_jdn

jdn_julian <- function(year, month, day) {
  a <- (14 - month) %/% 12
  y <- year + 4800 - a
  m <- month + 12 * a - 3
  day + (153 * m + 2) %/% 5 + 365 * y + y %/% 4 - 32083
}

# The dates of Julian Day Numbers (from 0), in the Gregorian calendar where
# `gregorian` is TRUE and in the Julian calendar elsewhere.
date_from_jdn <- function(jdn, gregorian) {
  f <- jdn + 1401 + gregorian * ((((4 * jdn + 274277) %/% 146097) * 3) %/% 4 - 38)
  e <- 4 * f + 3
  h <- 5 * ((e %% 1461) %/% 4) + 2
  month <- (h %/% 153 + 2) %% 12 + 1
  list(year = e %/% 1461 - 4716 + (14 - month) %/% 12,
       month = month, day = (h %% 153) %/% 5 + 1)
}

# The real day (days since 1970-01-01) of each model date (`model` as
# cf_time_decode() makes it, `days` its day counts), by the rules at the
# top of this file.
real_day <- function(model, days, calendar) {
  year <- model$year
  switch(calendar,
         standard = ,
         proleptic_gregorian = days - unix_epoch_jdn,
         "360_day" = {
           in_year <- (model$month - 1) * 30 + model$day - 1
           civil_day(year, 1, 1) + floor((in_year + 0.5) * (365 + gregorian_leap(year)) / 360)
         },
         {
           # julian, noleap, all_leap: the same date, 29 February of a
           # common year as 28 February
           day <- model$day
           moved <- which(model$month == 2L & day == 29L & !gregorian_leap(year))
           day[moved] <- 28L
           civil_day(year, model$month, day)
         })
}

# The calendar fields of tables (year, month, day, hour, minute and
# gmt_offset_hours, the hours local time is ahead of UTC; a month of 0
# makes the day the day of the year) as a date and the days after it:
# list(year, month, day, later).
field_dates <- function(fields) {
  doy <- !is.na(fields$month) & fields$month == 0
  list(year = fields$year, month = ifelse(doy, 1, fields$month),
       day = ifelse(doy, 1, fields$day), later = ifelse(doy, fields$day - 1, 0))
}

# The UTC seconds of calendar fields (see field_dates()), counted by
# civil_day() for any fields: those that make no date give a number too.
field_seconds <- function(fields) {
  d <- field_dates(fields)
  days <- civil_day(d$year, d$month, d$day) + d$later
  days * 86400 + (fields$hour - fields$gmt_offset_hours) * 3600 + fields$minute * 60
}

# The instants (UTC, POSIXct) of calendar fields (see field_dates()), as R
# reads the date and time: fields that make no date or time give NA.
field_instants <- function(fields) {
  d <- field_dates(fields)
  local <- ISOdatetime(d$year, d$month, d$day, fields$hour, fields$minute, 0, tz = "UTC")
  local + d$later * 86400 - fields$gmt_offset_hours * 3600
}
