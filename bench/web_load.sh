#!/usr/bin/env bash
# By hand: the page's load in Debian's chromium, headless, against a minimal page that puts one
# image per frame, with the sizes of the wasm and its glue (see web_load.mjs and README.md).
#   bench/web_load.sh [WEB_BUILD_DIR] [SECONDS] [ROUNDS]
# WEB_BUILD_DIR defaults to build-web (./build.sh web); puppeteer-core comes from its
# browser-tests folder, installed as the page's tests install it.
set -euo pipefail
web=${1:-build-web}
here="$(dirname "$(realpath "$0")")"
lock="$here/../tests/web/package-lock.json"
modules="$web/browser-tests"
[ -f "$web/site/nightlights.wasm" ] || { echo "no page in $web/site (./build.sh web)" >&2; exit 1; }
if ! cmp -s "$lock" "$modules/package-lock.json" || [ ! -d "$modules/node_modules/puppeteer-core" ]; then
  mkdir -p "$modules"
  cp "$here/../tests/web/package.json" "$lock" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error)
fi
exec node "$here/web_load.mjs" "$web/site" "$modules" "${2:-10}" "${3:-3}"
