#!/bin/sh
# make scale: one call of tarnu_calculate on a table of SCALE_ROWS rows
# (default 10^7), with its time and its peak memory set against the size of
# its inputs (a double a column and row) and of its result (an int, a string pointer
# and 5 doubles a row); then two checks that the call allocates nothing per
# row: R's memory profiler (Rprofmem) and heaptrack's count of the malloc
# calls made under tarnu_calculate, each at two table sizes.
set -u
cd "$(dirname "$0")/.."
tools/deps.sh quality || exit 1
rows=${SCALE_ROWS:-1e7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools/install.sh "$work/lib" || exit 1

# The table: a few observations of every kind, repeated to n rows (mostly
# valid rows, with one row each that fails a solver, is missing a value and
# is invalid, so that every status and several messages occur).
cat >"$work/table.R" <<'END'
invisible(compiler::enableJIT(0))
calc <- function(cols) .Call(tarnu:::tarnu_calculate, cols)
make_table <- function(n) {
  base <- c(2024, 7, 15, 12, 0, 0, 60, 0, 40, -75, 800, 1013, 30, 50, 3, 10, 0)
  rows <- rbind(base,
                replace(base, c(4, 11, 13), c(3, 0, 18)),
                replace(base, c(9, 13, 14), c(-33.9, 24, 80)),
                replace(base, c(2, 3, 15, 16), c(1, 20, 0.5, 2)),
                replace(base, c(1, 2, 3, 8), c(2000, 0, 366, 1)),
                replace(base, 14, 0),
                replace(base, 13, NA),
                replace(base, 12, 0))
  lapply(seq_len(ncol(rows)), function(k) rep_len(unname(rows[, k]), n))
}
status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}
END

cat >"$work/scale.R" <<'END'
source(file.path(Sys.getenv("WORK"), "table.R"))
n <- as.numeric(commandArgs(TRUE)[1])
cols <- make_table(n)
invisible(gc())
before <- status_kb("VmRSS")
writeLines("5", "/proc/self/clear_refs")  # restart the peak (VmHWM) from here
t <- system.time(res <- calc(cols))[["elapsed"]]
peak <- status_kb("VmHWM")
stopifnot(length(res$status) == n, !anyNA(res$status_message))
mb <- function(b) sprintf("%.0f MB", b / 1e6)
cat(sprintf("rows: %.0f, one call: %.1f s (%.2f us a row)\n", n, t, t / n * 1e6))
print(table(status = res$status))
row_bytes <- 4 + 8 + 8 * (length(res) - 2)  # status, message, the doubles
cat(sprintf("inputs, %d x 8 bytes a row:         ", length(cols)), mb(length(cols) * 8 * n), "\n")
cat(sprintf("result, %d bytes a row:             ", row_bytes), mb(row_bytes * n), "\n")
cat("resident before the call:           ", mb(before), "\n")
cat("peak resident during the call:      ", mb(peak), "\n")
cat("growth of the peak over the inputs: ", mb(peak - before),
    sprintf("(%.2f x the result)\n", (peak - before) / (row_bytes * n)))
END

echo "== one call of $rows rows"
WORK="$work" R_LIBS="$work/lib" /usr/bin/time -v -o "$work/time" \
  Rscript "$work/scale.R" "$rows" || exit 1
sed -n 's/^\tMaximum resident set size (kbytes): \(.*\)/maximum resident set size of the whole R process: \1 kB/p' "$work/time"

cat >"$work/profmem.R" <<'END'
source(file.path(Sys.getenv("WORK"), "table.R"))
for (n in c(1e5, 1e6)) {
  cols <- make_table(n)
  invisible(calc(lapply(cols, `[`, 1:8)))  # every message into R's string cache
  f <- tempfile()
  Rprofmem(f, threshold = 0)
  res <- calc(cols)
  Rprofmem(NULL)
  p <- grep("Rprofmem", readLines(f), value = TRUE, invert = TRUE)  # the profiler's own
  cat(sprintf("Rprofmem, %.0f rows: %d allocations during the call (%s)\n", n,
              length(p), paste(unique(sub(" :.*", "", p)), collapse = ", ")))
}
END
echo "== allocations of the call, by R's memory profiler"
WORK="$work" R_LIBS="$work/lib" Rscript "$work/profmem.R" || exit 1

cat >"$work/heap.R" <<'END'
source(file.path(Sys.getenv("WORK"), "table.R"))
cols <- make_table(as.numeric(commandArgs(TRUE)[1]))
res <- calc(cols)
END
echo "== malloc calls under tarnu_calculate, by heaptrack"
for n in 1e4 1e6; do
  WORK="$work" R_HOME=$(R RHOME) R_LIBS="$work/lib" heaptrack -o "$work/heap-$n" \
    "$(R RHOME)/bin/exec/R" --vanilla --no-echo -f "$work/heap.R" --args "$n" >/dev/null 2>&1
  heaptrack_print -f "$work/heap-$n.zst" -n 100000 -s 100000 --print-peaks 0 \
    --print-temporary 0 --print-leaks 0 2>/dev/null >"$work/heap-$n.txt"
  # sum the call sites (sub-blocks "N calls with ...") whose stack holds tarnu_calculate
  awk -v n="$n" 'function flush() { if (site && hit) sum += c; site = 0; hit = 0 }
    /^[0-9]+ calls to allocation functions/ {flush(); next}
    /^ *[0-9]+ calls with/ {flush(); c = $1; site = 1; next}
    site && /tarnu_calculate/ {hit = 1}
    /^calls to allocation functions:/ {total = $5}
    END {flush()
         printf "heaptrack, %s rows: %d malloc calls under tarnu_calculate, %d in the whole process\n",
                n, sum, total}' "$work/heap-$n.txt"
done
