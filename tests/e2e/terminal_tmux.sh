#!/usr/bin/env bash
# The terminal display from the outside, in a tmux pane of 160x50: the menu read back from the
# screen, keys 1 to 4 each start their effect and a key returns, Esc and SIGTERM both end with
# exit code 0 and the terminal's settings and modes as they were; a resize down to 1x1 and back
# during an effect is survived; redirected standard output gets the menu's texts.
set -euo pipefail
bin="$(realpath "$1")"
source "$(dirname "$(realpath "$0")")/lib/tmux_host.sh"

# The pane runs this: the settings before, the program (its pid kept), its exit code, the
# settings after; then it waits, so that the screen can still be read.
cat >"$tmp/run.sh" <<'EOF'
tmp="$1"; shift
ulimit -c 0
# No window to open: auto has to pick the terminal.
unset DISPLAY WAYLAND_DISPLAY
stty -a >"$tmp/before"
bash -c 'echo $$ >"$0"; exec "$@"' "$tmp/pid" "$@"
echo "$?" >"$tmp/exit"
stty -a >"$tmp/after"
exec sleep 600
EOF

# A picture is drawn in half blocks, upper or lower, whichever the colours ask for.
picture="▀|▄"

wait_exit() {
  for _ in $(seq 100); do
    [ -s "$tmp/exit" ] && return 0
    sleep 0.1
  done
  return 1
}

start() {
  rm -f "$tmp/exit" "$tmp/pid" "$tmp/before" "$tmp/after"
  T kill-session -t nl 2>/dev/null || true
  T new-session -d -s nl -x 160 -y 50 "bash $tmp/run.sh $tmp $*"
  T set -t nl window-size manual
  wait_screen "Quorbel Nightlights 5.0 - Main Menu" || fail "no menu"
}

same_settings() {
  diff "$tmp/before" "$tmp/after" || fail "stty -a differs after the end"
  # tmux reads the pane's output on its own time: the last bytes the program wrote before it
  # exited may still be on their way when the exit code is already there.
  local modes
  for _ in $(seq 50); do
    modes=$(T display -p -t nl '#{cursor_flag} #{wrap_flag} #{alternate_on}')
    [ "$modes" = "1 1 0" ] && return 0
    sleep 0.05
  done
  fail "cursor, wrap, alternate screen: $modes, not 1 1 0"
}

title="                       Quorbel Nightlights 5.0 - Main Menu"
menu="$(printf '%s\n' "$title" "" " Which screenaver? [1-4, ESC]" "" \
  "   1.  VGA 320*200, 256 colors (Best looking)" "   2.  VGA 640*480, 16 colors" \
  "   3.  VGA 640*480, 16 colors" "   4.  EGA 640*200, 16 colors")"

# The menu, keys 1 to 4 and a key back, then Esc; auto picks the terminal, there being no window.
start "$bin"
[ "$(screen | head -8)" = "$menu" ] || fail "the menu's rows differ"
for key in 1 2 3 4; do
  T send-keys -t nl "$key"
  wait_screen -v "Main Menu" || fail "key $key did not leave the menu"
  # Circles drawn as half blocks.
  wait_screen "$picture" || fail "effect $key shows no picture"
  T send-keys -t nl x
  wait_screen "Main Menu" || fail "a key did not end effect $key"
done
T send-keys -t nl Escape
wait_exit || fail "Esc did not end the program"
[ "$(cat "$tmp/exit")" = 0 ] || fail "exit code $(cat "$tmp/exit") after Esc"
same_settings
# The menu stays above the prompt, the cursor below it.
[ "$(screen | head -8)" = "$menu" ] || fail "the menu is gone after Esc"
[ "$(T display -p -t nl '#{cursor_x},#{cursor_y}')" = "0,8" ] || fail "the cursor is not in row 9"
echo "Esc: ok"

# Keys that are no keys for the PC's services, and sequences not understood, do not end an
# effect; a function key does.
start "$bin" --display=terminal
T send-keys -t nl 2
wait_screen "$picture" || fail "effect 2 shows no picture"
T send-keys -t nl M-Enter
T send-keys -t nl -l $'\e[99~\e[?1;2c'
sleep 0.5
screen | grep -F "Main Menu" >/dev/null && fail "Alt+Enter or an unknown sequence ended the effect"
T send-keys -t nl F1
wait_screen "Main Menu" || fail "F1 did not end the effect"
T send-keys -t nl Up S-F5 C-Left M-x
sleep 0.3
kill -0 "$(cat "$tmp/pid")" || fail "keys in the menu ended the program"
T send-keys -t nl Escape
wait_exit || fail "Esc did not end the program"
same_settings
echo "other keys: ok"

