#!/usr/bin/env bash
# --fullscreen opens the ordinary window full screen from the start: under a window manager (the
# least kind, from the test helper) it covers the screen at once, and with none it covers it by
# itself; without the option it does not.
set -uo pipefail
bin="$1"
source "$(dirname "$(realpath "$0")")/lib/xvfb_host.sh"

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
      [ "$size" = "$expected" ] && "$host" lit "$win" | grep -v '^0$' >/dev/null && break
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

# With no window manager to honour the request, the window covers the whole screen by itself,
# from its top left corner.
exec 9>&-
wait "${pids[-1]}" 2>/dev/null
unset 'pids[-1]'
run "1024 768" --fullscreen --effect=2
"$bin" --display=window --fullscreen --effect=2 </dev/null >/dev/null 2>&1 &
pid=$!
place=""
for _ in $(seq 100); do
  win=$("$host" find "Quorbel Nightlights 5.0") &&
    place=$(xdotool getwindowgeometry "$win" 2>/dev/null | awk '/Position:/ {print $2}') &&
    [ -n "$place" ] && break
  sleep 0.05
done
if [ "$place" != "0,0" ]; then echo "FAIL: full screen with no window manager at '$place'"; fail=1; fi
kill -TERM "$pid"
wait "$pid"
exit $fail
