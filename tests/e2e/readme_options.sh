#!/usr/bin/env bash
# The README names every option that --help lists, so the two do not drift apart.
set -euo pipefail
bin="$1"
readme="$(cd "$(dirname "$0")/../.." && pwd)/README.md"

mapfile -t names < <("$bin" --help | grep -oE '^ +-[-a-z]+|, -[-a-z]+' | grep -oE '[a-z][-a-z]*' | sort -u)
[ "${#names[@]}" -gt 5 ] || { echo "found only ${#names[@]} options in --help"; exit 1; }
fail=0
for name in "${names[@]}"; do
  # One dash or two: the hack options are written either way.
  grep -qE -- "(^|[^-a-z])--?$name([^-a-z]|\$)" "$readme" || { echo "the README lacks --$name"; fail=1; }
done
exit $fail
