# The cost of the R layer: wbgt() on 10^6 Greensboro rows (the typical year
# repeated) against the batch routine alone on the 17 columns wbgt() hands
# it, built beforehand. The two alternate BENCH_ROUNDS times (default 7) in
# one process, with the sequential plan and the default chunk size; the
# figure to quote is the median of the rounds' ratios. Run from the package
# root with the package installed in R_LIBS (any version of it: the script
# uses only wbgt() and the routine):
#   R_LIBS=$PWD/build/lib Rscript bench/bench-overhead.R
suppressPackageStartupMessages(library(tarnu))
rounds <- as.integer(Sys.getenv("BENCH_ROUNDS", "7"))
n <- as.numeric(Sys.getenv("BENCH_ROWS", "1e6"))

g <- greensboro
i <- rep_len(seq_len(nrow(g)), n)
args <- list(time = g$time[i], latitude = 36.1, longitude = -79.95,
             solar = pmax(g$ghi_w_m2[i], 0),
             air_temperature = g$air_temperature_c[i],
             relative_humidity = as.double(g$relative_humidity_percent[i]),
             wind_speed = g$wind_speed_m_s[i], pressure = as.double(g$pressure_hpa[i]),
             wind_height = 10, averaging_minutes = 60)
# BENCH_HUMIDITY=dew gives the humidity as the dew point, which wbgt()
# converts; the routine gets the relative humidity it computes.
dew <- Sys.getenv("BENCH_HUMIDITY", "relative") == "dew"
rh <- args$relative_humidity
if (dew) {
  args$relative_humidity <- NULL
  args$dew_point <- g$dew_point_c[i]
  esat <- function(t) saturation_vapor_pressure(t)
  rh <- pmin(100 * esat(args$dew_point) / esat(args$air_temperature), 100)
}
utc <- as.POSIXlt(args$time, tz = "UTC")
columns <- lapply(list(
  utc$year + 1900, utc$mon + 1, utc$mday, utc$hour, utc$min, 0, 60, 0,
  36.1, -79.95, args$solar, args$pressure, args$air_temperature,
  rh, args$wind_speed, 10, 0), function(x) rep_len(as.double(x), n))
rm(utc)
calculate <- get("tarnu_calculate", envir = asNamespace("tarnu"))

# wbgt() gives the routine's results on every row of this year
check <- do.call(wbgt, lapply(args, function(x) if (length(x) == n) x[1:8760] else x))
bare <- .Call(calculate, lapply(columns, `[`, 1:8760))
stopifnot(identical(check$wbgt_c, bare$wbgt_c), identical(check$status, bare$status))

times <- matrix(NA_real_, rounds, 2, dimnames = list(NULL, c("native", "wbgt")))
for (k in seq_len(rounds)) {
  gc()
  times[k, "native"] <- system.time(.Call(calculate, columns))[["elapsed"]]
  gc()
  times[k, "wbgt"] <- system.time(do.call(wbgt, args))[["elapsed"]]
  cat(sprintf("round %d: native %.2f s, wbgt() %.2f s, ratio %.3f\n", k,
              times[k, "native"], times[k, "wbgt"], times[k, "wbgt"] / times[k, "native"]))
}
cat(sprintf("tarnu %s, %g rows, humidity as %s: median native %.2f s, wbgt() %.2f s; median ratio %.3f (range %.3f to %.3f)\n",
            utils::packageVersion("tarnu"), n, if (dew) "dew point" else "relative humidity",
            stats::median(times[, "native"]),
            stats::median(times[, "wbgt"]), stats::median(times[, "wbgt"] / times[, "native"]),
            min(times[, "wbgt"] / times[, "native"]), max(times[, "wbgt"] / times[, "native"])))
