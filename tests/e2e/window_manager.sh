#!/usr/bin/env bash
# Under a real window manager (openbox), which moves a new window into place and full screen
# after it first shows:
# - the window destroyed by another client ends the program through its end, exit code 0, at
#   once (SDL would wait for ever to see it unmapped);
# - a standalone saver full screen takes the pointer's resting place where the window finally
#   is: a nudge of a pixel or three does not end it, a move does.
set -uo pipefail
bin="$1"
source "$(dirname "$(realpath "$0")")/lib/xvfb_host.sh"
source "$(dirname "$(realpath "$0")")/lib/checks.sh"
command -v openbox >/dev/null || { echo "skipped: openbox is not installed"; exit 77; }
command -v xdotool >/dev/null || { echo "skipped: xdotool is not installed"; exit 77; }

# Reparented into a frame by the window manager: found by its name anywhere in the tree.
own_window() { win=$(xdotool search --name "Quorbel Nightlights 5.0" 2>/dev/null | head -1); [ -n "$win" ]; }
# The window manager has put it full screen at the top left.
settled() { xdotool getwindowgeometry "$win" 2>/dev/null | grep -q "Position: 0,0"; }

# First, before the window manager (which keeps PrtSc for itself): PrtSc over a file size limit
# gives the error in one line, the program goes on, Esc ends it with exit code 0 and no temporary
# file is left (the signal of the limit kills nothing).
mkdir "$tmp/shots"
bin_path=$(realpath "$bin")
(cd "$tmp/shots" && ulimit -f 1 && exec "$bin_path" --display=window) </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
wait_for 20 own_window || { echo "FAIL: no window for PrtSc: $(cat "$tmp/err")"; kill "$pid"; exit 1; }
sleep 0.5
xdotool mousemove --window "$win" 10 10
xdotool key Print
wait_for 5 grep -q "cannot save the screenshot" "$tmp/err"
check 'grep -q "cannot save the screenshot: .*File too large" "$tmp/err"' "PrtSc over ulimit -f: $(cat "$tmp/err")"
check 'kill -0 "$pid" 2>/dev/null' "PrtSc over ulimit -f ended the program"
xdotool key Escape
wait_for 5 ended "$pid" || { check false "Esc did not end it after PrtSc"; kill -KILL "$pid"; }
wait "$pid"
rc=$?
check '[ "$rc" -eq 0 ]' "after PrtSc over ulimit -f: exit code $rc"
check '[ -z "$(ls -A "$tmp/shots")" ]' "PrtSc over ulimit -f left $(ls -A "$tmp/shots")"
echo "PrtSc over a file size limit: checked"

mkdir -p "$tmp/home"
HOME="$tmp/home" openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
wait_for 10 xdotool search --class openbox >/dev/null 2>&1 || sleep 1

for args in "--effect=3 --fullscreen" "--fullscreen"; do
  # shellcheck disable=SC2086
  "$bin" $args </dev/null >/dev/null 2>"$tmp/err" &
  pid=$!
  wait_for 20 own_window || { echo "FAIL: $args: no window"; kill "$pid"; exit 1; }
  wait_for 10 settled || echo "note: $args: not moved to 0,0 by the window manager"
  sleep 0.3
  xdotool windowclose "$win" 2>/dev/null
  if wait_for 2 ended "$pid"; then
    wait "$pid"
    rc=$?
    check '[ "$rc" -eq 0 ]' "$args, destroyed: exit code $rc: $(cat "$tmp/err")"
    check 'grep -qx "nightlights: the window was destroyed" "$tmp/err"' \
      "$args, destroyed: $(cat "$tmp/err")"
    echo "$args: destroyed under the window manager, ended"
  else
    check false "$args: still running 2 s after its window was destroyed"
    kill -KILL "$pid"
  fi
done

xdotool mousemove 500 380
"$bin" --effect=2 --fullscreen </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
wait_for 20 own_window || { echo "FAIL: no window for the nudge"; kill "$pid"; exit 1; }
wait_for 10 settled || echo "note: not moved to 0,0 by the window manager"
sleep 0.5
for nudge in 1 3; do
  xdotool mousemove_relative -- "$nudge" 0
  sleep 0.4
  check 'kill -0 "$pid" 2>/dev/null' "a nudge of $nudge px ended the saver"
done
xdotool mousemove_relative -- 30 20
wait_for 3 ended "$pid" || { check false "a move of 30 px did not end the saver"; kill "$pid"; }
wait "$pid"
rc=$?
check '[ "$rc" -eq 0 ]' "the saver ended by the mouse: exit code $rc: $(cat "$tmp/err")"
echo "the pointer at rest: checked"

exit $fail
