#!/usr/bin/env bash
# The saver on a real Wayland compositor (sway, headless): --overlay covers every output with the
# effect at 4:3 and black bars (grim -o on each), two outputs and then a third added while it
# runs; one that goes loses its surface and the others go on; a key, a button and pointer motion
# each end it within 100 ms, exit code 0, nothing left running; swayidle starts it and input ends
# it; the compositor killed under it ends it within 100 ms; --background draws under a window
# and takes no input.
set -uo pipefail
bin="$1"
here=$(dirname "$(realpath "$0")")
source "$here/lib/checks.sh"
source "$here/lib/sway_host.sh"
# A sanitizer's leak scan at the exit takes its own time.
limit_ms=100
# The compositor gives the keyboard to a layer surface a moment after it shows; a sanitizer's
# build takes far longer over it.
settle=0.3
sanitizer_build "$bin" && limit_ms=3000 settle=3

outputs_config=("output HEADLESS-1 mode 1280x960 position 0 0"
  "output HEADLESS-2 mode 800x600 position 1280 0")
start_sway 2 "${outputs_config[@]}"
start_input

# overlay_on OUTPUT...: each shows the picture.
overlay_on() {
  local o
  for o in "$@"; do shows_picture "$o" || return 1; done
}

# ends_within LABEL PID T0: the program ended within the limit from T0, with exit code 0.
ends_within() {
  local label=$1 pid=$2 t0=$3 took rc
  if ! took=$(ms_to_end "$pid" "$t0"); then
    echo "FAIL: $label did not end the overlay"
    fail=1
    return
  fi
  wait "$pid"
  rc=$?
  check '[ "$took" -le "$limit_ms" ]' "$label ended the overlay after $took ms"
  check '[ "$rc" -eq 0 ]' "$label: exit code $rc: $(head -c 500 "$tmp/err")"
  check '[ ! -s "$tmp/err" ]' "$label: lines on stderr: $(head -c 500 "$tmp/err")"
}

# Two outputs, then a third while it runs, then one gone; a key ends it.
"$bin" --overlay --effect=1 </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
pids+=("$pid")
check 'wait_for 10 overlay_on HEADLESS-1 HEADLESS-2' "not on both outputs: $(lit HEADLESS-1) / $(lit HEADLESS-2)"
swaymsg create_output >/dev/null
check 'wait_for 10 overlay_on HEADLESS-3' "not on the output added: $(lit HEADLESS-3)"
check 'overlay_on HEADLESS-1 HEADLESS-2 HEADLESS-3' "not on all three outputs"
for o in 1 2 3; do grim -o "HEADLESS-$o" "$tmp/output-$o.png"; done
if swaymsg output HEADLESS-3 unplug >/dev/null 2>&1; then
  sleep 0.3
  check 'kill -0 $pid 2>/dev/null' "an output that went ended the overlay"
  check 'overlay_on HEADLESS-1 HEADLESS-2' "the outputs left stopped showing it"
fi
sleep "$settle"
t0=$(date +%s%N)
send key 57
ends_within "a key" "$pid" "$t0"

# A button ends it, and so does motion beyond a few pixels, but not a pixel's jitter.
for how in "click" "move 40 40"; do
  "$bin" --overlay </dev/null >/dev/null 2>"$tmp/err" &
  pid=$!
  pids+=("$pid")
  check 'wait_for 10 overlay_on HEADLESS-1 HEADLESS-2' "$how: the overlay did not show"
  sleep "$settle"
  input move 1 0
  sleep 0.2
  check 'kill -0 $pid 2>/dev/null' "$how: a pixel of motion ended the overlay"
  t0=$(date +%s%N)
  send "$how"
  ends_within "$how" "$pid" "$t0"
done

# swayidle starts it after a second without input (through a shell that says its pid and
# becomes the program); input ends it.
if command -v swayidle >/dev/null; then
  swayidle -w timeout 1 "echo \$\$ >$tmp/idle-pid; exec $bin --effect=random --overlay 2>>$tmp/idle-err" \
    >"$tmp/swayidle.log" 2>&1 &
  idle_pid=$!
  pids+=("$idle_pid")
  check 'wait_for 10 eval "[ -s $tmp/idle-pid ]"' "swayidle started nothing: $(cat "$tmp/swayidle.log")"
  started=$(cat "$tmp/idle-pid" 2>/dev/null)
  [ -n "$started" ] && pids+=("$started")
  check 'wait_for 10 overlay_on HEADLESS-1 HEADLESS-2' "the overlay that swayidle started does not show"
  sleep "$settle"
  t0=$(date +%s%N)
  send key 57
  if [ -n "$started" ] && took=$(ms_to_end "$started" "$t0"); then
    check '[ "$took" -le "$limit_ms" ]' "the overlay that swayidle started ended after $took ms"
  else
    echo "FAIL: a key did not end the overlay that swayidle started"
    fail=1
  fi
  [ -n "$started" ] && kill "$started" 2>/dev/null
  kill "$idle_pid" 2>/dev/null
  wait "$idle_pid" 2>/dev/null
  check '[ ! -s "$tmp/idle-err" ]' "swayidle's program: $(head -c 500 "$tmp/idle-err")"
else
  echo "swayidle is not installed: its part skipped"
fi

# --background: under a window, taking no input. The window is a program's own --effect window,
# whose own mouse policy would end it: here a key goes to the window, not to the background.
"$bin" --background --effect=2 </dev/null >/dev/null 2>"$tmp/bg-err" &
bg_pid=$!
pids+=("$bg_pid")
check 'wait_for 10 overlay_on HEADLESS-1 HEADLESS-2' "--background did not draw"
input key 57
input click
sleep 0.3
check 'kill -0 $bg_pid 2>/dev/null' "input ended --background"
t0=$(date +%s%N)
kill -TERM "$bg_pid"
ends_within "SIGTERM to --background" "$bg_pid" "$t0"

# The compositor killed under the overlay: the program ends at once, through its end.
"$bin" --overlay --effect=3 </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
pids+=("$pid")
check 'wait_for 10 overlay_on HEADLESS-1 HEADLESS-2' "the last overlay did not show"
t0=$(date +%s%N)
kill -KILL "$sway_pid"
if took=$(ms_to_end "$pid" "$t0"); then
  wait "$pid"
  rc=$?
  check '[ "$took" -le "$limit_ms" ]' "the program ended $took ms after the compositor"
  check '[ "$rc" -eq 0 ]' "lost compositor: exit code $rc"
  check 'grep -x "nightlights: the connection to the display was lost" "$tmp/err" >/dev/null' \
    "lost compositor: not said: $(head -c 500 "$tmp/err")"
else
  echo "FAIL: the program outlived the compositor"
  fail=1
fi
exit $fail
