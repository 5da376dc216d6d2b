# The numbers of the heat-stress guidance, each table once, with where it
# comes from. Everything else (the lists of accepted names in messages, the
# help pages' tables, the work/rest advice) is derived from these.

# Representative whole-body metabolic rates (W, time-weighted over the
# hour) of named workloads, as used with the NIOSH limits and the ACGIH
# values (NIOSH criteria document, 2016).
workload_rates <- c(rest = 115, light = 180, moderate = 300, heavy = 415,
                    "very heavy" = 520)

# The range of metabolic rates (W) for which ISO 7243:2017 states the
# limit equations; rates outside it give a warning.
rate_range <- c(115, 520)

# The NIOSH limits (°C-WBGT) as a - b * log10(M), M in W: the recommended
# exposure limit for acclimatised workers and the recommended alert limit
# for workers not acclimatised (NIOSH criteria document, 2016, section
# 8.1; ISO 7243:2017 gives the same equations for its reference values).
limit_equations <- list(
  acclimatized = c(a = 56.7, b = 11.5),
  unacclimatized = c(a = 59.9, b = 14.1)
)

# Clothing adjustment values (°C-WBGT) added to the WBGT (ACGIH TLV for
# heat stress and strain; NIOSH criteria document, 2016, table 8-1).
clothing_adjustments <- c(
  "work clothes" = 0, "cloth coveralls" = 0, "sms coveralls" = 0.5,
  "polyolefin coveralls" = 1, "double-layer woven" = 3,
  "vapour-barrier coveralls" = 11
)

# The usual work/rest schedules, from the most work: their name and the
# share of the hour they work.
schedules <- data.frame(
  schedule = c("continuous", "45/15", "30/30", "15/45", "none"),
  work_share = c(1, 0.75, 0.5, 0.25, 0),
  stringsAsFactors = FALSE
)

# US Army TB MED 507 (2003), work/rest and water replacement for
# acclimatised soldiers in battle-dress uniform: per heat category (1 to
# 5) and work intensity, the minutes of work per hour (60 for no limit)
# and the water in US quarts per hour.
military_table <- data.frame(
  category = rep(1:5, times = 3),
  workload = rep(c("easy", "moderate", "hard"), each = 5),
  work_minutes = c(60, 60, 60, 60, 50,
                   60, 50, 40, 30, 20,
                   40, 30, 30, 20, 10),
  water_qt = c(0.5, 0.5, 0.75, 0.75, 1,
               0.75, 0.75, 0.75, 0.75, 1,
               0.75, 1, 1, 1, 1),
  stringsAsFactors = FALSE
)

# The table's ceilings on water intake (US quarts).
military_water_ceiling <- c(hour = 1.5, day = 12)

# Adjustments (°F-WBGT) made to the WBGT before the military table is read,
# per clothing and work intensity (TB MED 507).
military_clothing <- list(
  "battle dress uniform" = c(easy = 0, moderate = 0, hard = 0),
  "body armour" = c(easy = 5, moderate = 5, hard = 5),
  "mopp 4" = c(easy = 10, moderate = 20, hard = 20)
)

# Litres in a US liquid quart.
litres_per_quart <- 0.946352946
