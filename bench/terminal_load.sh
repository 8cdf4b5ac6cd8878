#!/usr/bin/env bash
# By hand: what the terminal display costs while each effect runs in a 160x50 tmux pane — bytes
# written to the terminal per second and CPU time per wall second of the whole program.
#   bench/terminal_load.sh build/nightlights [seconds per effect] [--colors=...]
set -euo pipefail
bin="$(realpath "$1")"
seconds="${2:-10}"
colors="${3:---colors=truecolor}"
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }

sock="nightlights-load-$$"
T() { tmux -L "$sock" -f /dev/null "$@"; }
tmp=$(mktemp -d)
trap 'T kill-server 2>/dev/null || true; rm -rf "$tmp"' EXIT
ticks=$(getconf CLK_TCK)

# Bytes the process has written (only the terminal: standard output is the terminal too, but the
# program writes nothing there while it shows the screen) and its CPU ticks.
sample() {
  local pid=$1
  local wchar cpu
  wchar=$(awk '/^wchar:/ {print $2}' "/proc/$pid/io")
  cpu=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  echo "$wchar $cpu $(date +%s.%N)"
}

printf '%-15s %12s %14s\n' effect "bytes/s" "CPU/wall"
for effect in 1 2 3 4; do
  T kill-session -t load 2>/dev/null || true
  T new-session -d -s load -x 160 -y 50 \
    "bash -c 'echo \$\$ >$tmp/pid; exec $bin --display=terminal $colors --effect=$effect'"
  sleep 1
  pid=$(cat "$tmp/pid")
  read -r w0 c0 t0 < <(sample "$pid")
  sleep "$seconds"
  read -r w1 c1 t1 < <(sample "$pid")
  T send-keys -t load x
  awk -v e="$effect" -v w0="$w0" -v w1="$w1" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" \
    -v hz="$ticks" 'BEGIN {
      dt = t1 - t0
      printf "%-15s %12.0f %13.1f%%\n", "effect " e, (w1 - w0) / dt, 100 * (c1 - c0) / hz / dt
    }'
  sleep 0.5
done
