# What the pipeline tells the user beyond the results: the notes each chunk
# takes (counts and examples, never a row's data), combined over the
# chunks, and turned into the rows' messages and the call's warnings in the
# names of the front end's observations (see observations()).

# The notes of a computed chunk of m rows: the rows per cause (`counts`, by
# cause), the values set by the tolerances, the values that look like a
# unit mistake, the first value of each implausible input, the irradiance
# per site (`peaks`, the time-zone check, see site_peaks()), and the
# columns the chunk judged to be in another unit (`columns`, see
# column_units(); NULL when the caller judged them).
chunk_notes <- function(counts, q, rules, peaks, given, m, columns = NULL) {
  raw <- attr(q, "raw")
  implausible <- tabulate(rules, nrow(causes))
  list(rows = m, columns = columns,
       causes = counts,
       implausible = implausible,
       saturated = attr(q, "saturated"),
       zeroed = attr(q, "zeroed"),
       units = unit_notes(q, raw, given),
       examples = if (any(implausible > 0L)) implausible_examples(rules, raw) else list(),
       peaks = peaks)
}

# The notes of all chunks as one: counts added, the first example kept;
# the row of a value is counted over all chunks, in their order.
combine_notes <- function(notes) {
  notes <- Filter(Negate(is.null), notes)
  offsets <- cumsum(c(0, vapply(notes, function(x) as.numeric(c(x$rows, NA)[1]), 0)))
  first <- function(name) {
    found <- Filter(Negate(is.null), lapply(notes, `[[`, name))
    if (length(found) == 0) NULL else found[[1]]
  }
  pick <- function(name) lapply(notes, `[[`, name)
  saturated <- do.call(rbind, pick("saturated"))
  zeroed <- do.call(rbind, pick("zeroed"))
  units <- list()
  for (quantity in unique(unlist(lapply(pick("units"), names)))) {
    found <- lapply(pick("units"), `[[`, quantity)
    chunk <- which(!vapply(found, is.null, NA))
    parts <- found[chunk]
    merged <- parts[[1]]
    merged$row <- merged$row + offsets[chunk[1]]
    for (field in c("count", "values")) merged[[field]] <- sum(vapply(parts, `[[`, 0, field))
    merged$largest <- max(vapply(parts, `[[`, 0, "largest"))
    units[[quantity]] <- merged
  }
  columns <- list()
  for (quantity in unique(unlist(lapply(pick("columns"), names)))) {
    parts <- Filter(Negate(is.null), lapply(pick("columns"), `[[`, quantity))
    merged <- parts[[1]]
    for (field in c("beyond", "count")) merged[[field]] <- sum(vapply(parts, `[[`, 0, field))
    columns[[quantity]] <- merged
  }
  examples <- list()
  for (e in pick("examples")) for (k in names(e)) {
    if (is.null(examples[[k]])) examples[[k]] <- e[[k]]
  }
  list(rows = offsets[length(offsets)], columns = columns,
       causes = Reduce(`+`, pick("causes")),
       implausible = Reduce(`+`, pick("implausible")),
       saturated = c(count = sum(saturated[, "count"]),
                     top = suppressWarnings(max(saturated[, "top"], na.rm = TRUE))),
       zeroed = c(count = sum(zeroed[, "count"]),
                  lowest = suppressWarnings(min(zeroed[, "lowest"], na.rm = TRUE))),
       units = units, examples = examples,
       peaks = combine_peaks(pick("peaks")))
}

# Per-site irradiance sums of the chunks, added up by site.
combine_peaks <- function(parts) {
  all <- do.call(rbind, Filter(function(p) !is.null(p) && nrow(p) > 0, parts))
  if (is.null(all) || nrow(all) == 0) return(NULL)
  key <- complex(real = all$latitude, imaginary = all$longitude)
  sites <- unique(key)
  sums <- rowsum(as.matrix(all[c("s", "s_sin", "s_cos", "rows")]), match(key, sites),
                 reorder = TRUE)
  out <- as.data.frame(sums)
  out$latitude <- Re(sites)[as.integer(rownames(sums))]
  out$longitude <- Im(sites)[as.integer(rownames(sums))]
  out$site <- seq_len(nrow(out))
  rownames(out) <- NULL
  out
}

