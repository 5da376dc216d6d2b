#!/bin/sh
# The browser test: installs puppeteer-core (pinned in tests/browser's lock
# file), writes the fixtures with the installed package, starts the app on
# 127.0.0.1 and drives it with Debian's Chromium, headless. The app is
# stopped by its process id when the test ends, pass or fail. Screenshots go
# to build/browser/. Usage: tools/browser-test.sh [LIBRARY]; LIBRARY holds
# the installed package (default: R's own libraries).
set -u
cd "$(dirname "$0")/.."
[ $# -gt 0 ] && export R_LIBS="$1"
root=$(pwd)
out=$root/build/browser
mkdir -p "$out"
rm -f "$out"/*.png

(cd tests/browser && npm ci --no-audit --no-fund --ignore-scripts >"$out/npm.log" 2>&1) || {
  cat "$out/npm.log" >&2; exit 1
}
Rscript tests/browser/fixtures.R "$out/fixtures" || exit 1

port=$(Rscript -e 'cat(httpuv::randomPort(host = "127.0.0.1"))') || exit 1
Rscript -e "tarnu::run_app(port = $port, launch.browser = FALSE)" >"$out/app.log" 2>&1 &
app=$!
trap 'kill $app 2>/dev/null; wait $app 2>/dev/null' EXIT INT TERM

up=false
for i in $(seq 1 60); do
  if Rscript -e "con <- try(url('http://127.0.0.1:$port/'), TRUE); ok <- !inherits(try(readLines(con, 1, warn = FALSE), TRUE), 'try-error'); quit(status = !ok)" 2>/dev/null; then
    up=true; break
  fi
  kill -0 $app 2>/dev/null || break
  sleep 0.5
done
if ! $up; then
  echo "the app did not start:" >&2; cat "$out/app.log" >&2; exit 1
fi

APP_URL="http://127.0.0.1:$port" FIXTURES="$out/fixtures" SHOTS="$out" \
  CHROMIUM=/usr/bin/chromium node tests/browser/app.test.js
status=$?
[ $status -ne 0 ] && { echo "-- app log:" >&2; tail -n 30 "$out/app.log" >&2; }
exit $status
