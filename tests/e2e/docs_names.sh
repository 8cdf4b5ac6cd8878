#!/usr/bin/env bash
# The developer documents name tests and files that exist: a test renamed or a file moved fails
# here until the documents follow.
set -uo pipefail
bin="$1"
src="$(cd "$(dirname "$0")/../.." && pwd)"
tests_bin="$(dirname "$bin")/tests/nightlights_tests"
. "$(dirname "$0")/lib/checks.sh"
docs=("$src/HACKING.md" "$src/NOT-BUGS.md" "$src/README.md" "$src/bench/README.md")

[ -x "$tests_bin" ] || { echo "no test binary at $tests_bin"; exit 1; }
# Every test as Suite.Name, parameters cut off, with and without the prefix of its instances.
listed=$("$tests_bin" --gtest_list_tests | awk '/^[^ ]/ {suite=$1; next} {print suite $1}' |
  sed -E 's#(\.[A-Za-z0-9_]+)/.*#\1#' | sed -E 'p; s#^[A-Za-z0-9_]+/##' | sort -u)
[ "$(wc -l <<<"$listed")" -gt 100 ] || { echo "the test binary lists too few tests"; exit 1; }

# `Suite.Name`, `Suite.*` and `Prefix/Suite.*` in backquotes.
mapfile -t named < <(grep -ohE '`([A-Z][A-Za-z0-9]*/)?[A-Z][A-Za-z0-9]*\.([A-Z][A-Za-z0-9]*|\*)`' "${docs[@]}" |
  tr -d '`' | sort -u)
check '[ "${#named[@]}" -gt 20 ]' "the documents name only ${#named[@]} tests"
for name in "${named[@]}"; do
  if [[ $name == *'.*' ]]; then
    check 'grep -F -- "${name%\*}" <<<"$listed" >/dev/null' "no test matches $name"
  else
    check 'grep -Fx -- "$name" <<<"$listed" >/dev/null' "no test $name"
  fi
done

# Paths in backquotes: from the top of the tree, or from src/ for a layer's folder.
mapfile -t paths < <(grep -ohE '`((src|tests|bench|tools|fuzz|cmake|packaging|docs)/|(host|pc|runtime|program|schedule|display|frontend|app)/)[A-Za-z0-9_./{},-]*`' "${docs[@]}" |
  tr -d '`' | sort -u)
check '[ "${#paths[@]}" -gt 20 ]' "the documents name only ${#paths[@]} paths"
for path in "${paths[@]}"; do
  case "$path" in
    src/* | tests/* | bench/* | tools/* | fuzz/* | cmake/* | packaging/* | docs/*) at="$src/$path" ;;
    *) at="$src/src/$path" ;;
  esac
  # adapter.{h,cpp}: each of them.
  if [[ $at =~ ^(.*)\{([^}]*)\}(.*)$ ]]; then
    IFS=, read -ra alts <<<"${BASH_REMATCH[2]}"
    for alt in "${alts[@]}"; do
      one="${BASH_REMATCH[1]}$alt${BASH_REMATCH[3]}"
      check '[ -e "$one" ]' "$path: no ${one#"$src"/}"
    done
  elif [[ ${path##*/} == *.* || $path == */ ]]; then
    check '[ -e "$at" ]' "$path: no such file or folder"
  else
    # host/ending: its header and source, or a program built from a source of that name.
    check 'compgen -G "$at.*" >/dev/null' "$path: no such file"
  fi
done
exit $fail
