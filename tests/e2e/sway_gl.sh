#!/usr/bin/env bash
# SDL's GL path on Wayland (SDL_VIDEODRIVER=wayland, SDL_RENDER_DRIVER=opengl; Mesa's llvmpipe
# draws it on the processor) under a headless sway, a full-screen effect running: the compositor
# ended by SIGTERM or SIGKILL ends the program promptly with exit code 0, nothing left running,
# round after round; SIGTERM to the program as the compositor goes ends it too, and so it does
# when the compositor has stopped answering (SIGSTOP), within the bound of an ending signal.
# Skipped where SDL cannot draw with GL.
set -uo pipefail
bin="$1"
here=$(dirname "$(realpath "$0")")
source "$here/lib/checks.sh"
source "$here/lib/sway_host.sh"

# The program's end after its compositor's, in ms; more under a sanitizer's leak scan.
limit_ms=1500
sanitizer_build "$bin" && limit_ms=6000
# What the GL, Wayland and SDL libraries keep until the process ends, the more so once the
# window is left without its teardown on a lost connection.
export LSAN_OPTIONS="${LSAN_OPTIONS:-} suppressions=$here/window-lsan.supp"
# The bound ends the process while its main thread is held inside the display's library, so the
# threads that thread would have joined are left: ThreadSanitizer must not count that a leak.
export TSAN_OPTIONS="${TSAN_OPTIONS:-} report_thread_leaks=0"

window_up() { swaymsg -t get_tree | grep '"app_id": "nightlights"' >/dev/null; }
# gl_drawn PID: the process has Mesa's GL loaded, so SDL draws through it.
gl_drawn() { grep -E 'libGL|libEGL' "/proc/$1/maps" >/dev/null 2>&1; }

# round SIGNAL_TO_SWAY [term]: a full-screen effect; SIGNAL to sway; with `term`, SIGTERM to the
# program right after. The program must end within the limit, with exit code 0.
round() {
  local sig=$1 also=${2:-}
  start_sway 1 "output HEADLESS-1 mode 1024x768 position 0 0"
  SDL_VIDEODRIVER=wayland SDL_RENDER_DRIVER=opengl \
    "$bin" --display=window --fullscreen --effect=2 </dev/null >/dev/null 2>"$tmp/err" &
  local pid=$!
  pids+=("$pid")
  if ! wait_for 20 window_up; then
    if ended "$pid" && grep -qiE 'renderer|GL|EGL' "$tmp/err"; then
      echo "skipped: no GL here: $(head -c 300 "$tmp/err")"
      exit 77
    fi
    echo "FAIL: no window on sway: $(head -c 500 "$tmp/err")"
    exit 1
  fi
  if ! gl_drawn "$pid"; then
    echo "skipped: SDL draws without GL here"
    exit 77
  fi
  # The effect fills the screen for a while, frames in flight.
  sleep 0.7
  local t0 limit=$limit_ms
  t0=$(date +%s%N)
  kill "-$sig" "$sway_pid"
  # A compositor that stops answering holds what waits on it: the signal's end is bounded.
  [ "$sig" = STOP ] && sleep 0.3 && limit=$((limit_ms + 3300))
  [ -n "$also" ] && kill -TERM "$pid" 2>/dev/null
  local took
  if took=$(ms_to_end "$pid" "$t0"); then
    echo "sway $sig${also:+ and SIGTERM}: the program ended after $took ms"
    check '[ "$took" -le "$limit" ]' "sway $sig${also:+ and SIGTERM}: the program ended after $took ms"
  else
    echo "FAIL: sway $sig${also:+ and SIGTERM}: the program still runs after 5 s" \
      "($(ps -o stat=,pcpu= -p "$pid"))"
    fail=1
    kill -TERM "$pid" 2>/dev/null
    wait_for 2 ended "$pid" || {
      echo "FAIL: and SIGTERM to it did not end it"
      kill -KILL "$pid" 2>/dev/null
    }
  fi
  wait "$pid"
  local rc=$?
  check '[ "$rc" -eq 0 ]' "sway $sig${also:+ and SIGTERM}: exit code $rc: $(head -c 3000 "$tmp/err")"
  # The window saw the hang-up itself and spared SDL's teardown of a dead connection.
  if [ "$sig" != STOP ] && [ -z "$also" ]; then
    check 'grep -x "nightlights: the connection to the display was lost" "$tmp/err" >/dev/null' \
      "sway $sig: the lost connection was not seen: $(head -c 300 "$tmp/err")"
  fi
  [ "$sig" = STOP ] && kill -KILL "$sway_pid"
  { wait "$sway_pid"; } 2>/dev/null
  local left
  left=$(pgrep -P "$$" -x nightlights || true)
  check '[ -z "$left" ]' "sway $sig: processes left: $left"
  pids=()
  rm -rf "$tmp/run"/* 2>/dev/null
}

for i in ${ROUNDS:-1 2 3 4}; do
  round TERM
  round KILL
done
round TERM term
round KILL term
round STOP term
exit $fail
