#!/usr/bin/env bash
# The window under a virtual X display: it opens at the right size and shows the menu, keys 1 to 4
# start the effects and a key returns, Alt+Enter is no key, PrtSc saves what --screenshot saves,
# closing the window ends the program with exit code 0, and so does SIGTERM.
set -u
here=$(dirname "$(realpath "$0")")
bin=$(realpath "$1")
probe=$(dirname "$bin")/nightlights_xprobe
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x "$probe" ] || { echo "skipped: $probe was not built"; exit 77; }

work=$(mktemp -d)
xvfb_pid=""
nl_pid=""
cleanup() {
  [ -n "$nl_pid" ] && kill "$nl_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/err" ] && { echo "--- stderr of the program:"; cat "$work/err"; }
  exit 1
}
cd "$work" || exit 1

# Without a display, --display=window fails at once with one line; auto falls back to headless.
out=$(printf '\033' | env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --display=window 2>err)
rc=$?
[ "$rc" -eq 1 ] || fail "--display=window without a display: exit code $rc, not 1"
[ -z "$out" ] || fail "--display=window without a display wrote to standard output"
[ "$(wc -l <err)" -eq 1 ] || fail "--display=window without a display: not one line on stderr"
printf '\033' | env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --display=auto >/dev/null 2>err ||
  fail "--display=auto without a display did not fall back"

# A display of our own: Xvfb picks a free number and writes it when it is ready. -noreset keeps
# it from restarting when its last client leaves, which refuses the next program that connects.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
[ -s "$work/displayfd" ] || { echo "skipped: Xvfb did not start"; exit 77; }
export DISPLAY=":$(head -n1 "$work/displayfd")"
unset WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="${TSAN_OPTIONS:-} suppressions=$here/window-tsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:-} suppressions=$here/window-lsan.supp"
# Xvfb has no GPU: the window draws its own pixels and loads no GL.
unset SDL_RENDER_DRIVER

pixel() { "$probe" pixel "$win" "$1" "$2"; }
wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
menu_shown() { [ "$(pixel 20 20)" = 0000aa ] && [ "$(pixel 1260 20)" = 0000aa ]; }
effect_shown() { [ "$(pixel 20 20)" != 0000aa ] && [ "$(pixel 1260 20)" != 0000aa ]; }
window_up() { win=$("$probe" find "Quorbel Nightlights 5.0"); }

# Started as a desktop launcher starts it: no terminal on standard input or output.
"$bin" --display=window --stats --screenshot="$work/final.png" </dev/null >/dev/null 2>"$work/err" &
nl_pid=$!
wait_for 20 window_up || fail "no window titled 'Quorbel Nightlights 5.0'"
[ "$("$probe" size "$win")" = "1280 960" ] || fail "window is $("$probe" size "$win"), not 1280 960"
wait_for 15 menu_shown || fail "the menu's title bar is not shown (pixel $(pixel 20 20))"
[ "$(pixel 20 500)" = 000000 ] || fail "below the menu is not black"
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool mousemove 640 480

for key in 1 2 3 4; do
  xdotool key "$key"
  wait_for 15 effect_shown || fail "key $key did not start its effect"
  sleep 0.5
  kill -0 "$nl_pid" 2>/dev/null || fail "the program ended in effect $key"
  xdotool key x
  wait_for 15 menu_shown || fail "a key did not return from effect $key"
done

# Resized down to one pixel and back: the program goes on and the menu is shown again.
xdotool windowsize "$win" 1 1
sleep 0.5
xdotool windowsize "$win" 333 901
sleep 0.5
kill -0 "$nl_pid" 2>/dev/null || fail "the program ended when the window was resized"
xdotool windowsize "$win" 1280 960
wait_for 15 menu_shown || fail "the menu is not shown after resizing ($(pixel 20 20))"