# The first value, as given, of each implausible input found (by the name
# of its cause).
implausible_examples <- function(cause, raw) {
  out <- list()
  failed <- which(cause != 0L)  # matched among these alone: a chunk's rows are many
  for (name in names(implausible_rules)) {
    row <- failed[match(cause_of[[name]], cause[failed])]
    if (!is.na(row)) {
      x <- raw[[implausible_rules[[name]]$quantity]]
      out[[name]] <- x[if (length(x) == 1L) 1L else row]
    }
  }
  out
}

# Values of a chunk that look like a unit mistake: per quantity, how many
# lie outside its plausible range (values the batch routine rejects itself
# are left to it) of how many values, the first of them as given and its
# row, and the median of those as given; and the largest relative humidity
# and irradiance.
unit_notes <- function(q, raw, given) {
  checks <- list(
    air_temperature = list(q$air_temperature, raw$air_temperature, -273.15),
    pressure = list(q$pressure, raw$pressure, 0)
  )
  if (given$humidity == "dew_point") checks$humidity <- list(q$dew_point, raw$humidity, -273.15)
  ranges <- list(air_temperature = plausible_ranges$air_temperature,
                 pressure = plausible_ranges$pressure,
                 humidity = plausible_ranges$dew_point)
  out <- list()
  for (name in names(checks)) {
    model <- checks[[name]][[1]]
    range <- ranges[[name]]
    if (suppressWarnings(min(model, na.rm = TRUE) >= range[1] &&
                         max(model, na.rm = TRUE) <= range[2])) next
    bad <- is.finite(model) & model > checks[[name]][[3]] &
      (model < range[1] | model > range[2])
    if (!any(bad)) next
    as_given <- recycle(checks[[name]][[2]], length(bad))[bad]
    out[[name]] <- list(count = sum(bad), values = sum(!is.na(model)),
                        example = as_given[1], row = which(bad)[1],
                        median = stats::median(as_given), largest = -Inf)
  }
  if (given$humidity == "relative_humidity") {
    out$relative_humidity <- list(count = 0, values = 0, row = NA,
                                  largest = largest_finite(q$humidity))
  }
  out$solar <- list(count = 0, values = 0, row = NA, largest = largest_finite(q$solar))
  out
}

# The largest finite value of x; -Inf when there is none.
largest_finite <- function(x) {
  m <- suppressWarnings(max(x, na.rm = TRUE))
  if (m == Inf) m <- suppressWarnings(max(x[is.finite(x)]))
  m
}

# The unit (other than `given`) under which the values `x` (as given) would
# look like `range` in the model's unit, preferring the one that brings
# them nearest to `typical`; NA when none does.
guess_unit <- function(x, given, kind, range, typical) {
  units <- setdiff(names(unit_kinds[[kind]]$units), given)
  if (kind == "solar") return(NA_character_)
  guess <- rep(NA_character_, length(x))
  best <- rep(Inf, length(x))
  for (u in units) {
    v <- to_model_unit(x, u, kind)
    better <- !is.na(v) & v >= range[1] & v <= range[2] & abs(v - typical) < best
    guess[better] <- u
    best[better] <- abs(v - typical)[better]
  }
  guess
}

# The unit a quantity was given in, and its label.
given_unit <- function(obs, quantity, kind) {
  unit <- obs$given$units[[quantity]]
  if (is.null(unit)) unit <- unit_kinds[[kind]]$model
  unit
}

# The advice for values as given `x` of a rule of implausible_rules, by the
# share of its values (see the combined `notes`): for a column in another
# unit, or a quantity most of whose values break the rule, the likely unit
# and how to state it; for a few values, to check them; or the rule's own
# advice.
implausible_advice <- function(rule, x, obs, notes = NULL) {
  if (!is.null(rule$advice)) return(rep(rule$advice, length(x)))
  judged <- notes$columns[[rule$quantity]]
  if (!is.null(judged)) return(rep(column_advice(judged$unit, rule, obs), length(x)))
  if (!is.null(notes) && !most_values(notes$units[[rule$quantity]])) {
    return(rep("check this value", length(x)))
  }
  unit <- given_unit(obs, rule$quantity, rule$kind)
  guess <- guess_unit(x, unit, rule$kind, rule$range, rule$typical)
  out <- rep("is its unit right?", length(x))
  for (g in unique(guess[!is.na(guess)])) {
    out[which(guess == g)] <- unit_advice(g, unit_label(g, rule$kind), obs$fix(rule$quantity, g))
  }
  out
}

