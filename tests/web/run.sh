#!/usr/bin/env bash
# The page's tests in a real browser (page_test.mjs, or the script named third), against the web
# build's folder of static files. Skips only where there is no browser to run them in.
#   tests/web/run.sh NATIVE_BINARY WEB_BUILD_DIR [TEST_SCRIPT]
set -euo pipefail
bin="$1"
web="$2"
here="$(dirname "$(realpath "$0")")"
command -v chromium >/dev/null || { echo "no chromium (./build.sh test installs it)"; exit 77; }
command -v node >/dev/null || { echo "no node"; exit 77; }
# The page's pictures are compared with the native program's, made with a time shim preloaded;
# a sanitizer's runtime must come first in the preload list, so such builds skip that script.
source "$here/../e2e/lib/checks.sh"
if [ "${3:-page_test.mjs}" = page_test.mjs ] && sanitizer_build "$bin"; then
  echo "sanitizer build: the native pictures need the time shim"
  exit 77
fi
# The page is built here when it has not been yet (./build.sh web and ./build.sh test build it).
if [ ! -f "$web/site/nightlights.wasm" ]; then
  command -v em++ >/dev/null || { echo "no emscripten to build the page (./build.sh web)"; exit 77; }
  (cd "$here/../.." && cmake --preset web >/dev/null && cmake --build --preset web >/dev/null)
fi
# puppeteer-core from npm, at the version of the lock file, in the build folder.
modules="$web/browser-tests"
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" ||
  [ ! -d "$modules/node_modules/puppeteer-core" ]; then
  mkdir -p "$modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error)
fi
exec node "$here/${3:-page_test.mjs}" "$bin" "$web/site" "$modules"
