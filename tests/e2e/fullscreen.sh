#!/usr/bin/env bash
# --fullscreen opens the ordinary window full screen from the start: under a window manager (the
# least kind, from the test helper) it covers the screen at once; without the option it does not.
set -uo pipefail
bin="$1"
host="$(dirname "$bin")/nightlights_xsaverhost"
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
[ -x "$host" ] || { echo "no $host (Xlib missing at build time)"; exit 77; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  exec 9>&- 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$tmp/display")"
unset WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
here=$(dirname "$(realpath "$0")")
export TSAN_OPTIONS="${TSAN_OPTIONS:-} suppressions=$here/window-tsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:-} suppressions=$here/window-lsan.supp"
if ldd "$bin" | grep -q libasan; then
  export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
fi

mkfifo "$tmp/hold"
"$host" wm <"$tmp/hold" >"$tmp/wm" &
pids+=($!)
exec 9>"$tmp/hold"
for _ in $(seq 100); do [ -s "$tmp/wm" ] && break; sleep 0.05; done
[ "$(cat "$tmp/wm")" = ready ] || { echo "the window manager did not start"; exit 1; }

fail=0
# run EXPECTED_SIZE OPTIONS...: the window's size once an effect shows in it, then SIGTERM. (The
# menu would be black here: with standard output redirected, its texts go there.)
run() {
  local expected=$1
  shift
  "$bin" --display=window "$@" </dev/null >"$tmp/out" 2>"$tmp/err" 9>&- &
  local pid=$! win="" size=""
  for _ in $(seq 100); do
    win=$("$host" find "Quorbel Nightlights 5.0") && size=$("$host" size "$win") &&
      [ "$size" = "$expected" ] && "$host" lit "$win" | grep -qv '^0$' && break
    sleep 0.05
  done
  if [ "$size" != "$expected" ]; then
    echo "FAIL: with '$*' the window is '$size', not $expected"; fail=1
  fi
  kill -TERM "$pid"
  wait "$pid"
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "FAIL: with '$*' exit code $rc: $(cat "$tmp/err")"; fail=1; fi
}

run "1024 768" --fullscreen --effect=2
run "1024 768" --effect=1 --fullscreen
run "640 480" --effect=2
exit $fail
