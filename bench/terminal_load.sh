#!/usr/bin/env bash
# By hand: what the terminal display costs, side by side with cmatrix (Debian's package) in the
# same run: each effect, the idle menu and cmatrix in a tmux pane of each size, bytes written to
# the terminal per second, CPU time per wall second of the whole process and its wake-ups
# (context switches) per second.
#   bench/terminal_load.sh [--before OTHER_BUILD] build/nightlights [seconds per run] [--colors=...]
#     [sizes...]
# Sizes default to 80x25 160x50 320x100. With --before, each run of the other build goes at the
# same time as the same run of this one, each beside its own cmatrix, so that both see the same
# load of the machine.
set -euo pipefail
before_bin=""
if [ "${1:-}" = --before ]; then
  before_bin="$(realpath "$2")"
  shift 2
fi
bin="$(realpath "$1")"
seconds="${2:-10}"
colors="${3:---colors=truecolor}"
shift $(($# < 3 ? $# : 3))
sizes=("$@")
((${#sizes[@]})) || sizes=(80x25 160x50 320x100)
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
command -v cmatrix >/dev/null || { echo "cmatrix is not installed (apt-get install cmatrix)"; exit 1; }

sock="nightlights-load-$$"
T() { tmux -L "$sock" -f /dev/null "$@"; }
tmp=$(mktemp -d)
trap 'T kill-server 2>/dev/null || true; rm -rf "$tmp"' EXIT
T start-server \; set -g exit-empty off

# Bytes the process has written (only the terminal: standard output is the terminal too, but the
# program writes nothing there while it shows the screen), its CPU time in nanoseconds over all
# its threads and of its main thread alone (from schedstat, finer than the clock ticks of stat),
# and its context switches, voluntary and not, over all its threads and of the main thread.
sample() {
  local pid=$1 wchar cpu main_cpu switches main
  wchar=$(awk '/^wchar:/ {print $2}' "/proc/$pid/io")
  cpu=$(cat /proc/"$pid"/task/*/schedstat | awk '{s += $1} END {printf "%.0f", s}')
  main_cpu=$(awk '{print $1}' /proc/"$pid"/task/"$pid"/schedstat)
  switches=$(cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ {s += $2} END {print s}')
  main=$(awk '/ctxt_switches/ {s += $2} END {print s}' /proc/"$pid"/task/"$pid"/status)
  echo "$wchar $cpu $main_cpu $switches $main $(date +%s.%N)"
}

# Runs each "name|command" in a pane of its own, all at the same time (so under the same load of
# the machine), and prints a line of figures for each.
measure() {  # size "name|command"...
  local size=$1
  shift
  local i=0 job
  for job in "$@"; do
    T new-session -d -s "load$i" -x "${size%x*}" -y "${size#*x}" \
      "bash -c 'echo \$\$ >$tmp/pid$i; exec ${job#*|}'"
    T set -t "load$i" window-size manual
    i=$((i + 1))
  done
  sleep 1.5
  local -a before after
  for ((i = 0; i < $#; i++)); do before[i]=$(sample "$(cat "$tmp/pid$i")"); done
  sleep "$seconds"
  for ((i = 0; i < $#; i++)); do after[i]=$(sample "$(cat "$tmp/pid$i")"); done
  i=0
  for job in "$@"; do
    T kill-session -t "load$i" 2>/dev/null || true
    read -r w0 c0 d0 s0 m0 t0 <<<"${before[i]}"
    read -r w1 c1 d1 s1 m1 t1 <<<"${after[i]}"
    awk -v s="$size" -v n="${job%%|*}" -v w0="$w0" -v w1="$w1" -v c0="$c0" -v c1="$c1" \
      -v d0="$d0" -v d1="$d1" -v s0="$s0" -v s1="$s1" -v m0="$m0" -v m1="$m1" -v t0="$t0" \
      -v t1="$t1" 'BEGIN {
        dt = t1 - t0
        printf "%-8s %-24s %12.0f %9.2f%% %9.2f%% %9.2f%% %10.1f %10.1f\n", s, n,
          (w1 - w0) / dt, 100 * (c1 - c0) / 1e9 / dt, 100 * (d1 - d0) / 1e9 / dt,
          100 * ((c1 - c0) - (d1 - d0)) / 1e9 / dt, (s1 - s0) / dt, (m1 - m0) / dt
      }'
    i=$((i + 1))
  done
  sleep 0.3
}

# CPU: of the whole process, in % of one core; main: of its main thread, where the display runs;
# others: the rest (the program's thread). wakeups/s: of the whole process; main/s: of its main
# thread.
printf '%-8s %-24s %12s %10s %10s %10s %10s %10s\n' size run "bytes/s" "CPU" "main" "others" \
  "wakeups/s" "main/s"
names=(GradientDiscs ScatterCircles RippleRings SpotDiscs)
for size in "${sizes[@]}"; do
  if [ -n "$before_bin" ]; then
    # cmatrix and both builds' runs side by side.
    measure "$size" "cmatrix|cmatrix" "idle menu, before|$before_bin --display=terminal $colors" \
      "idle menu|$bin --display=terminal $colors"
    for effect in 1 2 3 4; do
      measure "$size" "cmatrix|cmatrix" \
        "${names[effect - 1]}, before|$before_bin --display=terminal $colors --effect=$effect" \
        "${names[effect - 1]}|$bin --display=terminal $colors --effect=$effect"
    done
    continue
  fi
  measure "$size" "cmatrix|cmatrix"
  measure "$size" "idle menu|$bin --display=terminal $colors"
  for effect in 1 2 3 4; do
    measure "$size" "${names[effect - 1]}|$bin --display=terminal $colors --effect=$effect"
  done
done
