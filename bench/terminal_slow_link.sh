#!/usr/bin/env bash
# By hand: a key pressed in an effect, through a terminal link of a fixed byte rate (a tmux pane
# behind tests' relay nightlights_slowlink): seconds until the menu is back on the screen, and
# bytes the link carried between the key and the menu.
#   bench/terminal_slow_link.sh build/nightlights [bytes per second] [seconds in the effect]
set -euo pipefail
bin="$(realpath "$1")"
rate="${2:-960}"
effect_seconds="${3:-10}"
link="$(dirname "$(realpath "$0")")/../build/nightlights_slowlink"
[ -x "$link" ] || { echo "build nightlights_slowlink first"; exit 1; }
sock="nightlights-slowbench-$$"
T() { tmux -L "$sock" -f /dev/null "$@"; }
tmp=$(mktemp -d)
trap 'T kill-server 2>/dev/null || true; rm -rf "$tmp"' EXIT
T start-server \; set -g exit-empty off \; set -g escape-time 0
T new-session -d -s nl -x 80 -y 25 \
  "$link $rate $tmp/log 'Main Menu' $bin --display=terminal --colors=16; sleep 600"
T set -t nl window-size manual
until T capture-pane -p -t nl | grep "Which screenaver" >/dev/null; do sleep 0.05; done
T send-keys -t nl 2
sleep "$effect_seconds"
start=$(date +%s.%N)
T send-keys -t nl x
until T capture-pane -p -t nl | grep "Which screenaver" >/dev/null; do sleep 0.02; done
end=$(date +%s.%N)
T send-keys -t nl Escape
for _ in $(seq 1200); do [ -s "$tmp/log" ] && break; sleep 0.1; done
read -r key_at menu_at <"$tmp/log" || true
awk -v s="$start" -v e="$end" -v r="$rate" -v k="${key_at:-0}" -v m="${menu_at:-0}" 'BEGIN {
  printf "%d bytes/s: key to menu %.2f s, %d bytes carried between\n", r, e - s, m - k
}'
