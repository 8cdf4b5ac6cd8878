#!/usr/bin/env bash
# The window on a real Wayland compositor without a GPU (sway, headless, no Xwayland): drawn by
# our own presenter in shared memory, exactly what the crisp scaler makes of the screen (the
# output's picture against the program's own PrtSc screenshot), at output scale 1 and 2; keys
# and the pointer of a persistent virtual keyboard reach it; Alt+Enter makes it full screen;
# --display=auto finds it with no terminal; the standalone saver's mouse ends --effect.
set -uo pipefail
bin="$1"
here=$(dirname "$(realpath "$0")")
source "$here/lib/checks.sh"
source "$here/lib/sway_host.sh"

start_sway 1 "output HEADLESS-1 mode 1280x960 position 0 0"
start_input
mkdir "$tmp/cwd"

# window_up: sway shows our toplevel.
window_up() { swaymsg -t get_tree | grep '"app_id": "nightlights"' >/dev/null; }

# The menu, found by auto with no terminal and no X display.
(cd "$tmp/cwd" && exec "$bin" --stats </dev/null >"$tmp/out" 2>"$tmp/err") &
pid=$!
pids+=("$pid")
check 'wait_for 10 window_up' "no window on sway: $(head -c 500 "$tmp/err")"
for scale in 1 2; do
  swaymsg output HEADLESS-1 scale "$scale" >/dev/null
  sleep 0.5
  rm -f "$tmp/cwd"/*.png
  # PrtSc (evdev 99) saves the screen as the program has it; the output shows it scaled.
  input key 99
  check 'wait_for 10 eval "ls $tmp/cwd/nightlights-*.png >/dev/null 2>&1"' "scale $scale: no PrtSc screenshot"
  sleep 0.3
  grim -o HEADLESS-1 "$tmp/menu.png"
  shot=$(ls "$tmp/cwd"/nightlights-*.png 2>/dev/null | head -n 1)
  differ=$("$helpers/nightlights_pngcheck" same "$tmp/menu.png" "$shot" 2>&1)
  check '[ "$differ" = 0 ]' "scale $scale: the output differs from the scaled screen in $differ pixels"
done
swaymsg output HEADLESS-1 scale 1 >/dev/null

# Keys: 2 runs the scattered circles, which fill the picture; a key returns, Esc quits.
input key 3
check 'wait_for 5 eval "[ \"\$(lit HEADLESS-1 | cut -d\" \" -f1)\" -gt 20 ]"' "key 2 did not start the effect: $(lit HEADLESS-1)"
# Alt+Enter: full screen, and the effect goes on.
input down 56
input key 28
input up 56
check 'wait_for 5 eval "swaymsg -t get_tree | grep \"\\\"fullscreen_mode\\\": 1\" >/dev/null"' "Alt+Enter made no full-screen window"
input key 1
input key 1
check 'wait_for 10 ended $pid' "Esc did not end the program"
wait "$pid"
rc=$?
check '[ "$rc" -eq 0 ]' "exit code $rc: $(head -c 500 "$tmp/err")"
check 'grep "^ScatterCircles: " "$tmp/err" >/dev/null' "effect 2 did not run: $(cat "$tmp/err")"
others=$(grep -v -e "^ScatterCircles: " -e "screenshot saved" "$tmp/err")
check '[ -z "$others" ]' "lines on stderr: $others"

# The standalone saver's mouse: motion beyond a few pixels ends --effect.
"$bin" --display=window --effect=3 </dev/null >/dev/null 2>"$tmp/err" &
pid=$!
pids+=("$pid")
check 'wait_for 10 window_up' "no window for --effect"
sleep 0.3
input move 1 1
sleep 0.2
check 'kill -0 $pid 2>/dev/null' "a pixel of motion ended the effect"
input move 30 30
check 'wait_for 5 ended $pid' "pointer motion did not end the effect"
wait "$pid"
rc=$?
check '[ "$rc" -eq 0 ]' "--effect: exit code $rc: $(head -c 500 "$tmp/err")"

kill -0 "$sway_pid" 2>/dev/null || { echo "FAIL: sway went away: $(tail -n 5 "$tmp/sway.log")"; fail=1; }
exit $fail
