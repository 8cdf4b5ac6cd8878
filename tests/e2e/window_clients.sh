#!/usr/bin/env bash
# The window among other X clients and under the user's hand, on a virtual X display:
# - another client resizing it to any size, up to 65535 square, neither crashes it nor makes it
#   grow, and it goes on drawing;
# - another client destroying it ends the program through its end: one line, exit code 0, the
#   --stats line and the --screenshot;
# - in --effect mode the mouse (a move beyond a few pixels, a button) ends it in a window of its
#   own, but not in the menu and not in a daemon's window;
# - started with no terminal (as a desktop launcher starts it) and standard output on a pipe, the
#   menu is drawn in the window; from a terminal, redirected output gets the menu's texts;
# - --fps draws its readout over the picture's corner;
# - --root draws into the root window, and --root --window-id into the window named.
set -uo pipefail
bin="$1"
source "$(dirname "$(realpath "$0")")/lib/xvfb_host.sh"
command -v xdotool >/dev/null || { echo "skipped: xdotool is not installed"; exit 77; }
here_e2e=$(dirname "$(realpath "$0")")
root_dir=$(cd "$here_e2e/../.." && pwd)

source "$(dirname "$(realpath "$0")")/lib/checks.sh"
own_window() { win=$("$host" find "Quorbel Nightlights 5.0"); }
drawn() { local n; n=$("$host" lit "$1" | cut -d' ' -f1); [ "$n" -gt "${2:-1000}" ]; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# finish PID NAME: SIGTERM if still running, then its exit code in $rc.
finish() {
  kill -TERM "$1" 2>/dev/null
  wait_for 10 ended "$1" || { kill -KILL "$1"; echo "FAIL: $2: SIGTERM did not end it"; fail=1; }
  wait "$1"
  rc=$?
}

# No session bus: nothing may be started to make one (libdbus, under SDL, would run dbus-launch,
# whose bus outlives us). A dbus-launch of the test's own on PATH notes whether it was run.
mkdir -p "$tmp/fakebin" "$tmp/runtime"
printf '#!/bin/sh\necho "$@" >>"%s/dbus-launched"\nexit 1\n' "$tmp" >"$tmp/fakebin/dbus-launch"
chmod +x "$tmp/fakebin/dbus-launch"
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$tmp/runtime" PATH="$tmp/fakebin:$PATH" \
  "$bin" --display=window --effect=2 </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
wait_for 20 own_window || { echo "FAIL: no window"; exit 1; }
finish "$pid" "no session bus"
check '[ "$rc" -eq 0 ]' "no session bus: exit code $rc: $(cat "$tmp/err")"
check '[ ! -e "$tmp/dbus-launched" ]' "no session bus: dbus-launch was run: $(cat "$tmp/dbus-launched" 2>/dev/null)"

# Resized by another client to sizes that once crashed it (32768 and 34464 square: a crash in
# the drawing; 23171 square under AddressSanitizer) or took 2 GB (23170 square).
"$bin" --display=window --effect=2 </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
wait_for 20 own_window || { echo "FAIL: no window"; exit 1; }
wait_for 10 drawn "$win" || echo "FAIL: nothing drawn before the resizes"
for size in 32768 34464 23171 23170 65535 1; do
  "$host" resize "$win" "$size" "$size"
  sleep 0.3
  check 'kill -0 $pid 2>/dev/null' "resized to ${size}x$size: the program died: $(cat "$tmp/err")"
  kill -0 "$pid" 2>/dev/null || break
  kib=$(rss_kib "$pid")
  check '[ "$kib" -lt 150000 ]' "resized to ${size}x$size: $kib KiB resident"
done
"$host" resize "$win" 640 480
"$host" clear "$win"
check 'wait_for 10 drawn "$win" 20000' "after the resizes nothing is drawn at 640x480"
finish "$pid" "resizes"
check '[ "$rc" -eq 0 ]' "after the resizes: exit code $rc: $(cat "$tmp/err")"

# Destroyed by another client: the end actions run, one line, exit code 0.
rm -f "$tmp/shot.png"
"$bin" --display=window --effect=2 --stats --screenshot="$tmp/shot.png" </dev/null >/dev/null \
  2>"$tmp/err" &
pid=$!
wait_for 20 own_window || { echo "FAIL: no window"; exit 1; }
wait_for 10 drawn "$win"
"$host" destroy "$win"
wait_for 10 ended "$pid" || echo "FAIL: still running 10 s after its window was destroyed"
finish "$pid" "destroyed window"
check '[ "$rc" -eq 0 ]' "destroyed window: exit code $rc: $(cat "$tmp/err")"
check '[ "$(grep -c . "$tmp/err")" -eq 2 ] && grep -qx "nightlights: the window was destroyed" "$tmp/err" &&
       grep -q "^ScatterCircles: " "$tmp/err"' \
  "destroyed window: not the one line and the --stats line: $(head -c 2000 "$tmp/err")"
check '[ -s "$tmp/shot.png" ]' "destroyed window: no --screenshot"

# The mouse in --effect mode, in a window of its own: a jitter of two pixels is no move, a move
# beyond a few pixels ends the program, and so does a button.
"$bin" --display=window --effect=3 --stats </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
wait_for 20 own_window || { echo "FAIL: no window"; exit 1; }
wait_for 10 drawn "$win"
# The window opened under the pointer: where it rests is where the count starts.
xdotool mousemove_relative 2 1
sleep 0.5
xdotool mousemove_relative -- -1 -2
sleep 0.5
check 'kill -0 $pid 2>/dev/null' "--effect: two pixels of the mouse ended it"
xdotool mousemove_relative 40 30
check 'wait_for 10 ended $pid' "--effect: a move of the mouse did not end it"
finish "$pid" "mouse move"
check '[ "$rc" -eq 0 ] && grep -q "^RippleRings: " "$tmp/err"' \
  "--effect ended by the mouse: exit code $rc, $(cat "$tmp/err")"
"$bin" --display=window --effect=1 </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
wait_for 20 own_window || { echo "FAIL: no window"; exit 1; }
wait_for 10 drawn "$win"
xdotool mousemove --window "$win" 100 100 click 1
check 'wait_for 10 ended $pid' "--effect: a mouse button did not end it"
finish "$pid" "mouse button"
check '[ "$rc" -eq 0 ]' "--effect ended by a button: exit code $rc"

# The menu has no mouse: moves and buttons change nothing.
"$bin" --display=window </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
wait_for 20 own_window || { echo "FAIL: no window"; exit 1; }
wait_for 10 drawn "$win"
xdotool mousemove --window "$win" 10 10 mousemove --window "$win" 300 300 click 1
sleep 0.5
check 'kill -0 $pid 2>/dev/null' "the mouse ended the menu"
finish "$pid" "menu"

# In a daemon's window the input is the daemon's, the mouse included.
mkfifo "$tmp/hold"
"$host" window 400 300 <"$tmp/hold" >"$tmp/wid" &
pids+=($!)
exec 9>"$tmp/hold"
wait_for 10 test -s "$tmp/wid"
wid=$(cat "$tmp/wid")
XSCREENSAVER_WINDOW=$wid "$bin" --effect=2 </dev/null >/dev/null 2>"$tmp/err" 9>&- &
pid=$!
wait_for 10 drawn "$wid"
xdotool mousemove 10 10 mousemove 300 200 click 1
sleep 0.5
check 'kill -0 $pid 2>/dev/null' "the mouse ended the effect in a daemon's window"
finish "$pid" "daemon's window"

# The preview form of the daemon's settings dialog draws into its small window.
"$host" clear "$wid"
XSCREENSAVER_WINDOW=0x7fffffff "$bin" --root --window-id "$wid" </dev/null >/dev/null \
  2>"$tmp/err" 9>&- &
pid=$!
check 'wait_for 10 drawn "$wid" 5000' "--root --window-id $wid: nothing drawn: $(cat "$tmp/err")"
check '[ -z "$("$host" find "Quorbel Nightlights 5.0")" ]' "--root --window-id opened a window"
finish "$pid" "preview"
check '[ "$rc" -eq 0 ]' "--root --window-id: exit code $rc: $(cat "$tmp/err")"
exec 9>&-

# --root without XSCREENSAVER_WINDOW: the root window itself.
rootwin=$("$host" root)
"$host" clear "$rootwin"
env -u XSCREENSAVER_WINDOW "$bin" -root --effect=2 </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
check 'wait_for 10 drawn "$rootwin" 20000' "-root: nothing drawn into the root window: $(cat "$tmp/err")"
finish "$pid" "-root"
check '[ "$rc" -eq 0 ]' "-root: exit code $rc: $(cat "$tmp/err")"
"$host" clear "$rootwin"

# --fps: the readout, white on black, over the top left corner of the menu's blue title bar.
menu_up() { [ "$(cut -d' ' -f1 <<<"$("$host" lit "$win" 300 0 300 16 0000aa)")" -gt 1000 ]; }
for fps in "" --fps; do
  "$bin" --display=window $fps </dev/null >/dev/null 2>"$tmp/err" &
  pid=$!
  wait_for 20 own_window || { echo "FAIL: no window"; exit 1; }
  check 'wait_for 10 menu_up' "${fps:-no --fps}: no menu"
  white=$("$host" lit "$win" 0 0 160 20 ffffff | cut -d' ' -f1)
  blue=$("$host" lit "$win" 0 0 160 20 0000aa | cut -d' ' -f1)
  if [ -n "$fps" ]; then
    check '[ "$white" -gt 50 ] && [ "$blue" -eq 0 ]' "--fps: no readout ($white white, $blue blue)"
  else
    check '[ "$white" -eq 0 ] && [ "$blue" -gt 1000 ]' "a readout without --fps"
  fi
  finish "$pid" "fps"
done

# As the desktop entry starts it: no terminal at all, standard output a pipe to the session's
# log. The menu is in the window, nothing goes to the pipe, Esc ends it.
mkfifo "$tmp/hold2"
"$host" wm <"$tmp/hold2" >"$tmp/wm" &
wm_pid=$!
pids+=($wm_pid)
exec 8>"$tmp/hold2"
wait_for 10 grep -q ready "$tmp/wm" || echo "FAIL: the window manager did not start"
exec_line=$(sed -n 's/^Exec=//p' "$root_dir/packaging/nightlights.desktop")
read -r -a entry <<<"$exec_line"
[ "${entry[0]}" = nightlights ] || echo "FAIL: the desktop entry runs '${entry[0]}'"
setsid sh -c 'echo $$ >"$0"; exec "$@"' "$tmp/lpid" "$bin" "${entry[@]:1}" </dev/null \
  2>"$tmp/err" 8>&- | cat >"$tmp/log" &
log_pid=$!
wait_for 20 own_window || { echo "FAIL: no window from the desktop entry's command"; exit 1; }
pid=$(cat "$tmp/lpid")
size=$("$host" size "$win")
w=${size% *}
menu_at() { [ "$(cut -d' ' -f1 <<<"$("$host" lit "$win" $(($1 / 2)) 0 200 16 0000aa)")" -gt 1000 ]; }
check 'wait_for 10 menu_at $w' "desktop entry: the menu is not in the window ($size)"
xdotool key --window "$win" Escape
check 'wait_for 10 ended $pid' "desktop entry: Esc did not end it"
finish "$pid" "desktop entry"
wait "$log_pid"
check '[ ! -s "$tmp/log" ]' "desktop entry: the menu went to the pipe: $(head -c 100 "$tmp/log" | od -c | head -2)"
# The window manager goes before the next window: one that maps it no more would hold it.
exec 8>&-
wait "$wm_pid"

# From a terminal the same redirection sends the menu's texts to the file, not the window.
command -v script >/dev/null || { echo "skipped the terminal case: no script(1)"; exit $fail; }
script -qec "echo \$\$ >'$tmp/tpid'; exec '$bin' --display=window >'$tmp/redir' 2>'$tmp/err'" \
  /dev/null </dev/null >/dev/null &
spid=$!
if ! wait_for 20 own_window; then
  echo "FAIL: no window from a terminal: $(head -c 2000 "$tmp/err")"
  kill "$spid" "$(cat "$tmp/tpid")"
  exit 1
fi
check 'wait_for 10 grep -q "Main Menu" "$tmp/redir"' "from a terminal: the menu did not go to the file"
check '! menu_at 640' "from a terminal with output redirected: the menu is in the window"
kill -TERM "$(cat "$tmp/tpid")"
check 'wait_for 10 ended $spid' "from a terminal: SIGTERM did not end it"
wait "$spid"

exit $fail
