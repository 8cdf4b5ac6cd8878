#!/usr/bin/env bash
# The terminal display through a link of 960 bytes a second (a tmux pane behind a relay that
# reads the program's pty no faster): frames never back up and stay small, so a key in an effect
# brings the whole menu back after a few kilobytes, not after every stale frame; at the end the
# terminal's modes are given back whole.
set -euo pipefail
bin="$(realpath "$1")"
link="$(dirname "$bin")/nightlights_slowlink"
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
[ -x "$link" ] || { echo "no $link"; exit 77; }

tmp=$(mktemp -d)
sock="nightlights-slow-$$"
T() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  T kill-server 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
T start-server \; set -g exit-empty off \; set -g escape-time 0

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  T capture-pane -t nl -p 2>/dev/null | sed -n '1,30p' || true
  exit 1
}
screen() { T capture-pane -t nl -p; }
wait_screen() {
  for _ in $(seq 600); do
    screen | grep -F -- "$1" >/dev/null && return 0
    sleep 0.1
  done
  return 1
}

cat >"$tmp/run.sh" <<'EOS'
tmp="$1"; shift
unset DISPLAY WAYLAND_DISPLAY
"$@"
echo "$?" >"$tmp/exit"
exec sleep 600
EOS

T new-session -d -s nl -x 80 -y 25 \
  "bash $tmp/run.sh $tmp $link 960 $tmp/log 'Main Menu' $bin --display=terminal --colors=16"
T set -t nl window-size manual
wait_screen "Quorbel Nightlights 5.0 - Main Menu" || fail "no menu"
T send-keys -t nl 2
# Long enough for far more frames than the link can carry.
sleep 6
count() { tr -d ' ' <"$tmp/log.count"; }
before=$(count)
T send-keys -t nl x
# The whole menu: its lines there, nothing left of the effect's picture.
menu_whole() { screen | grep -F "Which screenaver" >/dev/null && ! screen | grep -E "▀|▄" >/dev/null; }
for _ in $(seq 1200); do menu_whole && break; sleep 0.05; done
menu_whole || fail "no whole menu after the effect"
carried=$(($(count) - before))
echo "bytes carried from the key to the whole menu: $carried"
# The menu with its clear is about 1 KB; at most a small part of a frame of the effect before it.
[ "$carried" -le 4000 ] || fail "$carried bytes before the menu was whole"
T send-keys -t nl Escape
for _ in $(seq 300); do [ -s "$tmp/exit" ] && break; sleep 0.1; done
[ "$(cat "$tmp/exit" 2>/dev/null)" = 0 ] || fail "exit code $(cat "$tmp/exit" 2>/dev/null)"
modes=$(T display -p -t nl '#{cursor_flag} #{wrap_flag}')
[ "$modes" = "1 1" ] || fail "cursor and wrap: $modes, not 1 1"
echo "ok"
