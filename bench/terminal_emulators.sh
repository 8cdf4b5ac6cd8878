#!/usr/bin/env bash
# By hand: what real terminal emulators spend to show the terminal display, beside cmatrix in the
# same emulator at the same size and at the same time. Each effect, the idle menu and cmatrix run
# in an emulator of their own, each on an X server of its own, all at once (so under the same
# load of the machine); for each: the CPU of the emulator process and of its X server (utime +
# stime of /proc/PID/stat, all threads), the CPU of the program inside, and the bytes the program
# wrote a second and its writes a second (wchar and syscw of /proc/PID/io: only to the terminal,
# while it shows the screen).
#   bench/terminal_emulators.sh build/nightlights [SECONDS] [COLSxROWS] [EMULATORS...]
# Emulators default to every one of xterm uxterm urxvt st mlterm kitty alacritty xfce4-terminal
# sakura that is installed; "screen" and "tmux" are GNU screen and tmux inside an xterm (the
# xterm's CPU and the multiplexer's, added). Each shows what TERM and COLORTERM it sets and what
# the program asks of it.
set -euo pipefail
bin="$(realpath "$1")"
seconds="${2:-10}"
size="${3:-80x25}"
shift $(($# < 3 ? $# : 3))
emulators=("$@")
source "$(dirname "$0")/emulators.sh"
((${#emulators[@]})) || mapfile -t emulators < <(installed_emulators)
command -v cmatrix >/dev/null || { echo "cmatrix is not installed (apt-get install cmatrix)"; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 1; }
cols=${size%x*}
rows=${size#*x}
hz=$(getconf CLK_TCK)


runs=("cmatrix|cmatrix" "idle menu|$bin --display=terminal"
  "GradientDiscs|$bin --display=terminal --effect=1" "ScatterCircles|$bin --display=terminal --effect=2"
  "RippleRings|$bin --display=terminal --effect=3" "SpotDiscs|$bin --display=terminal --effect=4")

# One X server per run, for all the emulators in turn.
displays=()
for ((i = 0; i < ${#runs[@]}; i++)); do
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$tmp/display$i" 2>/dev/null &
  pids+=($!)
  xvfb_pid[i]=$!
done
for ((i = 0; i < ${#runs[@]}; i++)); do
  for _ in $(seq 100); do [ -s "$tmp/display$i" ] && break; sleep 0.1; done
  displays[i]=":$(cat "$tmp/display$i")"
done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The multiplexer's processes of run $2, its server and the client in the xterm.
mux_pids() {
  case "$1" in
    screen | tmux) pgrep -f "^(screen|SCREEN|tmux) .*nl-bench-$$-$2( |\$)" | tr '\n' ' ' ;;
  esac
}
# The CPU ticks of all the processes given together.
all_ticks() {
  local sum=0 p
  for p in "$@"; do sum=$((sum + $(ticks "$p"))); done
  echo "$sum"
}

printf '%-15s %-15s %10s %8s %9s %9s %9s %s\n' emulator run "bytes/s" "writes/s" terminal "X server" program "TERM / COLORTERM, colours"
for e in "${emulators[@]}"; do
  for ((i = 0; i < ${#runs[@]}; i++)); do
    rm -f "$tmp/pid$i" "$tmp/env$i"
    run=${runs[i]#*|}
    cat >"$tmp/run$i.sh" <<EOS
echo "\$TERM / \${COLORTERM:-}" >"$tmp/env$i"
echo \$\$ >"$tmp/pid$i"
exec env -u DISPLAY $run
EOS
    DISPLAY=${displays[i]} LIBGL_ALWAYS_SOFTWARE=1 bash -c "exec $(emulator_command "$e" "$cols" "$rows" "nl-bench-$$-$i" bash "$tmp/run$i.sh")" \
      >/dev/null 2>&1 &
    term_pid[i]=$!
    pids+=($!)
  done
  for ((i = 0; i < ${#runs[@]}; i++)); do
    for _ in $(seq 100); do [ -s "$tmp/pid$i" ] && break; sleep 0.1; done
  done
  sleep 2
  declare -a t0 x0 p0 w0 m0
  start=$(date +%s.%N)
  for ((i = 0; i < ${#runs[@]}; i++)); do
    prog[i]=$(cat "$tmp/pid$i" 2>/dev/null || echo 0)
    mux[i]=$(mux_pids "$e" "$i" || true)
    t0[i]=$(ticks "${term_pid[i]}")
    # shellcheck disable=SC2086 # a list of pids
    m0[i]=$(all_ticks ${mux[i]})
    x0[i]=$(ticks "${xvfb_pid[i]}")
    p0[i]=$(ticks "${prog[i]}")
    w0[i]=$(awk '/^wchar:/ {print $2}' "/proc/${prog[i]}/io" 2>/dev/null || echo 0)
    c0[i]=$(awk '/^syscw:/ {print $2}' "/proc/${prog[i]}/io" 2>/dev/null || echo 0)
  done
  sleep "$seconds"
  end=$(date +%s.%N)
  for ((i = 0; i < ${#runs[@]}; i++)); do
    t1=$(ticks "${term_pid[i]}")
    # shellcheck disable=SC2086 # a list of pids
    m1=$(all_ticks ${mux[i]})
    x1=$(ticks "${xvfb_pid[i]}")
    p1=$(ticks "${prog[i]}")
    w1=$(awk '/^wchar:/ {print $2}' "/proc/${prog[i]}/io" 2>/dev/null || echo 0)
    c1=$(awk '/^syscw:/ {print $2}' "/proc/${prog[i]}/io" 2>/dev/null || echo 0)
    awk -v e="$e" -v n="${runs[i]%%|*}" -v dt="$(echo "$end - $start" | bc)" -v hz="$hz" \
      -v t="$((t1 - t0[i] + m1 - m0[i]))" -v x="$((x1 - x0[i]))" -v p="$((p1 - p0[i]))" \
      -v w="$((w1 - w0[i]))" -v c="$((c1 - c0[i]))" -v env="$(cat "$tmp/env$i" 2>/dev/null)" 'BEGIN {
        printf "%-15s %-15s %10.0f %8.1f %8.1f%% %8.1f%% %8.1f%% %s\n", e, n, w / dt, c / dt,
          100 * t / hz / dt, 100 * x / hz / dt, 100 * p / hz / dt, env }'
    kill "${prog[i]}" 2>/dev/null || true
  done
  sleep 0.5
  for ((i = 0; i < ${#runs[@]}; i++)); do kill "${term_pid[i]}" 2>/dev/null || true; done
  if [ "$e" = tmux ]; then
    for ((i = 0; i < ${#runs[@]}; i++)); do tmux -L "nl-bench-$$-$i" kill-server 2>/dev/null || true; done
  fi
  sleep 0.5
done
