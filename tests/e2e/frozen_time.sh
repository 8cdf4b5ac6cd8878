#!/usr/bin/env bash
# The time of day is read from the wall clock at each reading, through the C library: a tool that
# holds the wall clock still for the process holds the time of day still, and the same frozen
# moment gives the same figures in every run.
set -euo pipefail
bin="$1"
shim="$(dirname "$bin")/libnightlights_freeze_time.so"
[ -f "$shim" ] || { echo "no time shim at $shim"; exit 77; }
# A sanitizer's runtime must come first in the preload list; such builds skip.
source "$(dirname "$(realpath "$0")")/lib/checks.sh"
if sanitizer_build "$bin"; then echo "sanitizer build"; exit 77; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ScatterCircles ends at the key test of its first pass: one circle, from the pass's one reseed.
printf 'x' >"$tmp/key"
shot() {  # frozen time, file
  TZ=UTC LD_PRELOAD="$shim" NIGHTLIGHTS_FROZEN_TIME="$1" \
    "$bin" --display=none --effect=2 --screenshot="$2" <"$tmp/key" >/dev/null
}
noon=1798113600      # 2026-12-24 12:00:00 UTC
shot $noon "$tmp/a.png"
shot $noon "$tmp/b.png"
shot $((noon + 3600)) "$tmp/c.png"
fail=0
cmp -s "$tmp/a.png" "$tmp/b.png" || { echo "the same frozen moment drew different circles"; fail=1; }
cmp -s "$tmp/a.png" "$tmp/c.png" && { echo "an hour later drew the same circle"; fail=1; }
exit $fail
