#!/usr/bin/env bash
# Where there is no Wayland layer shell (here an X display alone), --overlay and --background
# say so in one line and show the effect in a full-screen window instead; SIGTERM ends it with
# exit code 0. Wrong company for them is a usage error.
set -uo pipefail
bin="$1"
source "$(dirname "$(realpath "$0")")/lib/xvfb_host.sh"
source "$(dirname "$(realpath "$0")")/lib/checks.sh"

for option in --overlay --background; do
  "$bin" "$option" </dev/null >"$tmp/out" 2>"$tmp/err" &
  pid=$!
  size=""
  for _ in $(seq 100); do
    win=$("$host" find "Quorbel Nightlights 5.0") && size=$("$host" size "$win") &&
      [ "$size" = "1024 768" ] && "$host" lit "$win" | grep -v '^0$' >/dev/null && break
    sleep 0.05
  done
  check '[ "$size" = "1024 768" ]' "$option: the window is '$size', not full screen"
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  check '[ "$rc" -eq 0 ]' "$option: exit code $rc"
  check '[ "$(cat "$tmp/err")" = "nightlights: $option needs a Wayland compositor with the layer shell; showing the effect in a full-screen window instead" ]' \
    "$option: not the one line: $(head -c 500 "$tmp/err")"
done

for wrong in "--overlay --background" "--overlay --root" "--background --window-id=0x400001" \
  "--overlay --display=terminal"; do
  # shellcheck disable=SC2086
  "$bin" $wrong </dev/null >/dev/null 2>"$tmp/err"
  rc=$?
  check '[ "$rc" -eq 2 ]' "$wrong: exit code $rc"
  check 'head -n 1 "$tmp/err" | grep -E "^nightlights: --(overlay|background) (cannot go with|needs)" >/dev/null' \
    "$wrong: $(head -n 1 "$tmp/err")"
done
exit $fail
