#!/usr/bin/env bash
# By hand: the window's load while each effect runs, under a virtual X display of its own.
#   bench/window_load.sh [BUILD_DIR] [SECONDS] [XVFB_SIZE]
# Prints, per effect and renderer: CPU of the whole process per wall second, frames per second,
# the time to draw and present a frame (p50, p99) and the delay from a key event to the return.
set -eu
build=${1:-build}
seconds=${2:-5}
size=${3:-1280x1024}
tmp=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$tmp" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb; rm -f "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$tmp" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$tmp")"
for renderer in ${RENDERERS:-auto opengl}; do
  for effect in 1 2 3 4; do
    env $([ "$renderer" = auto ] || echo "SDL_RENDER_DRIVER=$renderer") \
      "$build/nightlights_window_load" "$effect" "$seconds"
  done
done
