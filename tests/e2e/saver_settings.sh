#!/usr/bin/env bash
# The xscreensaver settings of packaging/nightlights.xml: in the format the settings dialog reads
# (the grammar in packaging/xscreensaver-settings.rng, which the daemon's own files must pass too),
# offering "Random" and the four effects and "Show frame rate"; every command line the dialog can
# build from it is one the program accepts; and the README's ~/.xscreensaver settings name one
# of those command lines, once, as the one saver.
set -euo pipefail
bin="$1"
src=$(cd "$(dirname "$0")/../.." && pwd)
xml="$src/packaging/nightlights.xml"
rng="$src/packaging/xscreensaver-settings.rng"
command -v xmllint >/dev/null || { echo "xmllint is not installed"; exit 77; }

fail=0
no() { echo "$*"; fail=1; }

xmllint --noout --relaxng "$rng" "$xml" 2>&1 | grep -v ' validates$' && no "nightlights.xml is not in the settings format"
# The grammar is the dialog's, not one written to fit our file: the daemon's own files pass it.
stock=(/usr/share/xscreensaver/config/*.xml)
if [ "${#stock[@]}" -lt 50 ]; then
  no "only ${#stock[@]} of the daemon's settings files: is xscreensaver-data-extra installed?"
else
  bad=$(xmllint --noout --relaxng "$rng" "${stock[@]}" 2>&1 | grep -v ' validates$' || true)
  [ -z "$bad" ] || no "the grammar refuses the daemon's own settings: $bad"
fi

query() { xmllint --xpath "$1" "$xml" 2>/dev/null || true; }

name=$(query 'string(/screensaver/@name)')
[ "$name" = nightlights ] || no "the settings are not for nightlights: '$name'"
fixed=$(query 'string(/screensaver/command/@arg)')
[ "$fixed" = "--root" ] || no "the command's fixed argument is '$fixed', not --root"
[ "$(query 'count(/screensaver/command)')" = 1 ] || no "more than one fixed argument"

mapfile -t effects < <(query '//select[@id="effect"]/option/@arg-set' | sed 's/^ *arg-set="\(.*\)"$/\1/')
# Random first, then each effect that --help names, in its order.
wanted="--effect=random"
for key in $("$bin" --help | grep -o -- '--effect=[^ ]*' | head -1 | cut -d= -f2 | tr '|' ' '); do
  [ "$key" = random ] || wanted+=" --effect=$key"
done
[ "$wanted" != "--effect=random" ] || no "--help names no effects"
[ "${effects[*]:-}" = "$wanted" ] || no "the effect choice offers '${effects[*]:-}', not '$wanted'"
[ "$(query 'string(//select[@id="effect"]/option[@arg-set="--effect=random"]/@_label)' | cut -d' ' -f1)" = Random ] ||
  no "the random choice is not labelled Random"
[ "$(query 'count(//select[@id="effect"]/option[not(@arg-set)])')" = 0 ] ||
  no "an effect choice without an argument would start the menu, which waits for a key"
fps=$(query 'string(//boolean[@_label="Show frame rate"]/@arg-set)')
[ "$fps" = "--fps" ] || no "'Show frame rate' sets '$fps', not --fps"

# Every command line the dialog can build: the fixed argument, an effect, the frame rate or not.
# The program reads them all (--help then ends it before anything is shown). A program without
# the hack options cannot: the rest is checked, and the test then counts as skipped, not passed.
hack_options=yes
"$bin" --help | grep -- '--root' >/dev/null || hack_options=no
for effect in "${effects[@]}"; do
  [ $hack_options = yes ] || break
  for extra in "" "$fps"; do
    # shellcheck disable=SC2086
    if ! out=$("$bin" $fixed $effect $extra --help 2>&1 >/dev/null); then
      no "the program refuses the dialog's 'nightlights $fixed $effect $extra': ${out%%$'\n'*}"
    fi
  done
done

# The README's ~/.xscreensaver settings.
readme="$src/README.md"
grep -qE '^mode: +one$' "$readme" || no "the README does not set 'mode: one'"
grep -qE '^selected: +0$' "$readme" || no "the README does not set 'selected: 0'"
programs=$(awk '/^programs:/ { on = 1; next } on { print; if ($0 !~ /\\$/) exit }' "$readme")
lines=$(echo "$programs" | grep -c .)
[ "$lines" -eq 1 ] || no "the README's programs: list has $lines lines, not one"
words=$(echo "$programs" | sed 's/\\n\\\?$//; s/^ *//; s/ *$//' | tr -s ' ')
[ "$words" = "$name $fixed ${effects[0]}" ] ||
  no "the README's programs: line '$words' is not what the dialog writes for Random: '$name $fixed ${effects[0]}'"

# The manual page gives the same settings.
page="$(dirname "$bin")/nightlights.1"
if [ -f "$page" ] && command -v man >/dev/null; then
  rendered=$(LC_ALL=C MANWIDTH=100 man -l "$page" 2>/dev/null | tr -s ' ')
  for want in "mode: one" "selected: 0" "programs: \\" " $words \\n"; do
    [[ "$rendered" == *"$want"* ]] || no "the manual page lacks the README's '$want'"
  done
else
  no "no manual page at $page"
fi
if [ $fail -eq 0 ] && [ $hack_options = no ]; then
  echo "the program takes no --root: its reading of the dialog's command lines is not checked"
  exit 77
fi
exit $fail
