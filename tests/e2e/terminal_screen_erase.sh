#!/usr/bin/env bash
# The terminal display in GNU screen (inside a tmux pane of 80x25, read back from tmux): screen
# erases to the terminal's own background whatever the pen, so every black cell of the menu, of
# a picture and of the menu after it has to be written black; read back, the menu's cells below
# its title band are all black.
set -euo pipefail
bin="$(realpath "$1")"
command -v screen >/dev/null || { echo "screen is not installed"; exit 77; }
source "$(dirname "$(realpath "$0")")/lib/tmux_host.sh"
source "$(dirname "$(realpath "$0")")/lib/checks.sh"

# The colours of the cells matter here: shown with their escape sequences.
fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  T capture-pane -t nl -e -p 2>/dev/null | cat -v | sed -n '1,30p' || true
  exit 1
}

cat >"$tmp/run.sh" <<'EOS'
tmp="$1"; shift
unset DISPLAY WAYLAND_DISPLAY
"$@"
echo "$?" >"$tmp/exit"
EOS
# screen with no configuration of its own, its status line off.
printf 'startup_message off\nhardstatus ignore\n' >"$tmp/screenrc"
T new-session -d -s nl -x 80 -y 25 \
  "SCREENDIR=$tmp/sockets screen -c $tmp/screenrc -q bash $tmp/run.sh $tmp $bin --display=terminal --colors=16; exec sleep 600"
T set -t nl window-size manual

# The background of every cell of the pane, one line per row: "d" for the terminal's own, else
# the SGR number of its colour (40 to 47, 100 to 107).
backgrounds() {
  T capture-pane -t nl -e -N -p | python3 -c '
import re, sys
bg = "d"  # the colours of one line carry on into the next
for line in sys.stdin.read().split("\n")[:25]:
    cells = []
    for m in re.finditer(r"\x1b\[([0-9;]*)m|([^\x1b])", line):
        if m.group(2) is not None:
            cells.append(bg)
            continue
        for p in (m.group(1) or "0").split(";"):
            n = int(p or 0)
            if n in (0, 49): bg = "d"
            elif 40 <= n <= 47 or 100 <= n <= 107: bg = str(n)
    print(" ".join(cells))
'
}
# Rows 2 to 25 of the menu: 80 black cells each.
menu_black() {
  local rows
  rows=$(backgrounds | sed -n '2,25p')
  [ "$(grep -c . <<<"$rows")" = 24 ] || return 1
  ! grep -vx "$(printf '40 %.0s' $(seq 79))40" <<<"$rows" >/dev/null
}
menu_shown() { T capture-pane -t nl -p | grep -F "Which screenaver" >/dev/null; }

wait_for 10 menu_shown || fail "no menu"
wait_for 10 menu_black || fail "the menu's cells are not all black: $(backgrounds | sed -n '2,25p' | sort | uniq -c | head -3)"
# SpotDiscs: discs in colours over black, and black patches that a clear would leave.
T send-keys -t nl 4
picture() { T capture-pane -t nl -p | grep -E "▀|▄" >/dev/null; }
wait_for 10 picture || fail "no picture"
sleep 1
T send-keys -t nl x
wait_for 10 menu_shown || fail "no menu after the effect"
wait_for 10 menu_black || fail "the menu after the effect is not all black: $(backgrounds | sed -n '2,25p' | sort | uniq -c | head -3)"
T send-keys -t nl Escape
for _ in $(seq 100); do [ -s "$tmp/exit" ] && break; sleep 0.1; done
[ "$(cat "$tmp/exit" 2>/dev/null)" = 0 ] || fail "exit code $(cat "$tmp/exit" 2>/dev/null)"
echo "ok"
