#!/usr/bin/env bash
# By hand: the window's load against two stock xscreensaver hacks, each drawing into the root
# window of a virtual X display of its own size, in one run.
#   bench/window_load.sh [BUILD_DIR] [SECONDS] [SIZES] [HACKS]
# SIZES defaults to "640x480 1280x960 1600x1200"; HACKS to "attraction halo" (Debian's
# xscreensaver-data, in /usr/libexec/xscreensaver). The hack "floor" is nightlights_x_floor, the
# least a client at 60 frames a second costs here; "floor:N" also writes N lines of its picture
# a frame. Per size, one line per effect and hack: the
# first pixel, own CPU, X server CPU, resident memory and threads (see hack_load.cpp).
# EFFECTS narrows the effects run (default "1 2 3 4"; HACKS "none" runs no hack).
# NIGHTLIGHTS names another binary to run (say, an older build to compare with); BEFORE names
# one run after each effect of ours in the same display, so that the two meet the same load.
# With INPROCESS=1, also the frame times of the in-process benchmark (nightlights_window_load).
# MONITORS="WxH+X+Y ..." splits each screen into those RandR monitors (as xrandr --setmonitor
# does) and runs our effects as the standalone saver's full screen in a window of their own,
# which covers them all, instead of in the root window.
set -eu
build=${1:-build}
seconds=${2:-10}
sizes=${3:-640x480 1280x960 1600x1200}
hacks=${4:-attraction halo}
hack_dir=/usr/libexec/xscreensaver
load="$build/nightlights_hack_load"
program=$(realpath "${NIGHTLIGHTS:-$build/nightlights}")
tmp=$(mktemp)
xvfb=""
trap '[ -n "$xvfb" ] && kill $xvfb; rm -f "$tmp"' EXIT
unset WAYLAND_DISPLAY SDL_RENDER_DRIVER XSCREENSAVER_WINDOW
export SDL_AUDIODRIVER=dummy
for size in $sizes; do
  : >"$tmp"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$tmp" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$tmp" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$tmp")"
  where=(--root)
  if [ -n "${MONITORS:-}" ]; then
    # shellcheck disable=SC2086
    "$build/nightlights_xsaverhost" monitors $MONITORS >/dev/null
    where=(--fullscreen)
  fi
  echo "== $size, $seconds s each${MONITORS:+, monitors $MONITORS}"
  for effect in ${EFFECTS:-1 2 3 4}; do
    "$load" "$seconds" "$xvfb" "$program" "${where[@]}" --effect=$effect
    if [ -n "${BEFORE:-}" ]; then
      echo -n "before: "
      "$load" "$seconds" "$xvfb" "$(realpath "$BEFORE")" "${where[@]}" --effect=$effect
    fi
  done
  for hack in $hacks; do
    case $hack in
      floor | floor:*)
        lines=${hack#floor}
        "$load" "$seconds" "$xvfb" "$build/nightlights_x_floor" -root ${lines#:}
        continue
        ;;
    esac
    [ -x "$hack_dir/$hack" ] || { echo "$hack: not installed"; continue; }
    "$load" "$seconds" "$xvfb" "$hack_dir/$hack" -root
  done
  if [ "${INPROCESS:-0}" = 1 ]; then
    for effect in 1 2 3 4; do "$build/nightlights_window_load" "$effect" "$seconds"; done
  fi
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
