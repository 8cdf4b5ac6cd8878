#!/usr/bin/env bash
# The window frontend is a module (nightlights-window.so) loaded only to open a window: a run
# without one maps no SDL, X or Wayland library, and one that draws its own pixels into a window
# without a GPU no SDL. A window loads the module from the binary's own folder or the private
# library folder beside it, never from the current folder, and not when others may write it. A
# module that is missing, broken or of no use gives one line, and auto goes on without a display
# as it does when a window cannot be opened.
set -uo pipefail
bin=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/lib/checks.sh"
source "$(dirname "$(realpath "$0")")/lib/xvfb_host.sh"
graphical='libSDL2|libX11|libxcb|libwayland|libxkbcommon|libasound|libpulse|nightlights-window'

# The libraries a run maps or looks for, as the dynamic loader tells them.
loaded() { grep -ohE '(file=|calling init: )[^ ]*' "$@" | sed -E 's/^(file=|calling init: )//' | sort -u; }

LD_DEBUG=libs LD_DEBUG_OUTPUT="$tmp/version" "$bin" --version >/dev/null
printf '\033' | LD_DEBUG=libs LD_DEBUG_OUTPUT="$tmp/headless" "$bin" --display=none >/dev/null
check '! loaded "$tmp/version".* | grep -E "$graphical" >/dev/null' \
  "--version maps $(loaded "$tmp/version".* | grep -E "$graphical" | tr '\n' ' ')"
check '! loaded "$tmp/headless".* | grep -E "$graphical" >/dev/null' \
  "--display=none maps $(loaded "$tmp/headless".* | grep -E "$graphical" | tr '\n' ' ')"
check '! readelf -d "$bin" | grep -E "NEEDED.*($graphical)" >/dev/null' \
  "the binary links $(readelf -d "$bin" | grep -E "NEEDED.*($graphical)")"

# A window loads the module next to the binary, and SDL with it.
printf '\033' | timeout 20 env LD_DEBUG=libs LD_DEBUG_OUTPUT="$tmp/window" "$bin" \
  --display=window >/dev/null 2>"$tmp/err"
rc=$?
check '[ "$rc" -eq 0 ]' "--display=window: exit code $rc: $(head -c 500 "$tmp/err")"
module=$(dirname "$bin")/nightlights-window.so
check 'loaded "$tmp/window".* | grep -Fx "$module" >/dev/null' "the window did not load $module"
check 'loaded "$tmp/window".* | grep libSDL2 >/dev/null' "the window did not load SDL"

# Our own pixels into someone else's window, with no GPU (Xvfb has none): no SDL is loaded.
printf '\033' | timeout 20 env LD_DEBUG=libs LD_DEBUG_OUTPUT="$tmp/root" "$bin" --root \
  >/dev/null 2>"$tmp/err"
rc=$?
check '[ "$rc" -eq 0 ]' "--root: exit code $rc: $(head -c 500 "$tmp/err")"
check 'loaded "$tmp/root".* | grep -Fx "$module" >/dev/null' "--root did not load $module"
check '! loaded "$tmp/root".* | grep libSDL2 >/dev/null' "--root without a GPU loaded SDL"
# SDL is called only through the module's table, which loads it: a call the table lacks would
# leave an undefined symbol, and the module would not load.
check '! nm -D --undefined-only "$module" | grep -w "SDL_[A-Za-z0-9_]*" >/dev/null' \
  "the module calls SDL outside its table: $(nm -D --undefined-only "$module" | grep -ow "SDL_[A-Za-z0-9_]*" | tr '\n' ' ')"

# An SDL that cannot be loaded: the window says why in one line, and auto goes on without it.
mkdir -p "$tmp/nosdl"
printf 'not a library' >"$tmp/nosdl/libSDL2-2.0.so.0"
printf '\033' | setsid -w timeout 20 env LD_LIBRARY_PATH="$tmp/nosdl" "$bin" >"$tmp/out" 2>"$tmp/err"
rc=$?
check '[ "$rc" -eq 0 ] && grep "Main Menu" "$tmp/out" >/dev/null' "without SDL: exit code $rc or no menu"
check '[ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -E "^nightlights: cannot open a window on display $DISPLAY: cannot load SDL: .*; running without a display instead$" "$tmp/err" >/dev/null' \
  "without SDL: not the one line: $(head -c 500 "$tmp/err")"

# The binary alone in a folder of its own, run from a folder that holds a module: the module is
# not there for the binary. Each run: its exit code, the one line on stderr, the menu (or none).
mkdir -p "$tmp/alone/bin" "$tmp/cwd"
cp "$bin" "$tmp/alone/bin/nightlights"
cp "$module" "$tmp/cwd/nightlights-window.so"
alone() {
  local expected_rc=$1 line=$2 menu=$3
  shift 3
  local run="${*:-auto}"
  (cd "$tmp/cwd" && printf '\033' | setsid -w timeout 20 "$tmp/alone/bin/nightlights" "$@" \
    >"$tmp/out" 2>"$tmp/err")
  local rc=$?
  check '[ "$rc" -eq "$expected_rc" ]' "$run: exit code $rc, not $expected_rc"
  check '[ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -E "^nightlights: $line$" "$tmp/err" >/dev/null' \
    "$run: not the one line '$line': $(head -c 500 "$tmp/err")"
  if [ "$menu" = menu ]; then
    check 'grep "Main Menu" "$tmp/out" >/dev/null' "$run: no menu"
  else
    check '[ ! -s "$tmp/out" ]' "$run: wrote to standard output"
  fi
}
missing="the window frontend is not installed \(no nightlights-window\.so in $tmp/alone/[^ ]*\)"
alone 0 "$missing; running without a display instead" menu
alone 1 "$missing" none --display=window
alone 1 "$missing" none --root

# The installed layout: the module in the private folder that the line above names.
private=$(sed -n 's/.* in \(.*\))$/\1/p' "$tmp/err")
check '[[ "$private" == "$tmp/alone/"* && "$private" != "$tmp/alone/bin" ]]' \
  "the private folder is '$private'"
mkdir -p "$private"
cp "$module" "$private/"
printf '\033' | timeout 20 env LD_DEBUG=libs LD_DEBUG_OUTPUT="$tmp/installed" \
  "$tmp/alone/bin/nightlights" --display=window >/dev/null 2>"$tmp/err"
rc=$?
check '[ "$rc" -eq 0 ] && [ ! -s "$tmp/err" ]' "installed: exit code $rc: $(head -c 500 "$tmp/err")"
check 'loaded "$tmp/installed".* | grep -Fx "$private/nightlights-window.so" >/dev/null' \
  "installed: the module in $private was not loaded"

# A module that anyone may write is not run.
chmod o+w "$private/nightlights-window.so"
alone 0 "[^ ]*/nightlights-window\.so is writable by others or another user's: not loaded; running without a display instead" menu
chmod o-w "$private/nightlights-window.so"

# A file that is no shared object, and a shared object that is no module of ours.
printf 'not a module' >"$private/nightlights-window.so"
alone 0 "cannot load the window frontend: .*; running without a display instead" menu
cp "$(ldd "$bin" | awk '$1 ~ /^libz\.so/ {print $3}')" "$private/nightlights-window.so"
alone 0 "[^ ]*/nightlights-window\.so is not a window frontend of this build; running without a display instead" menu
alone 1 "[^ ]*/nightlights-window\.so is not a window frontend of this build" none --display=window
exit $fail
