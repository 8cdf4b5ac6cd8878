#!/usr/bin/env bash
# Run as a screen saver daemon runs it: a window made here, XSCREENSAVER_WINDOW naming it. Each
# effect must be drawn into that window at 4:3, no window of the program's own may appear, and
# SIGTERM must end it through its normal end (exit code 0, its --stats line) within 100 ms. A window
# destroyed under it ends it the same way; a window id that names no window is one line, exit 1.
set -uo pipefail
bin="$1"
source "$(dirname "$(realpath "$0")")/lib/xvfb_host.sh"
source "$(dirname "$(realpath "$0")")/lib/checks.sh"
# The 100 ms from SIGTERM to the exit are the program's; a sanitizer's own work at the exit (the
# leak scan) is not, and gets more room.
limit_ms=100
if sanitizer_build "$bin"; then limit_ms=1000; fi

# The daemon's window: W x H, kept until file descriptor 9 closes. Each window has files of its
# own: a second one of the same size must not find the first one's.
windows_made=0
make_window() {
  local n=$((++windows_made))
  mkfifo "$tmp/hold.$n"
  "$host" window "$1" "$2" <"$tmp/hold.$n" >"$tmp/wid.$n" &
  pids+=($!)
  exec 9>"$tmp/hold.$n"
  for _ in $(seq 100); do [ -s "$tmp/wid.$n" ] && break; sleep 0.05; done
  wid=$(cat "$tmp/wid.$n")
  [ -n "$wid" ] || { echo "no window made"; exit 1; }
}


# run_saver EFFECT NAME AREA_X AREA_Y AREA_W AREA_H [OPTIONS...]: one run, ended by SIGTERM.
# XSCREENSAVER_WINDOW is the window made, or SAVER_ENV when that is set.
run_saver() {
  local effect=$1 name=$2 ax=$3 ay=$4 aw=$5 ah=$6
  shift 6
  "$host" clear "$wid"
  local before
  before=$("$host" viewable)
  XSCREENSAVER_WINDOW=${SAVER_ENV:-$wid} "$bin" --effect="$effect" --stats "$@" \
    </dev/null >"$tmp/out" 2>"$tmp/err" 9>&- &
  local pid=$!
  local lit="0" count=0 x0 y0 x1 y1
  # Drawn: wait until a good part of the picture is covered, across most of it; at most 10 s.
  for _ in $(seq 200); do
    lit=$("$host" lit "$wid")
    read -r count x0 y0 x1 y1 <<<"$lit"
    [ "$count" -gt 20000 ] && [ $((x1 - x0)) -gt $((aw / 2)) ] && [ $((y1 - y0)) -gt $((ah / 2)) ] &&
      break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  local after
  after=$("$host" viewable)
  check '[ "$count" -gt 20000 ]' "effect $effect: only $count pixels drawn into the window"
  check '[ "$before" = "$after" ]' "effect $effect: a window of its own appeared: $after"
  check '[ "$count" -gt 0 ] && [ "$x0" -ge "$ax" ] && [ "$y0" -ge "$ay" ] &&
         [ "$x1" -lt $((ax + aw)) ] && [ "$y1" -lt $((ay + ah)) ]' \
    "effect $effect: drawing $lit outside the 4:3 area ${aw}x${ah}+$ax+$ay"
  check '[ $((x1 - x0)) -gt $((aw / 2)) ] && [ $((y1 - y0)) -gt $((ah / 2)) ]' \
    "effect $effect: drawing $lit does not fill the area ${aw}x${ah}+$ax+$ay"

  local t0 t1 rc
  t0=${EPOCHREALTIME/./}  # microseconds, without a process of its own
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  t1=${EPOCHREALTIME/./}
  local ms=$(((t1 - t0) / 1000))
  echo "effect $effect: SIGTERM to exit ${ms} ms, exit code $rc"
  check '[ "$rc" -eq 0 ]' "effect $effect: exit code $rc after SIGTERM; its stderr: $(head -c 4000 "$tmp/err")"
  check '[ "$ms" -lt "$limit_ms" ]' "effect $effect: SIGTERM took $ms ms"
  check 'grep -q "^$name: " "$tmp/err"' "effect $effect: no --stats line: $(cat "$tmp/err")"
}

# A window wider than 4:3: the picture is 640x480 in its middle.
make_window 800 480
run_saver 1 GradientDiscs 80 0 640 480
run_saver 2 ScatterCircles 80 0 640 480
run_saver 3 RippleRings 80 0 640 480
run_saver 4 SpotDiscs 80 0 640 480
# SIGTERM again and again.
for _ in 1 2 3; do run_saver 2 ScatterCircles 80 0 640 480; done
# --window-id does the same as the variable, and wins over it.
exec 9>&-
make_window 640 600
SAVER_ENV=0x7fffffff run_saver 3 RippleRings 0 60 640 480 --window-id="$wid"


