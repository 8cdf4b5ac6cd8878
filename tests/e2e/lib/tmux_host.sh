# Sourced by the end-to-end scripts that drive the program in a tmux server of their own, after
# `set -euo pipefail` with $bin set. Sets $tmp and T (tmux on a server of the script's own, whose
# socket is in $tmp, so that nothing is left behind: tmux leaves its socket when killed), and
# gives fail, screen and wait_screen for the window "nl". A script that leaves more behind
# defines cleanup_more, which the exit trap runs first.
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

tmp=$(mktemp -d)
T() { tmux -S "$tmp/tmux" -f /dev/null "$@"; }
tmux_cleanup() {
  if declare -F cleanup_more >/dev/null; then cleanup_more || true; fi
  T kill-server 2>/dev/null || true
  rm -rf "$tmp"
}
trap tmux_cleanup EXIT
# The server stays up between the sessions: a session asked for while the server is leaving
# after the last one ended fails now and then with "server exited unexpectedly".
T start-server \; set -g exit-empty off

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  T capture-pane -t nl -p 2>/dev/null | sed -n '1,30p' || true
  exit 1
}
screen() { T capture-pane -t nl -p; }
# wait_screen [-v] PATTERN [TENTHS]: until the screen shows (with -v: no longer shows) the
# extended regular expression, for at most TENTHS tenths of a second (100).
wait_screen() {
  local invert=0
  if [ "$1" = -v ]; then
    invert=1
    shift
  fi
  for _ in $(seq "${2:-100}"); do
    if screen | grep -E -- "$1" >/dev/null; then
      [ $invert = 0 ] && return 0
    else
      [ $invert = 1 ] && return 0
    fi
    sleep 0.1
  done
  return 1
}
