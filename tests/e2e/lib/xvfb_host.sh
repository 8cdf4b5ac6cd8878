# Sourced by the end-to-end scripts that need a virtual X display and the test helper
# nightlights_xsaverhost: $bin must be set, and XVFB_SCREEN may give the screen (WxHxDEPTH,
# 1024x768x24 unless set). Sets $host, $tmp, $here and DISPLAY, and keeps the background
# processes in $pids, which the exit trap ends newest first, so the X server goes last.
host="$(dirname "$bin")/nightlights_xsaverhost"
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
[ -x "$host" ] || { echo "no $host (Xlib missing at build time)"; exit 77; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  exec 9>&- 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# -noreset: a server that restarts when its last client leaves refuses the next one to connect.
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$tmp/display")"
unset WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TSAN_OPTIONS="${TSAN_OPTIONS:-} suppressions=$here/window-tsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:-} suppressions=$here/window-lsan.supp"
# Xvfb has no GPU: the window draws its own pixels and loads no GL, in every build.
unset SDL_RENDER_DRIVER

# await_terminal_taken: once a terminal emulator has started the program through a script that
# writes its pid to $tmp/pid, sets $pid and $tty when the program has taken the terminal (no
# line editing: keys typed before would wait for a line end). Calls the script's fail if not.
await_terminal_taken() {
  for _ in $(seq 100); do [ -s "$tmp/pid" ] && break; sleep 0.1; done
  [ -s "$tmp/pid" ] || fail "the program did not start"
  pid=$(cat "$tmp/pid")
  tty=$(readlink "/proc/$pid/fd/0") || fail "no terminal on the program's standard input"
  for _ in $(seq 100); do
    stty -F "$tty" -a 2>/dev/null | grep -- '-icanon' >/dev/null && break
    sleep 0.1
  done
  stty -F "$tty" -a | grep -- '-icanon' >/dev/null || fail "the terminal was not taken"
}
