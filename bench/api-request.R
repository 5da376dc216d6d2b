# The CSV request of the API benchmarks (bench-api.R, bench-api-ab.R):
# `n` rows (set before sourcing this file) of the Greensboro year repeated,
# times with their offset; the query of its single values; the CPU seconds
# of a process from /proc; the request itself. Needs helper-api.R.
g <- greensboro
i <- rep_len(seq_len(nrow(g)), n)
time <- g$time[i] + (seq_len(n) - 1) %/% nrow(g) * 365 * 86400
csv <- paste0(
  "time,solar,air_temperature,dew_point,wind_speed,pressure\n",
  paste(format(time, "%Y-%m-%dT%H:%M:%S-05:00", tz = "Etc/GMT+5"), pmax(g$ghi_w_m2[i], 0),
        g$air_temperature_c[i], g$dew_point_c[i], g$wind_speed_m_s[i], g$pressure_hpa[i],
        sep = ",", collapse = "\n"), "\n")
query <- "/v1/wbgt?latitude=36.1&longitude=-79.95&wind_height=10&averaging_minutes=60"

# The CPU seconds (user and system) of the process `pid`, from /proc (NA
# where there is no /proc).
cpu_of <- function(pid) {
  stat <- tryCatch(readLines(sprintf("/proc/%d/stat", pid), warn = FALSE), error = function(e) "")
  fields <- strsplit(sub("^.*[)] ", "", stat), " ", fixed = TRUE)[[1]]
  ticks <- suppressWarnings(as.numeric(system2("getconf", "CLK_TCK", stdout = TRUE)))
  sum(as.numeric(fields[12:13])) / ticks
}

# The CSV request to `server`, its answer compressed (`encoding` "gzip")
# or not ("identity").
csv_request_to <- function(server, encoding = "identity") {
  h <- api_handle(body = csv, type = "text/csv", accept = "text/csv")
  curl::handle_setopt(h, accept_encoding = encoding)
  api_answer(curl::curl_fetch_memory(paste0(server$url, query), handle = h))
}