# Do more than column_share of the values of a quantity break its rule
# (`u`, the quantity's entry in the notes' units)?
most_values <- function(u) is.null(u) || u$count > column_share * u$values

# The advice for a column judged to be in `unit` (see column_units()), of
# the quantity and kind of `rule`.
column_advice <- function(unit, rule, obs) {
  fix <- obs$fix(rule$quantity, unit)
  if (unit == "1") return(sprintf("it looks like a fraction; %s", fix))
  unit_advice(unit, unit_label(unit, rule$kind), fix)
}

# The status messages of the rows, from their causes, in the user's names.
# Rows with an implausible input name its value, as given, and the likely
# cause, as the run's combined `notes` tell it.
row_messages <- function(cause, obs, notes = NULL) {
  messages <- cause_messages(obs)[cause]
  failed <- which(cause != cause_of[["computed"]])
  for (name in names(implausible_rules)) {
    rows <- failed[cause[failed] == cause_of[[name]]]
    if (length(rows) == 0) next
    rule <- implausible_rules[[name]]
    x <- obs$values[[rule$quantity]]
    x <- x[if (length(x) == 1L) rep(1L, length(rows)) else rows]
    messages[rows] <- sprintf("implausible input: %s is %s %s%s %s (%s)",
                              obs$names[[rule$quantity]], format_values(x),
                              unit_label(given_unit(obs, rule$quantity, rule$kind), rule$kind),
                              if (startsWith(rule$what, "while")) "" else ",",
                              rule$what, implausible_advice(rule, x, obs, notes))
  }
  messages
}

# A sentence ended with a full stop, unless it ends with a question mark.
end_sentence <- function(text) ifelse(endsWith(text, "?"), text, paste0(text, "."))

# Names as R code writes them in advice: backquoted where they are not
# syntactic (`TMP_2-HTGL`, a reserved word).
r_name <- function(x) ifelse(make.names(x) == x, x, paste0("`", x, "`"))

# Numbers as messages show them, each with up to six significant digits.
format_values <- function(x) trimws(formatC(x, digits = 6, format = "g"))

# The warnings of a run, from its combined notes: likely unit mistakes,
# values set by the tolerances, a likely time-zone mistake, and the rows
# (`noun`) that failed. `hint` ends the warning about failed rows.
# An irradiance given as an energy sum has no time-zone advice: its
# implausible rows are the unit's doing.
report_notes <- function(notes, obs, n, call, noun = "row",
                         hint = "see the columns `status` and `status_message`") {
  warn_columns(notes$columns, obs, call, noun)
  warn_units(notes$units, notes$columns, obs, call, noun)
  warn_saturated(notes$saturated, obs, call, noun)
  warn_zeroed(notes$zeroed, obs, call, noun)
  if (!(notes$units$solar$largest > energy_sum_w_m2)) {
    warn_time_zone(notes$peaks, notes$implausible, obs, call, noun)
  }
  warn_failed(notes, obs, n, call, noun, hint)
}

# One warning per argument (or variable) whose columns were judged to be
# in another unit (`columns`, see column_units()), with the unit's advice.
warn_columns <- function(columns, obs, call, noun) {
  # the column rules that apply: a humidity judged a fraction, or a
  # temperature judged to be in another unit
  rules <- Filter(function(rule) {
    judged <- columns[[rule$quantity]]
    isTRUE(rule$column) && !is.null(judged) && (judged$unit == "1") == (rule$kind == "humidity")
  }, implausible_rules)
  advice <- vapply(rules, function(rule) {
    column_advice(columns[[rule$quantity]]$unit, rule, obs)
  }, "")
  fails <- if (obs$given$implausible == "fail") {
    sprintf(" Every %s fails (status 5).", noun)
  } else {
    ""
  }
  for (text in unique(advice)) {
    same <- rules[advice == text]
    quantities <- vapply(same, `[[`, "", "quantity")
    judged <- columns[[quantities[1]]]
    names <- paste0("`", unlist(obs$names[quantities]), "`", collapse = " and ")
    verb <- if (length(quantities) > 1L) "have" else "has"
    what <- if (judged$unit == "1") {
      sprintf("%s %s, none above %s", verb, count_of_text(judged$count, "value"), fraction_largest)
    } else {
      label <- unit_label(given_unit(obs, quantities[1], "temperature"), "temperature")
      example <- paste(format_values(judged$example), label)
      if (length(example) > 1L) {
        example <- paste(unlist(obs$names[names(judged$example)]), example, collapse = ", ")
      }
      sprintf("%s %s of %s beyond the surface records in %s (e.g. %s)", verb,
              format_count(judged$beyond), count_of_text(judged$count, noun), label, example)
    }
    fix <- obs$fix(quantities[1], judged$unit)
    warn(sprintf("%s %s: %s.%s", names, what, text, fails),
         call, "tarnu_warning_units", input = unlist(obs$names[quantities]),
         unit = judged$unit, fix = fix)
  }
}

