#!/usr/bin/env bash
# The terminal display in a real st, which answers the cursor position query but never the status
# query: it still gets its frames at the frame rate (each one a write the program makes), none of
# them waiting for an answer that never comes, and Esc ends the program with exit code 0.
set -euo pipefail
bin="$(realpath "$1")"
command -v st >/dev/null || { echo "st is not installed"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
source "$(dirname "$0")/lib/xvfb_host.sh"

fail() {
  echo "FAIL: $*"
  exit 1
}

cat >"$tmp/run.sh" <<'EOS'
tmp="$1"; shift
ulimit -c 0
bash -c 'echo $$ >"$0"; exec "$@"' "$tmp/pid" env -u DISPLAY "$@" 2>"$tmp/err"
echo "$?" >"$tmp/exit"
exec sleep 600
EOS

st -g 100x40+0+0 -e bash "$tmp/run.sh" "$tmp" "$bin" --display=terminal --colors=16 2>"$tmp/st.log" &
st_pid=$!
pids+=("$st_pid")
await_terminal_taken
win=$(xdotool search --sync --pid "$st_pid" | head -1)
xdotool windowfocus --sync "$win"

writes() { sed -n 's/^syscw: //p' "/proc/$pid/io"; }
xdotool key 2
sleep 1
before=$(writes)
sleep 3
frames=$(($(writes) - before))
echo "writes in 3 s of effect 2: $frames"
# At the frame rate about 90; waiting for each answer, 2 or fewer.
[ "$frames" -ge 45 ] || fail "only $frames writes in 3 s: frames wait for an answer"
xdotool key x
sleep 0.5
xdotool key Escape
for _ in $(seq 100); do [ -s "$tmp/exit" ] && break; sleep 0.1; done
[ -s "$tmp/exit" ] || fail "Esc did not end the program"
[ "$(cat "$tmp/exit")" = 0 ] || fail "exit code $(cat "$tmp/exit")"
echo "ok"
