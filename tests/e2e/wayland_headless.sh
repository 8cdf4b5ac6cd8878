#!/usr/bin/env bash
# Under a Wayland compositor with no X server and no seat (weston's headless backend), where
# SDL's Wayland driver would crash: --display=window says so in one line and shows the screen
# without a window instead (no terminal here), the menu and an effect run, Esc ends it with exit
# code 0; auto says the same in one line as it takes the next display, so that a saver never
# "starts" unseen without a word.
set -uo pipefail
bin="$1"
command -v weston >/dev/null || { echo "skipped: weston is not installed"; exit 77; }
tmp=$(mktemp -d)
weston_pid=""
cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
chmod 700 "$tmp"
export XDG_RUNTIME_DIR="$tmp"
unset DISPLAY SDL_VIDEODRIVER
env -u WAYLAND_DISPLAY weston --backend=headless-backend.so --socket=nl-test --idle-time=0 \
  --no-config >"$tmp/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$tmp/nl-test" ] && break; sleep 0.05; done
[ -S "$tmp/nl-test" ] || { echo "skipped: weston did not start: $(tail -n 3 "$tmp/weston.log")"; exit 77; }
export WAYLAND_DISPLAY=nl-test

source "$(dirname "$(realpath "$0")")/lib/checks.sh"
for display in window auto; do
  timeout 20 "$bin" --display=$display --stats >"$tmp/out" 2>"$tmp/err" \
    < <(printf '2 \033')
  rc=$?
  check '[ "$rc" -eq 0 ]' "--display=$display: exit code $rc: $(head -c 1000 "$tmp/err")"
  check 'grep -q "Quorbel Nightlights 5.0 - Main Menu" "$tmp/out"' "--display=$display: no menu"
  check 'grep -q "^ScatterCircles: " "$tmp/err"' "--display=$display: effect 2 did not run"
  others=$(grep -v "^ScatterCircles: " "$tmp/err")
  check '[ "$(grep -c . <<<"$others")" -eq 1 ] && grep -q "^nightlights: cannot open a window: .*seat.*instead$" <<<"$others"' \
    "--display=$display: not one line about the window: $others"
done
kill -0 "$weston_pid" 2>/dev/null || { echo "FAIL: weston went away"; fail=1; }
exit $fail
