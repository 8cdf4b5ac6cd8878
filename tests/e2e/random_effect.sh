#!/usr/bin/env bash
# --effect=random differs between instances started together (one per screen, or a daemon's
# restarts at whole seconds): twelve at once show more than one effect. All twelve alike by
# chance would happen once in four million runs.
set -uo pipefail
bin="$1"
. "$(dirname "$0")/lib/checks.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for i in $(seq 12); do
  printf x | "$bin" --display=none --effect=random --stats >/dev/null 2>"$tmp/$i" &
done
wait
names=$(cut -d: -f1 "$tmp"/* | sort -u)
check '[ "$(wc -l <"$tmp/1")" = 1 ]' "no run line: $(cat "$tmp/1")"
check '[ "$(wc -l <<<"$names")" -ge 2 ]' "twelve instances all showed $names"
echo "effects shown: $(tr '\n' ' ' <<<"$names")"
exit $fail
