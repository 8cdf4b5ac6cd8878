#!/usr/bin/env bash
# The terminal display in a real xterm in the C locale: not one byte above 127 is written (the
# menu's boxes and the pictures in ASCII, the pictures in coloured blanks), the menu's words are
# there to read, and ü typed (xterm sends its Latin-1 byte) ends an effect; in a UTF-8 xterm ü,
# typed as a key and as text, ends an effect too. Which effects ran, --stats tells.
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
bash -c 'echo $$ >"$0"; exec "$@"' "$tmp/pid" env -u DISPLAY "$@" 2>"$tmp/err"
echo "$?" >"$tmp/exit"
exec sleep 600
EOS

# Runs the program with --stats in an xterm in locale $1 and types the keys after it (xdotool
# key names; "type:TEXT" types TEXT), a moment apart; what xterm was sent is left in $tmp/sent.
run_in_xterm() {
  local locale="$1"
  shift
  rm -f "$tmp/pid" "$tmp/exit" "$tmp/sent"
  LANG="$locale" LC_ALL="$locale" xterm -geometry 100x40+0+0 -l -lf "$tmp/sent" \
    -e bash "$tmp/run.sh" "$tmp" "$bin" --display=terminal --stats &
  xterm_pid=$!
  pids+=("$xterm_pid")
  await_terminal_taken
  win=$(xdotool search --sync --pid "$xterm_pid" | head -1)
  xdotool windowfocus --sync "$win"
  sleep 0.5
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

effects_run() { cut -d: -f1 "$tmp/err" | tr '\n' ' '; }

# A ü that did not end effect 2 would leave the 3 to end it, and RippleRings would never run.
run_in_xterm C 2 udiaeresis 3 udiaeresis Escape
[ "$(effects_run)" = "ScatterCircles RippleRings " ] || fail "C locale, effects run: $(effects_run)"
high=$(LC_ALL=C tr -d '\000-\177' <"$tmp/sent" | wc -c)
[ "$high" = 0 ] || fail "$high bytes above 127 written in the C locale"
# The words of the menu, with the escape sequences between cells taken out (a blank already
# shown may be passed over by a cursor move).
text=$(LC_ALL=C sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$tmp/sent")
for words in Quorbel Nightlights screenaver? "[1-4," "640*480," "(Best"; do
  case "$text" in *"$words"*) ;; *) fail "the menu's \"$words\" not written" ;; esac
done
# The pictures in coloured blanks: far more backgrounds than the menu's blue and black.
backgrounds=$(LC_ALL=C grep -aoE $'\e\\[(4[0-7]|10[0-7]|48;[25];[0-9;]+)m ' "$tmp/sent" | sort -u | wc -l)
[ "$backgrounds" -ge 6 ] || fail "only $backgrounds backgrounds of blanks: no picture"
echo "ok: C locale: ASCII only, the menu readable, ü ends an effect"

run_in_xterm C.UTF-8 2 udiaeresis 4 type:ü Escape
[ "$(effects_run)" = "ScatterCircles SpotDiscs " ] || fail "UTF-8, effects run: $(effects_run)"
echo "ok: UTF-8: ü typed ends an effect"
