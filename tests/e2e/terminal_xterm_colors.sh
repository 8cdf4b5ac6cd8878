#!/usr/bin/env bash
# The colour depth asked of a real xterm whose TERM ("xterm") and COLORTERM (not set) tell only 16
# colours: the 24-bit colour it keeps when read back makes the menu's blue band 24-bit; with
# --colors=16 it is not asked and the band is the sixteen colours' blue. What the program wrote
# is read from xterm's own log of what it was sent.
set -euo pipefail
bin="$(realpath "$1")"
command -v xterm >/dev/null || { echo "xterm is not installed"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
source "$(dirname "$0")/lib/xvfb_host.sh"

fail() {
  echo "FAIL: $*"
  echo "--- stderr:"
  cat "$tmp/err" 2>/dev/null || true
  exit 1
}

cat >"$tmp/run.sh" <<'EOS'
tmp="$1"; shift
ulimit -c 0
bash -c 'echo $$ >"$0"; exec "$@"' "$tmp/pid" env -u DISPLAY -u COLORTERM "$@" 2>"$tmp/err"
echo "$?" >"$tmp/exit"
exec sleep 600
EOS

# Runs the program in an xterm with TERM=xterm and the options given, shows effect 2 for a
# moment and ends it with Esc twice; what xterm was sent is left in $tmp/sent.
run_in_xterm() {
  rm -f "$tmp/pid" "$tmp/exit" "$tmp/sent"
  LANG=C.UTF-8 LC_ALL=C.UTF-8 xterm -tn xterm -geometry 100x40+0+0 -l -lf "$tmp/sent" \
    -e bash "$tmp/run.sh" "$tmp" "$bin" --display=terminal "$@" &
  xterm_pid=$!
  pids+=("$xterm_pid")
  await_terminal_taken
  win=$(xdotool search --sync --pid "$xterm_pid" | head -1)
  xdotool windowfocus --sync "$win"
  sleep 0.5
  for key in 2 Escape Escape; do
    xdotool key "$key"
    sleep 0.5
  done
  for _ in $(seq 100); do [ -s "$tmp/exit" ] && break; sleep 0.1; done
  [ -s "$tmp/exit" ] || fail "Esc did not end the program"
  [ "$(cat "$tmp/exit")" = 0 ] || fail "exit code $(cat "$tmp/exit")"
}

# The title band's background, VGA blue (0, 0, 170), in 24-bit.
band24=$'48;2;0;0;170'

run_in_xterm
grep -aF $'\eP$qm' "$tmp/sent" >/dev/null || fail "the colours were not asked"
grep -aF "$band24" "$tmp/sent" >/dev/null || fail "no 24-bit title band in a plain xterm"
grep -aF "38;2;" "$tmp/sent" >/dev/null || fail "no 24-bit foreground"
echo "ok: TERM=xterm gets 24-bit colour"

run_in_xterm --colors=16
grep -aF $'\eP$qm' "$tmp/sent" >/dev/null && fail "asked the colours with --colors=16"
grep -aF "48;2;" "$tmp/sent" >/dev/null && fail "24-bit colour with --colors=16"
grep -aF "44m" "$tmp/sent" >/dev/null || fail "no blue band with --colors=16"
echo "ok: --colors=16 forces"
