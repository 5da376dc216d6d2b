# The instructions the R layer adds to the batch routine, counted by
# callgrind (repeatable on a busy machine, unlike seconds): one process
# reads the Greensboro rows and warms wbgt() up ("none"), then computes n
# rows with the routine alone ("native") or through wbgt() ("wbgt"). The
# difference of each run's total to the "none" run is what the call took;
# see README.md. Run from the package root with the package installed in
# the library given:
#   for what in none native wbgt; do
#     R_HOME=/usr/lib/R valgrind --tool=callgrind --callgrind-out-file=/tmp/cg.$what \
#       /usr/lib/R/bin/exec/R --no-echo --vanilla -f bench/overhead-instructions.R \
#       --args <library> $what 3e5 2>&1 | grep Collected
#   done
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages(library(tarnu))
what <- args[[2]]
n <- as.numeric(args[[3]])
g <- greensboro
i <- rep_len(seq_len(nrow(g)), n)
inputs <- list(time = g$time[i], latitude = 36.1, longitude = -79.95,
               solar = pmax(g$ghi_w_m2[i], 0), air_temperature = g$air_temperature_c[i],
               relative_humidity = as.double(g$relative_humidity_percent[i]),
               wind_speed = g$wind_speed_m_s[i], pressure = as.double(g$pressure_hpa[i]),
               wind_height = 10, averaging_minutes = 60)
utc <- as.POSIXlt(inputs$time, tz = "UTC")
columns <- lapply(list(
  utc$year + 1900, utc$mon + 1, utc$mday, utc$hour, utc$min, 0, 60, 0,
  36.1, -79.95, inputs$solar, inputs$pressure, inputs$air_temperature,
  inputs$relative_humidity, inputs$wind_speed, 10, 0), function(x) rep_len(as.double(x), n))
calculate <- get("tarnu_calculate", envir = asNamespace("tarnu"))
# every code path loaded before the counted call: one chunk, and several
few <- lapply(inputs, function(x) if (length(x) == n) x[1:2000] else x)
invisible(do.call(wbgt, few))
invisible(do.call(wbgt, c(few, chunk_size = 500)))
if (what == "native") invisible(.Call(calculate, columns))
if (what == "wbgt") invisible(do.call(wbgt, inputs))