# PrtSc in the menu: a PNG in the current folder, one line on stderr.
xdotool key Print
wait_for 15 grep -q "screenshot saved to $work/nightlights-" "$work/err" ||
  fail "PrtSc wrote no screenshot"
shot=$(ls "$work"/nightlights-*.png)
[ "$(grep -c screenshot "$work/err")" -eq 1 ] || fail "PrtSc wrote more than one line"
menu_shown || fail "PrtSc changed the screen"

# Alt+Enter is the window's, not the program's: the effect goes on. (Without a window manager
# SDL's idea of the window's size goes wrong in full screen, so the pixels are not checked after.)
xdotool key 2
wait_for 15 effect_shown || fail "key 2 did not start its effect again"
xdotool key alt+Return
sleep 1
xdotool key alt+Return
sleep 1
window_up || fail "the window went away after Alt+Enter"
kill -0 "$nl_pid" 2>/dev/null || fail "the program ended after Alt+Enter"
xdotool key space
sleep 0.5

# Closing the window ends the program through its end, with exit code 0.
"$probe" close "$win"
wait_for 20 bash -c "! kill -0 $nl_pid 2>/dev/null" || fail "closing the window did not end it"
wait "$nl_pid"
rc=$?
nl_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after closing the window"
cmp -s "$shot" "$work/final.png" || fail "PrtSc's PNG differs from --screenshot's"
runs=$(grep -c "passes" "$work/err")
[ "$runs" -eq 5 ] || fail "$runs effect runs counted, not 5"
# The run with Alt+Enter lasted through both presses.
last=$(grep "passes" "$work/err" | tail -n1 | sed -n 's/.* in \([0-9.]*\) s.*/\1/p')
awk -v s="$last" 'BEGIN { exit !(s >= 1.9) }' || fail "the effect ended after ${last}s, at Alt+Enter"

# The GL renderer, as on a machine with a GPU (here Mesa draws it on the processor): the same
# menu, an effect, a key back, and the end when the window closes.
if true; then
  SDL_RENDER_DRIVER=opengl "$bin" --display=window </dev/null >/dev/null 2>"$work/err" &
  nl_pid=$!
  wait_for 20 window_up || fail "no window with the GL renderer"
  wait_for 15 menu_shown || fail "GL renderer: the menu's title bar is not shown ($(pixel 20 20))"
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key 1
  wait_for 15 effect_shown || fail "GL renderer: key 1 did not start its effect"
  xdotool key x
  wait_for 15 menu_shown || fail "GL renderer: a key did not return"
  "$probe" close "$win"
  wait_for 20 bash -c "! kill -0 $nl_pid 2>/dev/null" || fail "GL renderer: closing did not end it"
  wait "$nl_pid"
  rc=$?
  nl_pid=""
  [ "$rc" -eq 0 ] || fail "GL renderer: exit code $rc after closing the window"
fi

# SIGTERM still ends a windowed program through its end, although SDL is in the process.
"$bin" --display=window </dev/null >/dev/null 2>"$work/err" &
nl_pid=$!
wait_for 20 window_up || fail "no window for the SIGTERM run"
kill -TERM "$nl_pid"
wait_for 20 bash -c "! kill -0 $nl_pid 2>/dev/null" || fail "SIGTERM did not end the program"
wait "$nl_pid"
rc=$?
nl_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after SIGTERM"
# The display goes away: no crash, the program ends through its end with exit code 0.
"$bin" --display=window --effect=2 </dev/null >/dev/null 2>"$work/err" &
nl_pid=$!
wait_for 20 window_up || fail "no window for the lost-display run"
wait_for 15 effect_shown || fail "the effect did not start in the lost-display run"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null
xvfb_pid=""
wait_for 20 bash -c "! kill -0 $nl_pid 2>/dev/null" || fail "a lost display did not end the program"
wait "$nl_pid"
rc=$?
nl_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after the display was lost"
grep -q "connection to the display was lost" "$work/err" || fail "no word of the lost display"
echo "window: all checks passed"
