#!/usr/bin/env bash
# The terminal display through a link of 960 bytes a second (a tmux pane behind a relay that
# reads the program's pty no faster): frames never back up, so a key in an effect brings the
# menu back after a few kilobytes, not after every stale frame; at the end the terminal's modes
# are given back whole.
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
    screen | grep -qF -- "$1" && return 0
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
T send-keys -t nl x
wait_screen "Which screenaver" || fail "no menu after the effect"
T send-keys -t nl Escape
for _ in $(seq 300); do [ -s "$tmp/exit" ] && break; sleep 0.1; done
[ "$(cat "$tmp/exit" 2>/dev/null)" = 0 ] || fail "exit code $(cat "$tmp/exit" 2>/dev/null)"
read -r key_at menu_at <"$tmp/log"
[ "$menu_at" -ge 0 ] || fail "the menu never went through the link"
behind=$((menu_at - key_at))
echo "bytes passed between the key and the menu: $behind"
# The menu is about 2 KB; at most one frame of the effect may come before it.
[ "$behind" -le 8000 ] || fail "$behind bytes of stale frames before the menu"
modes=$(T display -p -t nl '#{cursor_flag} #{wrap_flag}')
[ "$modes" = "1 1" ] || fail "cursor and wrap: $modes, not 1 1"
echo "ok"
