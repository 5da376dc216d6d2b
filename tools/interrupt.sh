#!/bin/sh
# Shows that a long call gives way to a real user interrupt: an Rscript
# process computes a table of 10^7 rows (about a minute of work); one second
# into the call it receives SIGINT, as from Ctrl-C. The script reports how
# long the process took to notice, and that R then ran another call normally.
set -u
cd "$(dirname "$0")/.."
tools/deps.sh || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools/install.sh "$work/lib" || exit 1

cat >"$work/long.R" <<'END'
calc <- function(cols) .Call(tarnu:::tarnu_calculate, cols)
row <- list(2024, 7, 15, 12, 0, 0, 60, 0, 40, -75, 800, 1013, 30, 50, 3, 10, 0)
big <- lapply(row, rep, 1e7)
flag <- commandArgs(TRUE)[1]
outcome <- tryCatch({
  file.create(flag)  # the call starts now
  calc(big)
  "finished"
}, interrupt = function(e) {
  cat(sprintf("%.6f\n", as.numeric(Sys.time())), file = paste0(flag, ".stopped"))
  "interrupted"
})
cat("outcome:", outcome, "\n")
after <- calc(row)
cat("next call:", after$status, after$status_message, after$wbgt_c, "\n")
cat(sprintf("rows of the long call: %d\n", length(big[[1]])))
END

R_LIBS="$work/lib" Rscript "$work/long.R" "$work/started" >"$work/out" 2>&1 &
pid=$!
while [ ! -f "$work/started" ]; do
  kill -0 "$pid" 2>/dev/null || { cat "$work/out"; exit 1; }
  sleep 0.05
done
sleep 1
sent=$(date +%s.%N)
kill -INT "$pid"
wait "$pid"
done_at=$(date +%s.%N)
cat "$work/out"
if [ ! -f "$work/started.stopped" ] || ! grep -q "outcome: interrupted" "$work/out"; then
  echo "interrupt: the call was not interrupted" >&2
  exit 1
fi
awk -v sent="$sent" -v done_at="$done_at" -v stop="$(cat "$work/started.stopped")" 'BEGIN {
  printf "SIGINT to interrupt condition in R: %.3f s; to the end of the process: %.3f s\n",
    stop - sent, done_at - sent }'