# SIGTERM during an effect, after a resize to 1x1 and back.
start "$bin" --display=terminal
T send-keys -t nl 2
wait_screen "$picture" || fail "effect 2 shows no picture"
T resize-window -t nl -x 1 -y 1
sleep 0.3
T resize-window -t nl -x 7 -y 3
sleep 0.3
T resize-window -t nl -x 160 -y 50
sleep 0.3
wait_screen "$picture" || fail "no picture after the resizes"
kill -0 "$(cat "$tmp/pid")" || fail "the program died in the resizes"
kill -TERM "$(cat "$tmp/pid")"
wait_exit || fail "SIGTERM did not end the program"
[ "$(cat "$tmp/exit")" = 0 ] || fail "exit code $(cat "$tmp/exit") after SIGTERM"
same_settings
echo "SIGTERM: ok"

# SIGHUP from outside, in the menu.
start "$bin" --display=terminal
kill -HUP "$(cat "$tmp/pid")"
wait_exit || fail "SIGHUP did not end the program"
[ "$(cat "$tmp/exit")" = 0 ] || fail "exit code $(cat "$tmp/exit") after SIGHUP"
same_settings
echo "SIGHUP: ok"

# A crash signal: no end actions, but the terminal is given back all the same.
start "$bin" --display=terminal
T send-keys -t nl 1
wait_screen "$picture" || fail "effect 1 shows no picture"
kill -SEGV "$(cat "$tmp/pid")"
wait_exit || fail "SIGSEGV did not end the program"
[ "$(cat "$tmp/exit")" = 139 ] || fail "exit code $(cat "$tmp/exit") after SIGSEGV, not 139"
same_settings
echo "SIGSEGV: ok"

# Ctrl+C is a key: it ends an effect and is ignored by the menu, and SIGINT from outside ends.
start "$bin" --display=terminal
T send-keys -t nl 3
wait_screen -v "Main Menu" || fail "key 3 did not leave the menu"
T send-keys -t nl C-c
wait_screen "Main Menu" || fail "Ctrl+C did not end the effect"
T send-keys -t nl C-c
sleep 0.3
kill -0 "$(cat "$tmp/pid")" || fail "Ctrl+C in the menu ended the program"
kill -INT "$(cat "$tmp/pid")"
wait_exit || fail "SIGINT did not end the program"
[ "$(cat "$tmp/exit")" = 0 ] || fail "exit code $(cat "$tmp/exit") after SIGINT"
same_settings
echo "Ctrl+C and SIGINT: ok"

# Standard output redirected: the texts go there, the picture still to the terminal.
rm -f "$tmp/exit"
T kill-session -t nl
T new-session -d -s nl -x 160 -y 50 "bash $tmp/run.sh $tmp $bin --display=terminal >$tmp/out"
sleep 1
T send-keys -t nl Escape
wait_exit || fail "Esc did not end the program with its output redirected"
grep -q $'Quorbel Nightlights 5.0 - Main Menu                      \r$' "$tmp/out" ||
  fail "the menu's text is not in the redirected output"
same_settings
echo "redirected output: ok"

# The error report at start stands below where the cursor was, and waits for a key there.
rm -f "$tmp/exit"
T kill-session -t nl
T new-session -d -s nl -x 160 -y 50 "bash $tmp/run.sh $tmp $bin --display=terminal --adapter=ega"
wait_screen "Hit any key to return to system" || fail "no error report"
report="$(screen | head -4)"
[[ "$report" =~ ^$'\n'"Illegal function call in module NOCTURA  at address "[0-9A-F]{4}:[0-9A-F]{4}$'\n\n'"Hit any key to return to system"$ ]] ||
  fail "the report's lines differ"
sleep 0.3
[ ! -s "$tmp/exit" ] || fail "the report did not wait for a key"
T send-keys -t nl q
wait_exit || fail "a key did not end the report"
[ "$(cat "$tmp/exit")" = 0 ] || fail "exit code $(cat "$tmp/exit") after the report"
same_settings
[ "$(T display -p -t nl '#{cursor_x},#{cursor_y}')" = "0,4" ] || fail "the cursor is not below the report"
echo "error report: ok"
