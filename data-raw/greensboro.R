# Builds data/greensboro.rda from the TMY3 file of Greensboro, NC, as
# reformatted in greensboro_tmy3_hourly.csv (hour ending at time_lst, local
# standard time UTC-5), with the total cloud cover taken from the original
# file (original/tmy3/723170TYA.CSV), row for row. Run from the package root:
#   Rscript data-raw/greensboro.R [directory of the csv, default ../shared/data]
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args) > 0) args[[1]] else "../shared/data"
raw <- utils::read.csv(file.path(dir, "greensboro_tmy3_hourly.csv"),
                       stringsAsFactors = FALSE)
stopifnot(all(grepl("-05:00$", raw$time_lst)))
# the original: a line of station data, a line of headers, then the hours
tmy3 <- utils::read.csv(file.path(dir, "original", "tmy3", "723170TYA.CSV"),
                        skip = 1, check.names = FALSE, stringsAsFactors = FALSE)
stopifnot(nrow(tmy3) == nrow(raw),
          # the same hours in the same order ("24:00" is 00:00 of the next day)
          identical(tmy3[["GHI (W/m^2)"]], raw$ghi_W_m2),
          identical(tmy3[["Dry-bulb (C)"]], raw$air_temp_C))
greensboro <- data.frame(
  # "Etc/GMT+5" is UTC-5 all year (POSIX zone names invert the sign)
  time = as.POSIXct(sub("-05:00$", "", raw$time_lst), format = "%Y-%m-%dT%H:%M",
                    tz = "Etc/GMT+5"),
  ghi_w_m2 = raw$ghi_W_m2,
  dni_w_m2 = raw$dni_W_m2,
  dhi_w_m2 = raw$dhi_W_m2,
  air_temperature_c = raw$air_temp_C,
  dew_point_c = raw$dew_point_C,
  relative_humidity_percent = raw$rel_humidity_pct,
  pressure_hpa = raw$pressure_hPa,
  wind_speed_m_s = raw$wind_speed_m_s,
  wind_direction_deg = raw$wind_dir_deg,
  total_cloud_cover_tenths = tmy3[["TotCld (tenths)"]]
)
stopifnot(!anyNA(greensboro$time), nrow(greensboro) == 8760,
          all(greensboro$total_cloud_cover_tenths %in% 0:10))
save(greensboro, file = "data/greensboro.rda", compress = "xz")
