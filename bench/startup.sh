#!/usr/bin/env bash
# By hand: how fast the program starts, against an earlier build and the xscreensaver hack
# attraction, side by side in rounds that take turns (so that all meet the same load):
#   bench/startup.sh [BUILD_DIR] [ROUNDS] [BEFORE_BINARY]
# Each round, for this build and BEFORE_BINARY (when given): --version to its exit and
# --display=none with Esc from a pipe to its exit (medians of 20 runs), --display=terminal on a
# pseudo-terminal of 80x25 to the menu's title (10 runs), and in one Xvfb of 1280x960 the first
# pixel of --root (the menu in the root window, as a daemon's hack draws: our own pixels, no GPU)
# and of a window of our own (--display=window), 3 runs each (nightlights_hack_load); for
# attraction, its start to its exit once connected to the X server (it is given an option it
# does not know) and its first pixel in the root window. Then, once, the libraries each run maps
# and the dynamic loader's part of --version (LD_DEBUG=statistics).
set -eu
build=${1:-build}
rounds=${2:-3}
before=${3:-}
startup="$build/bench/nightlights_startup"
load="$build/nightlights_hack_load"
attraction=/usr/libexec/xscreensaver/attraction
[ -x "$attraction" ] || { echo "attraction is not installed (xscreensaver-data)"; exit 1; }
programs=("$(realpath "$build/nightlights")")
[ -n "$before" ] && programs=("$(realpath "$before")" "${programs[@]}")
tmp=$(mktemp)
xvfb=""
trap '[ -n "$xvfb" ] && kill $xvfb; rm -f "$tmp" "$tmp".*' EXIT
unset WAYLAND_DISPLAY SDL_RENDER_DRIVER XSCREENSAVER_WINDOW
export SDL_AUDIODRIVER=dummy
Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp -noreset 3>"$tmp" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$tmp")"

# The median first pixel of three runs of a command, in ms.
first_pixel() {
  for _ in 1 2 3; do "$load" 0.2 "$xvfb" "$@" | sed -E 's/.*first pixel +([0-9.]+) ms.*/\1/'; done |
    sort -n | sed -n 2p
}
median() { sed -E 's/^median +([0-9.]+) ms.*/\1/'; }

for round in $(seq "$rounds"); do
  for program in "${programs[@]}"; do
    name=$([ "$program" = "${programs[-1]}" ] && echo now || echo before)
    version=$("$startup" exit 20 "" "$program" --version | median)
    headless=$("$startup" exit 20 '\e' "$program" --display=none | median)
    terminal=$("$startup" pty 10 "Main Menu" "$program" --display=terminal | median)
    root=$(first_pixel "$program" --root)
    window=$(first_pixel "$program" --display=window)
    printf 'round %d  %-10s --version %6s ms  headless %6s ms  terminal %6s ms  first pixel: --root %5s ms, window %5s ms\n' \
      "$round" "$name" "$version" "$headless" "$terminal" "$root" "$window"
  done
  start=$("$startup" exit 20 "" "$attraction" -root -no-such-option | median)
  root=$(first_pixel "$attraction" -root)
  printf 'round %d  %-10s start with an X connection %6s ms  first pixel: -root %5s ms\n' \
    "$round" attraction "$start" "$root"
done

for program in "${programs[@]}"; do
  echo "== $program"
  for run in "--version" "--display=none" "--root" "--display=window"; do
    rm -f "$tmp".*
    printf '\033' | timeout 20 env LD_DEBUG=files LD_DEBUG_OUTPUT="$tmp" "$program" $run \
      >/dev/null 2>&1 || true
    count=$(grep -ohE 'file=[^ ]+ +\[0\]; +generating link map' "$tmp".* | sort -u | wc -l)
    echo "$run: $count shared objects loaded"
  done
  LD_DEBUG=statistics "$program" --version 2>&1 >/dev/null |
    grep -E 'total startup time|time needed to load|time needed for relocation' | sed 's/^ *[0-9]*: *//'
done
rm -f "$tmp".*
LD_DEBUG=statistics "$attraction" -root -no-such-option 2>&1 >/dev/null |
  grep -E 'total startup time' | sed 's/^ *[0-9]*: */attraction: /'
