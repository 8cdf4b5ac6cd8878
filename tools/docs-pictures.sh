#!/usr/bin/env bash
# The pictures of the README: the menu and the four effects, each the program's own --screenshot
# of a run that repeats exactly (tools/fixedclock.cpp: virtual time from a fixed wall-clock
# moment, input that ends at a fixed virtual moment), shown at 4:3 by tools/pngfit.cpp.
#
#   tools/docs-pictures.sh BUILD_DIR OUT_DIR     e.g. tools/docs-pictures.sh build docs
#
# The same runs give the same pictures on every machine, however busy; the test
# tests/e2e/docs_pictures.sh makes them again and compares them with those in docs/.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
for f in nightlights libfixedclock.so pngfit; do
  [ -e "$build/$f" ] || { echo "$0: no $build/$f: build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1 January 2026, 21:00:00 in UTC: the evening the effects are seeded from.
export TZ=UTC0 FIXEDCLOCK_WALL=1767301200
# A sanitized build makes the same pictures; its runtime may come after the preloaded library.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
run=(env "LD_PRELOAD=$build/libfixedclock.so" "$build/nightlights" --display=none)

# NAME END_MS OPTION...: the screen when the input ends END_MS milliseconds of virtual time in.
effect() {
  local name=$1 end_ms=$2
  shift 2
  FIXEDCLOCK_END_MS=$end_ms "${run[@]}" "$@" --screenshot="$work/$name.png" </dev/null >/dev/null
}

# The menu shows on the screen only when standard output is the console: a terminal of its own,
# from script(1). Its input ends at once, so the screen is the menu as first drawn.
FIXEDCLOCK_END_MS=0 SHELL=/bin/sh script -qec "$(printf '%q ' "${run[@]}" --screenshot="$work/menu.png")" \
  /dev/null </dev/null >/dev/null
# Each effect for a few seconds: long enough to fill the screen, short enough to see its figures.
effect gradient-discs 5000 --effect=1
effect scatter-circles 2000 --effect=2
effect ripple-rings 3000 --effect=3
effect spot-discs 2000 --effect=4

for name in menu gradient-discs scatter-circles ripple-rings spot-discs; do
  [ -s "$work/$name.png" ] || { echo "$0: the run for $name saved no screenshot" >&2; exit 1; }
  "$build/pngfit" scale "$work/$name.png" "$out/$name.png" 640 480
done