# An irradiance above this (W/m²) is an energy sum, not an irradiance.
energy_sum_w_m2 <- 1500

# One warning per quantity whose values look like a unit mistake and whose
# column was not judged as a whole (see warn_columns()): most of its values
# get the likely unit, a few are named as values to check (by their row,
# where the rows are a table's).
warn_units <- function(units, columns, obs, call, noun) {
  for (rule in implausible_rules[c("implausible_air_temperature", "implausible_dew_point",
                                   "implausible_pressure")]) {
    quantity <- rule$quantity
    u <- units[[quantity]]
    if (is.null(u) || !is.null(columns[[quantity]])) next
    kind <- rule$kind
    given <- given_unit(obs, quantity, kind)
    if (!most_values(u)) {
      where <- if (noun == "row" && !is.na(u$row)) {
        sprintf("%s %s: %s %s", if (u$count == 1) "row" else "first in row",
                format_count(u$row), format_values(u$example), unit_label(given, kind))
      } else {
        sprintf("e.g. %s %s", format_values(u$example), unit_label(given, kind))
      }
      fix <- if (u$count == 1) "check it" else "check them"
      warn(sprintf("`%s` has %s %s (%s): %s.", obs$names[[quantity]],
                   count_of(u$count, "value"), rule$what, where, fix),
           call, "tarnu_warning_units", input = obs$names[[quantity]], unit = NA_character_,
           fix = fix)
      next
    }
    guess <- guess_unit(u$median, given, kind, rule$range, rule$typical)
    fix <- if (is.na(guess)) NA_character_ else obs$fix(quantity, guess)
    warn(sprintf("`%s` has %s %s (e.g. %s %s): %s",
                 obs$names[[quantity]], count_of(u$count, "value"), rule$what,
                 format(u$example), unit_label(given, kind),
                 end_sentence(unit_advice(guess, unit_label(guess, kind), fix))),
         call, "tarnu_warning_units", input = obs$names[[quantity]], unit = guess,
         fix = fix)
  }
  if (is.null(columns$humidity) && !is.null(units$relative_humidity) &&
      units$relative_humidity$largest > -Inf && units$relative_humidity$largest <= 1) {
    fix <- obs$fix("humidity", "1")
    warn(sprintf("`%s` is never above 1: it looks like a fraction; %s.",
                 obs$names[["humidity"]], fix),
         call, "tarnu_warning_units", input = obs$names[["humidity"]], unit = "1", fix = fix)
  }
  if (units$solar$largest > energy_sum_w_m2) {
    fix <- obs$fix("solar", "J/m2")
    warn(sprintf(paste0("`%s` has values above 1500 W/m\u00b2 (up to %s): it must ",
                        "be an irradiance in W/m\u00b2; was an energy sum given? %s."),
                 obs$names[["solar"]], format(units$solar$largest), fix),
         call, "tarnu_warning_units", input = obs$names[["solar"]], unit = "J/m2", fix = fix)
  }
}

# One warning for the humidities set to 100 percent, counted in `noun`s.
warn_saturated <- function(saturated, obs, call, noun = "row") {
  if (saturated[["count"]] == 0) return(invisible())
  top <- format(saturated[["top"]], digits = 4)
  name <- obs$names[["humidity"]]
  count <- count_of(saturated[["count"]], noun)
  text <- switch(obs$given$humidity,
    dew_point = sprintf(paste0("`%s` is above `%s` in %s (relative humidity up to %s ",
                               "percent): set to saturation (100 percent)."),
                        name, obs$names[["air_temperature"]], count, top),
    specific_humidity = sprintf(paste0("The relative humidity made from `%s` (with `%s` ",
                                       "and the pressure) is above 100 percent in %s (up ",
                                       "to %s): set to 100 percent."),
                                name, obs$names[["air_temperature"]], count, top),
    sprintf("`%s` is above 100 percent in %s (up to %s): set to 100 percent.",
            name, count, top))
  warn(paste(text, sprintf("Above %d percent the %s fails.", humidity_tolerance_percent, noun)),
       call, "tarnu_warning_humidity", input = name)
}

