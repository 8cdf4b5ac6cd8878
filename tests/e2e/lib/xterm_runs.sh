# Sourced by the end-to-end scripts that run the program in a real xterm ($bin set): skips the
# test without xterm or xdotool, starts the display of xvfb_host.sh, and gives fail, the script
# $tmp/run.sh that the xterm runs, and run_in_xterm, which runs the program in an xterm and types
# keys into it, leaving in $tmp/sent what xterm was sent (its own log), in $tmp/err the program's
# standard error and in $tmp/exit its exit code.
command -v xterm >/dev/null || { echo "xterm is not installed"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_host.sh"

fail() {
  echo "FAIL: $*"
  echo "--- stderr:"
  cat "$tmp/err" 2>/dev/null || true
  exit 1
}

# The xterm runs this: the program (its pid kept) and its exit code; then it waits, so that the
# xterm stays until the end. No window of its own to open: the terminal display has to be the one.
cat >"$tmp/run.sh" <<'EOS'
tmp="$1"; shift
ulimit -c 0
bash -c 'echo $$ >"$0"; exec "$@"' "$tmp/pid" env -u DISPLAY -u COLORTERM "$@" 2>"$tmp/err"
echo "$?" >"$tmp/exit"
exec sleep 600
EOS

# run_in_xterm LOCALE "XTERM OPTIONS" "PROGRAM OPTIONS" KEYS...: the program with
# --display=terminal and the options given, in an xterm in LOCALE, COLORTERM unset; each key (an
# xdotool key name, or "type:TEXT" to type TEXT) a moment after the one before. Fails unless the
# program then ended with exit code 0.
run_in_xterm() {
  local locale="$1" xterm_options="$2" options="$3"
  shift 3
  rm -f "$tmp/pid" "$tmp/exit" "$tmp/sent"
  # shellcheck disable=SC2086 # the options are words
  LANG="$locale" LC_ALL="$locale" xterm $xterm_options -geometry 100x40+0+0 -l -lf "$tmp/sent" \
    -e bash "$tmp/run.sh" "$tmp" "$bin" --display=terminal $options &
  local xterm_pid=$!
  pids+=("$xterm_pid")
  await_terminal_taken
  local win
  win=$(xdotool search --sync --pid "$xterm_pid" | head -1)
  xdotool windowfocus --sync "$win"
  sleep 0.5
  local key
  for key in "$@"; do
    case "$key" in
      type:*) xdotool type "${key#type:}" ;;
      *) xdotool key "$key" ;;
    esac
    sleep 0.6
  done
  for _ in $(seq 100); do [ -s "$tmp/exit" ] && break; sleep 0.1; done
  [ -s "$tmp/exit" ] || fail "Esc did not end the program"
  [ "$(cat "$tmp/exit")" = 0 ] || fail "exit code $(cat "$tmp/exit")"
}
