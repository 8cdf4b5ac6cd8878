#!/usr/bin/env bash
# By hand: the Wayland presenter against the X shared-memory presenter and SDL's GL path, in one
# run, each effect in a full-screen picture of SIZE (default 1280x960) for SECONDS (default 10):
#   wayland  our wl_shm presenter under a headless sway (pixman, no GPU, as nobody when root)
#   x-shm    the X presenter in a window of our own under Xvfb
#   sdl-gl   SDL's Wayland driver with GL forced (SDL_RENDER_DRIVER=opengl, llvmpipe) under the
#            same sway
# Per effect and way: the program's CPU and the display server's (sway or Xvfb), in ms of CPU a
# second (from /proc/PID/task/*/schedstat), the program's resident memory and threads at the
# end. The three run in turn for each effect, so that each meets the machine's load of the
# moment.
#   bench/wayland_load.sh [BUILD_DIR] [SECONDS] [SIZE] [EFFECTS]
set -eu
build=${1:-build}
seconds=${2:-10}
size=${3:-1280x960}
effects=${4:-1 2 3 4}
program=$(realpath "$build/nightlights")
w=${size%x*}
h=${size#*x}
tmp=$(mktemp -d)
chmod 755 "$tmp"
servers=()
trap 'for p in "${servers[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$tmp"' EXIT
unset DISPLAY WAYLAND_DISPLAY SDL_RENDER_DRIVER SDL_VIDEODRIVER XSCREENSAVER_WINDOW
export SDL_AUDIODRIVER=dummy

# cpu_ns PID: the CPU time of all its threads so far, in ns.
cpu_ns() {
  local sum=0 t
  for t in /proc/"$1"/task/*/schedstat; do
    read -r ns _ <"$t" 2>/dev/null || continue
    sum=$((sum + ns))
  done
  echo "$sum"
}

# A headless sway of that size.
mkdir -m 700 "$tmp/run"
user=nobody
[ "$(id -u)" -eq 0 ] && chown nobody:"$(id -gn nobody)" "$tmp/run"
printf 'xwayland disable\ndefault_border none\noutput HEADLESS-1 mode %s position 0 0\n' "$size" \
  >"$tmp/sway.config"
chmod 644 "$tmp/sway.config"
as=()
[ "$(id -u)" -eq 0 ] && as=(setpriv --reuid="$user" --regid="$(id -gn nobody)" --clear-groups)
env -i PATH="$PATH" HOME="$tmp" XDG_RUNTIME_DIR="$tmp/run" WLR_BACKENDS=headless \
  WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
  "${as[@]}" sway -c "$tmp/sway.config" >"$tmp/sway.log" 2>&1 &
sway=$!
servers+=("$sway")
for _ in $(seq 200); do [ -S "$tmp/run/wayland-1" ] && break; sleep 0.05; done
[ -S "$tmp/run/wayland-1" ] || { echo "sway did not start"; cat "$tmp/sway.log"; exit 1; }

# An Xvfb of that size.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
xvfb=$!
servers+=("$xvfb")
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
x_display=":$(head -n1 "$tmp/display")"

# measure WAY SERVER_PID EFFECT ENV...: one row.
measure() {
  local way=$1 server=$2 effect=$3
  shift 3
  env "$@" "$program" --effect="$effect" --fullscreen </dev/null >/dev/null 2>"$tmp/err" &
  local pid=$!
  sleep 2  # the start and the first frames are not the steady state
  local p0 s0 p1 s1 rss threads
  p0=$(cpu_ns "$pid")
  s0=$(cpu_ns "$server")
  local v0
  v0=$(awk '/^voluntary_ctxt_switches/ {print $2}' /proc/"$pid"/task/"$pid"/status 2>/dev/null || echo 0)
  sleep "$seconds"
  p1=$(cpu_ns "$pid")
  s1=$(cpu_ns "$server")
  local v1
  v1=$(awk '/^voluntary_ctxt_switches/ {print $2}' /proc/"$pid"/task/"$pid"/status 2>/dev/null || echo 0)
  rss=$(awk '/^VmRSS/ {print int($2 / 1024)}' /proc/"$pid"/status 2>/dev/null || echo "?")
  threads=$(awk '/^Threads/ {print $2}' /proc/"$pid"/status 2>/dev/null || echo "?")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  printf '| %s | %s | %.1f | %.1f | %s | %s MiB | %s |\n' "$effect" "$way" \
    "$(echo "($p1 - $p0) / 1000000 / $seconds" | bc -l)" \
    "$(echo "($s1 - $s0) / 1000000 / $seconds" | bc -l)" $(((v1 - v0) / seconds)) "$rss" "$threads"
  [ -s "$tmp/err" ] && sed 's/^/  /' "$tmp/err" | head -n 3 >&2
  return 0
}

echo "$size, $seconds s each; CPU in ms a second (10 = 1% of a core)"
echo
echo "| effect | way | program CPU | server CPU | main thread's wake-ups/s | resident | threads |"
echo "|---|---|---|---|---|---|---|"
for effect in $effects; do
  measure wayland "$sway" "$effect" XDG_RUNTIME_DIR="$tmp/run" WAYLAND_DISPLAY=wayland-1
  measure x-shm "$xvfb" "$effect" DISPLAY="$x_display"
  measure sdl-gl "$sway" "$effect" XDG_RUNTIME_DIR="$tmp/run" WAYLAND_DISPLAY=wayland-1 \
    SDL_VIDEODRIVER=wayland SDL_RENDER_DRIVER=opengl
done