# Exposed (a window over it went): what was drawn in it is drawn again at once, not only what
# changes after.
"$host" clear "$wid"
XSCREENSAVER_WINDOW=$wid "$bin" --effect=2 </dev/null >"$tmp/out" 2>"$tmp/err" 9>&- &
pid=$!
sleep 1.5
read -r shown _ <<<"$("$host" lit "$wid")"
"$host" expose "$wid"
# Long enough for a frame under a sanitizer; too short for new circles to cover most of it.
sleep 0.3
read -r again _ <<<"$("$host" lit "$wid")"
kill -TERM "$pid"
wait "$pid"
check '[ "$shown" -gt 20000 ] && [ "$again" -ge $((shown * 8 / 10)) ]' \
  "exposed: $again pixels drawn again of the $shown shown before"
echo "exposed: $again pixels drawn again of $shown"

# The daemon destroys its window while the effect runs: the program ends as if its own window had
# been closed, exit code 0.
"$host" clear "$wid"
XSCREENSAVER_WINDOW=$wid "$bin" --effect=2 --stats </dev/null >"$tmp/out" 2>"$tmp/err" 9>&- &
pid=$!
for _ in $(seq 100); do [ "$("$host" lit "$wid")" != 0 ] && break; sleep 0.05; done
exec 9>&-
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: still running 5 s after its window was destroyed"; fail=1
  kill -KILL "$pid"
fi
wait "$pid"
rc=$?
check '[ "$rc" -eq 0 ]' "exit code $rc after the window was destroyed: $(cat "$tmp/err")"
check 'grep -q "^ScatterCircles: " "$tmp/err"' "no --stats line after the window was destroyed"

# Saver mode in the ordinary window: the first key ends the program, whether it comes from
# redirected input or from the window's keyboard.
# The input stays open: only the key can end it, not the end of input.
mkfifo "$tmp/keys"
"$bin" --display=window --effect=2 --stats <"$tmp/keys" >"$tmp/out" 2>"$tmp/err" 9>&- &
pid=$!
exec 7>"$tmp/keys"
printf x >&7
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
check '! kill -0 "$pid" 2>/dev/null' "window, redirected input: the first key did not end it"
kill "$pid" 2>/dev/null
wait "$pid"
exec 7>&-
check 'grep -q "^ScatterCircles: 1 passes" "$tmp/err"' "window, redirected input: $(cat "$tmp/err")"
"$bin" --display=window --effect=3 --stats </dev/null >"$tmp/out" 2>"$tmp/err" 9>&- &
pid=$!
win=""
for _ in $(seq 100); do win=$("$host" find "Quorbel Nightlights 5.0") && break; sleep 0.05; done
for _ in $(seq 100); do [ "$("$host" lit "$win")" != 0 ] && break; sleep 0.05; done
# The press ends the program and its window goes; xdotool's release then names a window that is
# gone, and X tells it so.
xdotool key --window "$win" x 2>/dev/null
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
check '! kill -0 "$pid" 2>/dev/null' "window, keyboard: the key did not end it"
kill "$pid" 2>/dev/null
wait "$pid"
rc=$?
check '[ "$rc" -eq 0 ]' "window, keyboard: exit code $rc"
check 'grep -q "^RippleRings: " "$tmp/err"' "window, keyboard: $(cat "$tmp/err")"

# Ids that name no window: one line, exit code 1, before anything is drawn.
for bad in "--window-id=0x7ffffff0" "XSCREENSAVER_WINDOW=0x7ffffff0" "XSCREENSAVER_WINDOW=window"; do
  case $bad in
    --*) "$bin" --effect=1 "$bad" </dev/null >"$tmp/out" 2>"$tmp/err" ;;
    *) env "$bad" "$bin" --effect=1 </dev/null >"$tmp/out" 2>"$tmp/err" ;;
  esac
  rc=$?
  check '[ "$rc" -eq 1 ]' "$bad: exit code $rc"
  check '[ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q "^nightlights: " "$tmp/err"' \
    "$bad: not one line: $(cat "$tmp/err")"
done

# Last, the X server goes away under a daemon's window: the program still ends through its end,
# exit code 0.
make_window 800 480
XSCREENSAVER_WINDOW=$wid "$bin" --effect=2 --stats </dev/null >"$tmp/out" 2>"$tmp/err" 9>&- &
pid=$!
for _ in $(seq 100); do [ "$("$host" lit "$wid")" != 0 ] && break; sleep 0.05; done
kill "${pids[0]}"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: still running 5 s after the X server went away"; fail=1
  kill -KILL "$pid"
fi
wait "$pid"
rc=$?
check '[ "$rc" -eq 0 ]' "exit code $rc after the X server went away: $(cat "$tmp/err")"
check 'grep -q "^ScatterCircles: " "$tmp/err"' "no --stats line after the X server went away"

exit $fail
