#!/usr/bin/env bash
# Redirected standard input is read one byte per key poll: what follows the key that ended the
# program is left for whoever reads the input next, from a file and from a pipe.
set -euo pipefail
bin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail=0
check() {  # label, what the reader after us got, what it should have got
  if [ "$2" != "$3" ]; then
    echo "$1: the next reader got $(printf %q "$2"), not $(printf %q "$3")"
    fail=1
  fi
}

# From the menu: "x" is ignored, Esc ends the program, "rest of the file" is cat's.
printf 'x\033rest of the file\n' >"$tmp/keys"
{ "$bin" --display=none >"$tmp/menu"; cat >"$tmp/rest"; } <"$tmp/keys"
check "file, Esc in the menu" "$(cat "$tmp/rest")" "rest of the file"
grep -q "Which screenaver" "$tmp/menu" || { echo "no menu on standard output"; fail=1; }

# Through an effect: "2" starts it, "q" ends it, Esc ends the program; the rest is cat's.
printf '2q\033\033 and more' >"$tmp/keys"
{ "$bin" --display=none >/dev/null; cat >"$tmp/rest"; } <"$tmp/keys"
check "file, after an effect" "$(cat "$tmp/rest")" $'\033 and more'

# A pipe cannot be rewound: only one byte per read keeps the rest in it.
printf '1 \033piped rest' | { "$bin" --display=none >/dev/null; cat >"$tmp/rest"; }
check "pipe" "$(cat "$tmp/rest")" "piped rest"

# The end of the input ends the program; nothing is left.
printf '3x' | { "$bin" --display=none >/dev/null; cat >"$tmp/rest"; }
check "pipe at its end" "$(cat "$tmp/rest")" ""
exit $fail
