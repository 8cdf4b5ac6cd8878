#!/usr/bin/env bash
# The terminal display through a link of 960 or 300 bytes a second (a tmux pane behind a relay
# that reads the program's pty no faster), at 80x25, 132x43 and 200x60: frames never back up and
# stay small whatever the size, so a key in an effect brings the whole menu back after a few
# kilobytes, not after every stale frame; at the end the terminal's modes are given back whole.
set -euo pipefail
bin="$(realpath "$1")"
link="$(dirname "$bin")/nightlights_slowlink"
[ -x "$link" ] || { echo "no $link"; exit 77; }
source "$(dirname "$(realpath "$0")")/lib/tmux_host.sh"
T set -g escape-time 0

cat >"$tmp/run.sh" <<'EOS'
tmp="$1"; shift
unset DISPLAY WAYLAND_DISPLAY
"$@"
echo "$?" >"$tmp/exit"
exec sleep 600
EOS

# One session: the menu, effect 2 for a while, a key, and the bytes the link carried from the key
# to the whole menu.
run() {
  local cols=$1 rows=$2 rate=$3
  rm -f "$tmp/exit" "$tmp/log" "$tmp/log.count"
  T kill-session -t nl 2>/dev/null || true
  T new-session -d -s nl -x "$cols" -y "$rows" \
    "bash $tmp/run.sh $tmp $link $rate $tmp/log 'Main Menu' $bin --display=terminal --colors=16"
  T set -t nl window-size manual
  wait_screen "Quorbel Nightlights 5.0 - Main Menu" 300 || fail "${cols}x$rows at $rate B/s: no menu"
  T send-keys -t nl 2
  # Long enough for far more frames than the link can carry.
  sleep 6
  local before carried start end
  before=$(tr -d ' ' <"$tmp/log.count")
  start=$(date +%s%N)
  T send-keys -t nl x
  # The whole menu: its lines there, nothing left of the effect's picture.
  menu_whole() { screen | grep -F "Which screenaver" >/dev/null && ! screen | grep -E "▀|▄" >/dev/null; }
  for _ in $(seq 1200); do menu_whole && break; sleep 0.05; done
  end=$(date +%s%N)
  menu_whole || fail "${cols}x$rows at $rate B/s: no whole menu after the effect"
  carried=$(($(tr -d ' ' <"$tmp/log.count") - before))
  echo "${cols}x$rows at $rate B/s: $carried bytes, $(((end - start) / 1000000)) ms from the key to the whole menu"
  # The menu with its clear is about 1 KB; at most a small part of a frame of the effect before it.
  [ "$carried" -le 4000 ] || fail "${cols}x$rows at $rate B/s: $carried bytes before the menu was whole"
  T send-keys -t nl Escape
  for _ in $(seq 300); do [ -s "$tmp/exit" ] && break; sleep 0.1; done
  [ "$(cat "$tmp/exit" 2>/dev/null)" = 0 ] || fail "exit code $(cat "$tmp/exit" 2>/dev/null)"
  local modes
  modes=$(T display -p -t nl '#{cursor_flag} #{wrap_flag}')
  [ "$modes" = "1 1" ] || fail "cursor and wrap: $modes, not 1 1"
}

for c in ${SLOW_LINK_CASES:-80x25@960 132x43@960 200x60@960 80x25@300}; do
  size=${c%@*}
  run "${size%x*}" "${size#*x}" "${c#*@}"
done
echo "ok"
