#!/usr/bin/env bash
# The terminal display in a real xterm in the C locale: not one byte above 127 is written (the
# menu's boxes and the pictures in ASCII, the pictures in coloured blanks), the menu's words are
# there to read, and ü typed (xterm sends its Latin-1 byte) ends an effect; in a UTF-8 xterm ü,
# typed as a key and as text, ends an effect too. Which effects ran, --stats tells.
set -euo pipefail
bin="$(realpath "$1")"
source "$(dirname "$0")/lib/xterm_runs.sh"

effects_run() { cut -d: -f1 "$tmp/err" | tr '\n' ' '; }

# A ü that did not end effect 2 would leave the 3 to end it, and RippleRings would never run.
run_in_xterm C "" --stats 2 udiaeresis 3 udiaeresis Escape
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

run_in_xterm C.UTF-8 "" --stats 2 udiaeresis 4 type:ü Escape
[ "$(effects_run)" = "ScatterCircles SpotDiscs " ] || fail "UTF-8, effects run: $(effects_run)"
echo "ok: UTF-8: ü typed ends an effect"
