#!/usr/bin/env bash
# The manual page renders without warnings and says what --help says: its summary and every
# option with its description, and no option that --help lacks.
set -euo pipefail
bin="$1"
page="$(dirname "$bin")/nightlights.1"
command -v man >/dev/null || { echo "man is not installed"; exit 77; }
[ -f "$page" ] || { echo "no manual page at $page"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail=0
for locale in C C.UTF-8; do
  LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" >"$tmp/page.$locale" 2>"$tmp/err"
  if [ -s "$tmp/err" ]; then
    echo "man warns ($locale):"; cat "$tmp/err"; fail=1
  fi
done
rendered=$(tr -s ' \n' '  ' <"$tmp/page.C")

# Options of --help as "term description", continuation lines joined.
"$bin" --help | awk '
  /^ +-/ { if (entry != "") print entry; sub(/^ +/, ""); term = $0; sub(/  .*/, "", term);
           desc = $0; sub(/^[^ ]*( [^ ]+)*  +/, "", desc); if (desc == $0) desc = "";
           entry = term (desc == "" ? "" : " " desc); next }
  /^ +[^ -]/ && entry != "" { sub(/^ +/, ""); entry = entry " " $0; next }
  { if (entry != "") print entry; entry = "" }
  END { if (entry != "") print entry }' | tr -s ' ' >"$tmp/options"
help_count=$(wc -l <"$tmp/options")
[ "$help_count" -gt 0 ] || { echo "no options found in --help"; exit 1; }

while IFS= read -r entry; do
  case "$rendered" in
    *" $entry "*) ;;
    *) echo "missing from the manual page: $entry"; fail=1 ;;
  esac
done <"$tmp/options"

summary=$("$bin" --help | sed -n '2,/^$/p' | tr -s ' \n' '  ' | sed 's/ $//')
case "$rendered" in
  *"$summary"*) ;;
  *) echo "summary missing from the manual page: $summary"; fail=1 ;;
esac

# The OPTIONS section lists as many options as --help.
man_count=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' "$tmp/page.C" | grep -c '^       -' || true)
if [ "$man_count" -ne "$help_count" ]; then
  echo "the manual page lists $man_count options, --help $help_count"; fail=1
fi
exit $fail
