#!/usr/bin/env bash
# The real settings dialog, xscreensaver-settings from Debian, under Xvfb with a test home that
# holds the README's ~/.xscreensaver settings and with packaging/nightlights.xml among the
# daemon's own settings files: it reads our file without a warning, and the saver it selects and
# previews is the README's command line. Nothing is installed: the settings folder is mounted
# over the system's in a mount namespace of the test's own.
set -euo pipefail
bin="$1"
command -v xscreensaver-settings >/dev/null || { echo "xscreensaver-settings is not installed"; exit 77; }
command -v unshare >/dev/null || { echo "unshare is not installed"; exit 77; }
config=/usr/share/xscreensaver/config
[ -d "$config" ] || { echo "no $config"; exit 77; }
# As root a mount namespace is enough; otherwise one in a user namespace of our own.
if [ "$(id -u)" -eq 0 ]; then ns=(unshare -m); else ns=(unshare -rm); fi
"${ns[@]}" true 2>/dev/null || { echo "no mount namespace here"; exit 77; }

source "$(dirname "$0")/lib/xvfb_host.sh"
src=$(cd "$here/../.." && pwd)

mkdir -p "$tmp/config" "$tmp/home" "$tmp/bin"
cp "$config"/*.xml "$tmp/config/"
cp "$src/packaging/nightlights.xml" "$tmp/config/"
# The settings exactly as the README gives them.
awk '/^mode:/ { on = 1 } on { print } on && /^programs:/ { p = 1; next } p && !/\\$/ { exit }' \
  "$src/README.md" >"$tmp/home/.xscreensaver"
grep -q '^programs:' "$tmp/home/.xscreensaver" || { echo "no ~/.xscreensaver settings in the README"; exit 1; }
command=$(sed -n '/^programs:/{n;p}' "$tmp/home/.xscreensaver" | sed 's/\\n\\\?$//; s/^ *//; s/ *$//' | tr -s ' ')
ln -s "$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" "$tmp/bin/nightlights"

log="$tmp/dialog.log"
HOME="$tmp/home" PATH="$tmp/bin:$PATH" "${ns[@]}" bash -c \
  'mount --bind "$1" "$2" && exec xscreensaver-settings --debug' _ "$tmp/config" "$config" \
  >"$log" 2>&1 &
dialog=$!
pids+=("$dialog")

fail=0
for _ in $(seq 150); do grep -q 'scheduling preview' "$log" && break; sleep 0.1; done
sleep 0.5  # what the dialog says about the file it has just read
if ! kill -0 "$dialog" 2>/dev/null; then
  echo "the dialog ended:"; cat "$log"; exit 1
fi

grep -q "reading $config/nightlights.xml" "$log" || { echo "the dialog did not read nightlights.xml"; fail=1; }
if grep -i 'nightlights.xml' "$log" | grep -iv 'reading '; then
  echo "the dialog complains about nightlights.xml"; fail=1
fi
previews=$(sed -n 's/.*scheduling preview "\(.*\)"$/\1/p' "$log" | sort -u)
if [ "$previews" != "$command" ]; then
  echo "the dialog previews '$previews', not the README's '$command'"; fail=1
fi
[ $fail -eq 0 ] || { echo "--- the dialog's log:"; grep -v 'pref changed' "$log" | head -40; }
exit $fail