# One warning for the irradiances below 0 set to 0.
warn_zeroed <- function(zeroed, obs, call, noun) {
  if (zeroed[["count"]] == 0) return(invisible())
  name <- obs$names[["solar"]]
  warn(sprintf(paste0("`%s` is below 0 in %s (down to %s W/m\u00b2), as the ",
                      "night offsets of pyranometers are: taken as 0. Below %s ",
                      "W/m\u00b2 the %s fails."),
               name, count_of(zeroed[["count"]], noun), format(zeroed[["lowest"]]),
               format(solar_tolerance_w_m2), noun),
       call, "tarnu_warning_solar", input = name)
}

# One warning about failed rows, with the most common causes.
warn_failed <- function(notes, obs, n, call, noun, hint, top = 3L) {
  counts <- notes$causes
  counts[causes$status == 0L] <- 0
  if (sum(counts) == 0) return(invisible())
  texts <- cause_messages(obs)
  for (name in names(implausible_rules)) {
    k <- cause_of[[name]]
    rule <- implausible_rules[[name]]
    example <- notes$examples[[name]]
    texts[k] <- sprintf("implausible input: %s %s%s", obs$names[[rule$quantity]], rule$what,
                        if (is.null(example)) "" else sprintf(" (e.g. %s %s)", format(example),
                          unit_label(given_unit(obs, rule$quantity, rule$kind), rule$kind)))
  }
  order <- order(-counts)
  shown <- utils::head(order[counts[order] > 0], top)
  text <- paste0(texts[shown], " (", format_count(counts[shown]), ")", collapse = ", ")
  others <- sum(counts > 0) - length(shown)
  if (others > 0) text <- paste0(text, " and ", count_of(others, "other cause"))
  warn(sprintf("%s of %s could not be computed: %s; %s.", format_count(sum(counts)),
               count_of_text(n, noun), text, hint),
       call, "tarnu_warning_failed_rows")
}

# One warning when the irradiance of a site peaks whole hours away from
# solar noon (see peak_offset_hours()), or when rows show irradiance while
# the sun is below the horizon: the times are likely in another time zone
# than they say.
warn_time_zone <- function(peaks, counts, obs, call, noun) {
  night <- counts[[cause_of[["implausible_solar_night"]]]]
  offsets <- if (is.null(peaks)) numeric() else round(peak_offset_hours(peaks)$offset_hours)
  off <- which(!is.na(offsets) & offsets != 0)
  if (length(off) == 0 && night == 0) return(invisible())
  hours <- NA_real_
  if (length(off) > 0) {
    k <- off[which.max(abs(offsets[off]))]
    hours <- offsets[k]
    text <- sprintf("irradiance peaks about %s %s solar noon",
                    count_of(abs(hours), "hour"), if (hours > 0) "after" else "before")
    if (nrow(peaks) > 1) {
      text <- sprintf(paste0("%s in %s of %s boxes of one degree (e.g. latitude %s to %s, ",
                             "longitude %s to %s)"),
                      text, format_count(length(off)), format_count(nrow(peaks)),
                      format(peaks$latitude[k]), format(peaks$latitude[k] + 1),
                      format(peaks$longitude[k]), format(peaks$longitude[k] + 1))
    }
    if (night > 0) {
      text <- sprintf("%s, and irradiance while the sun is below the horizon in %s",
                      text, count_of_text(night, noun))
    }
  } else {
    text <- sprintf("irradiance while the sun is below the horizon in %s",
                    count_of_text(night, noun))
  }
  warn(sprintf("%s: are the times in the right time zone (`%s`)?", text,
               obs$names[["gmt_offset_hours"]]),
       call, "tarnu_warning_time_zone", input = obs$names[["gmt_offset_hours"]], offset_hours = hours)
}
