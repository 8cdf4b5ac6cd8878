#!/usr/bin/env bash
# The README's pictures in docs/ are what the program draws today: made again by
# tools/docs-pictures.sh, each holds the same pixels as the one committed, and every picture the
# README shows is one of them.
set -euo pipefail
bin="$1"
build=$(cd "$(dirname "$bin")" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
command -v script >/dev/null || { echo "script(1) is not installed"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$src/tools/docs-pictures.sh" "$build" "$tmp/made"

fail=0
made_count=0
for made in "$tmp"/made/*.png; do
  name=$(basename "$made")
  made_count=$((made_count + 1))
  if [ ! -f "$src/docs/$name" ]; then
    echo "docs/$name is not committed"; fail=1
  elif ! "$build/pngfit" same "$src/docs/$name" "$made"; then
    echo "docs/$name is no longer what the program draws"; fail=1
  fi
done
[ "$made_count" -eq 5 ] || { echo "tools/docs-pictures.sh made $made_count pictures, not 5"; fail=1; }
for committed in "$src"/docs/*.png; do
  [ -f "$tmp/made/$(basename "$committed")" ] ||
    { echo "docs/$(basename "$committed") is made by nothing"; fail=1; }
done

shown=$(grep -o '(docs/[^)]*\.png)' "$src/README.md" | tr -d '()' | sort -u)
[ "$(echo "$shown" | grep -c .)" -eq 5 ] ||
  { echo "the README shows $(echo "$shown" | grep -c .) pictures, not the 5 made"; fail=1; }
for picture in $shown; do
  [ -f "$tmp/made/$(basename "$picture")" ] || { echo "the README shows $picture, made by nothing"; fail=1; }
done

if [ $fail -ne 0 ]; then
  echo "after a change on purpose, make them again: tools/docs-pictures.sh $build $src/docs"
fi
exit $fail
