#!/usr/bin/env bash
# The real settings dialog, xscreensaver-settings from Debian, under Xvfb with a test home that
# holds the README's ~/.xscreensaver settings and with packaging/nightlights.xml among the
# daemon's own settings files: it reads our file without a warning, the saver it selects and
# previews is the README's command line, and (where the test may run the dialog as a user other
# than root, which the dialog insists on before it starts a preview) the program it starts in its
# preview window keeps running there. Nothing is installed: the settings folder is mounted over
# the system's in a mount namespace of the test's own.
set -euo pipefail
bin="$1"
command -v xscreensaver-settings >/dev/null || { echo "xscreensaver-settings is not installed"; exit 77; }
command -v unshare >/dev/null || { echo "unshare is not installed"; exit 77; }
config=/usr/share/xscreensaver/config
[ -d "$config" ] || { echo "no $config"; exit 77; }
# As root a mount namespace is enough, and the dialog then runs as nobody; otherwise in a user
# namespace of our own, where it counts as root and starts no preview.
if [ "$(id -u)" -eq 0 ]; then
  ns=(unshare -m)
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  ns=(unshare -rm)
  as_user=()
fi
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
chmod a+rx "$tmp" "$tmp/config" "$tmp/bin"
chmod a+rwx "$tmp/home"

log="$tmp/dialog.log"
HOME="$tmp/home" PATH="$tmp/bin:$PATH" "${ns[@]}" bash -c \
  'mount --bind "$1" "$2" && shift 2 && exec "$@" xscreensaver-settings --debug' \
  _ "$tmp/config" "$config" "${as_user[@]}" \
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

# The preview: the program, started with the dialog's window, is still drawing a moment later.
# A program without the hack options cannot be: the rest is checked, and the test then counts as
# skipped, not passed.
hack_options=yes
"$bin" --help | grep -- '--root' >/dev/null || hack_options=no
if [ $hack_options = no ]; then
  echo "the program takes no --root: the dialog's preview is not checked"
elif [ ${#as_user[@]} -gt 0 ]; then
  for _ in $(seq 50); do grep -q 'forked [0-9]* (nightlights)' "$log" && break; sleep 0.1; done
  preview=$(sed -n 's/.*forked \([0-9]*\) (nightlights).*/\1/p' "$log" | head -1)
  if [ -z "$preview" ]; then
    echo "the dialog started no preview"; fail=1
  else
    args=""
    for _ in $(seq 40); do  # from the fork to the program's own command line
      [ -e "/proc/$preview" ] || break
      args=$({ tr '\0' ' ' <"/proc/$preview/cmdline"; } 2>/dev/null | sed 's/ $//' || true)
      [[ "$args" == *--window-id* ]] && break
      sleep 0.05
    done
    case "$args" in
      *"nightlights ${command#nightlights } --window-id 0x"*) ;;
      *) echo "the preview runs '$args', not the README's command with --window-id"; fail=1 ;;
    esac
    sleep 1
    if grep -q "pid $preview (nightlights) died" "$log" || ! kill -0 "$preview" 2>/dev/null; then
      echo "the preview ended at once"; fail=1
    fi
  fi
else
  echo "not root: the dialog cannot be run as another user, so its preview is not checked"
fi
[ $fail -eq 0 ] || { echo "--- the dialog's log:"; grep -v 'pref changed' "$log" | head -40; }
# The previews go before the dialog that started them, so that none outlives the test.
for child in $(ps -o pid= --ppid "$dialog" 2>/dev/null); do kill "$child" 2>/dev/null || true; done
[ $fail -ne 0 ] || [ $hack_options = yes ] || exit 77
exit $fail
