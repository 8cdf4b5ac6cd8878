#!/usr/bin/env bash
# The colour depth asked of a real xterm whose TERM ("xterm") and COLORTERM (not set) tell only 16
# colours: the 24-bit colour it keeps when read back makes the menu's blue band 24-bit; with
# --colors=16 it is not asked and the band is the sixteen colours' blue. What the program wrote
# is read from xterm's own log of what it was sent.
set -euo pipefail
bin="$(realpath "$1")"
source "$(dirname "$0")/lib/xterm_runs.sh"

# The title band's background, VGA blue (0, 0, 170), in 24-bit.
band24=$'48;2;0;0;170'

run_in_xterm C.UTF-8 "-tn xterm" "" 2 Escape Escape
grep -aF $'\eP$qm' "$tmp/sent" >/dev/null || fail "the colours were not asked"
grep -aF "$band24" "$tmp/sent" >/dev/null || fail "no 24-bit title band in a plain xterm"
grep -aF "38;2;" "$tmp/sent" >/dev/null || fail "no 24-bit foreground"
echo "ok: TERM=xterm gets 24-bit colour"

run_in_xterm C.UTF-8 "-tn xterm" --colors=16 2 Escape Escape
grep -aF $'\eP$qm' "$tmp/sent" >/dev/null && fail "asked the colours with --colors=16"
grep -aF "48;2;" "$tmp/sent" >/dev/null && fail "24-bit colour with --colors=16"
grep -aF "44m" "$tmp/sent" >/dev/null || fail "no blue band with --colors=16"
echo "ok: --colors=16 forces"
