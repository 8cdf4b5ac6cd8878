#!/usr/bin/env bash
# The terminal display in a real xterm with its default settings, keys typed through the X
# server: xterm's eight-bit input sends Alt with a letter as the letter with bit 7 set (Alt+x as
# U+00F8), and each of Alt+x, Alt+c, Alt+Shift+A and Ctrl+Alt+A ends the effect it is typed in;
# the arrow and function keys are ignored in the menu, and Esc ends the program.
set -euo pipefail
bin="$(realpath "$1")"
source "$(dirname "$0")/lib/xterm_runs.sh"

# A UTF-8 locale, in which xterm sends the eight-bit characters in UTF-8.
LANG=C.UTF-8 LC_ALL=C.UTF-8 xterm -geometry 100x40+0+0 \
  -e bash "$tmp/run.sh" "$tmp" "$bin" --display=terminal --stats &
xterm_pid=$!
pids+=("$xterm_pid")

await_terminal_taken

win=$(xdotool search --sync --pid "$xterm_pid" | head -1)
xdotool windowfocus --sync "$win"

# Each effect with the key that ends it; before them keys that the menu ignores. The pause lets
# each key arrive on its own, as typed.
for key in Up F5 ctrl+Left \
  2 alt+x \
  4 alt+c \
  1 alt+shift+a \
  3 ctrl+alt+a \
  Escape; do
  xdotool key "$key"
  sleep 0.3
done

for _ in $(seq 100); do [ -s "$tmp/exit" ] && break; sleep 0.1; done
[ -s "$tmp/exit" ] || fail "Esc did not end the program"
[ "$(cat "$tmp/exit")" = 0 ] || fail "exit code $(cat "$tmp/exit")"
effects=$(cut -d: -f1 "$tmp/err" | tr '\n' ' ')
[ "$effects" = "ScatterCircles SpotDiscs GradientDiscs RippleRings " ] ||
  fail "effects run: $effects"
echo "ok: $effects"
