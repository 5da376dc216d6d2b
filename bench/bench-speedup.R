# Speed of tarnu_calculate against an earlier build of the package, in one R
# session: both shared libraries are loaded side by side and their registered
# routines called on the same 10^6 rows (the test fixture repeated, the
# greensboro year repeated, a hot-summer mix and a grid's cells hour by
# hour), with bench::mark checking that both give identical results
# (BENCH_TABLES=fixture,greensboro picks tables). Run from the repository
# root:
#   git worktree add --detach /tmp/old <commit> && (cd /tmp/old && tools/install.sh /tmp/oldlib)
#   tools/install.sh /tmp/newlib
#   Rscript bench/bench-speedup.R /tmp/oldlib /tmp/newlib [rows] [rounds]
args <- commandArgs(trailingOnly = TRUE)
old_lib <- args[[1]]
new_lib <- args[[2]]
rows <- if (length(args) > 2) as.numeric(args[[3]]) else 1e6
iterations <- if (length(args) > 3) as.integer(args[[4]]) else 5L

routine <- function(lib) {
  dll <- dyn.load(file.path(lib, "tarnu", "libs", "tarnu.so"), local = TRUE, now = TRUE)
  getNativeSymbolInfo("tarnu_calculate", dll)
}
old <- routine(old_lib)
new <- routine(new_lib)

fixture <- utils::read.csv("tests/testthat/fixtures/wbgt_fixture.csv")
columns <- names(fixture)[1:17]
repeat_to <- function(table, n) lapply(table, function(col) rep_len(as.double(col), n))

# Hot summer afternoons and evenings at mid-latitudes: 28-42 degC, humid to
# dry, calm to windy, sun high to setting.
set.seed(1)
m <- 5000
summer <- data.frame(year = 2024, month = sample(6:8, m, TRUE), day = sample(1:28, m, TRUE),
  hour = sample(10:20, m, TRUE), minute = 0, gmt_offset_hours = -5,
  averaging_minutes = 60, urban = sample(0:1, m, TRUE), latitude_deg_north = 33,
  longitude_deg_east = -84, solar_w_m2 = round(runif(m, 100, 1000)),
  pressure_hpa = round(runif(m, 990, 1020), 1), air_temperature_c = round(runif(m, 28, 42), 1),
  relative_humidity_percent = round(runif(m, 20, 90)), wind_speed_m_s = round(runif(m, 0, 6), 1),
  wind_height_m = 10, vertical_temperature_difference_c = 0)

# The greensboro year as wbgt() hands it to the routine, repeated.
source("bench/routine-tables.R")
greensboro <- greensboro_columns(tarnu::greensboro)

# A grid as wbgt_raster() hands it over: 2500 cells (50 x 50 at 0.25
# degrees) at each hour of a summer fortnight, the cells of an hour
# together, with the weather of the hot-summer mix.
cells <- expand.grid(lon = -90 + 0.25 * 0:49, lat = 30 + 0.25 * 0:49)
hours <- as.POSIXlt(as.POSIXct("2024-07-01", tz = "UTC") + 3600 * 0:335)
k <- rep(seq_along(hours), each = nrow(cells))
grid <- summer[rep_len(seq_len(m), length(k)), ]
grid[c("year", "month", "day", "hour")] <- list(hours$year[k] + 1900, hours$mon[k] + 1,
                                                hours$mday[k], hours$hour[k])
grid$gmt_offset_hours <- 0
grid$latitude_deg_north <- cells$lat
grid$longitude_deg_east <- cells$lon

tables <- list(fixture = repeat_to(fixture[columns], rows),
               greensboro = repeat_to(greensboro[columns], rows),
               summer = repeat_to(summer[columns], rows),
               grid = repeat_to(grid[columns], rows))
if (nzchar(Sys.getenv("BENCH_TABLES"))) {
  tables <- tables[strsplit(Sys.getenv("BENCH_TABLES"), ",")[[1]]]
}
# The machine is shared: the two builds are timed in alternation, one
# bench::mark of both per round, and the medians over the rounds compared.
for (name in names(tables)) {
  cols <- tables[[name]]
  invisible(.Call(old, lapply(cols, `[`, 1:1000)))  # message strings into R's cache
  small <- .Call(new, lapply(cols, `[`, 1:1000))
  result_bytes <- 4 + 8 + 8 * (length(small) - 2)  # status, message pointer, doubles
  rounds <- lapply(seq_len(iterations), function(i)
    bench::mark(old = .Call(old, cols), new = .Call(new, cols),
                iterations = 1, check = i == 1, filter_gc = FALSE))
  time <- sapply(rounds, function(r) as.numeric(r$median))  # 2 x rounds
  mem <- as.numeric(rounds[[1]]$mem_alloc)
  med <- apply(time, 1, stats::median)
  cat(sprintf(paste0("%s rows, %.0f: old %.3f s, new %.3f s (medians of %d rounds), ",
                     "speed-up %.2f (ratio of the medians; median of the rounds' ratios %.2f: %s); memory allocated old %.2f MiB, ",
                     "new %.2f MiB, result columns %.2f MiB\n"),
              name, rows, med[1], med[2], iterations, med[1] / med[2],
              stats::median(time[1, ] / time[2, ]),
              paste(sprintf("%.2f", time[1, ] / time[2, ]), collapse = " "),
              mem[1] / 2^20, mem[2] / 2^20, rows * result_bytes / 2^20))
}
