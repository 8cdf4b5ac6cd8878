# Sourced by the end-to-end scripts that need a real Wayland compositor: Debian's sway, headless
# (no GPU, no input devices, no Xwayland), run as an unprivileged user since sway refuses root.
# $bin must be set. Sets $tmp, $helpers and WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK for
# the clients (which may be root: root reaches the user's sockets), and keeps the background
# processes in $pids, which the exit trap ends newest first, so that sway goes last.
# start_sway OUTPUTS [CONFIG LINES...] starts it; start_input starts the persistent virtual
# keyboard and pointer, and `input COMMAND` sends one command to it (see tests/tools/wlinput.c).
for tool in sway swaymsg grim setpriv; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
helpers=$(dirname "$bin")
for tool in nightlights_wlinput nightlights_pngcheck; do
  [ -x "$helpers/$tool" ] || { echo "no $helpers/$tool"; exit 1; }
done

tmp=$(mktemp -d)
pids=()
sway_pid=""
cleanup() {
  exec 7>&- 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
# The compositor's user reads its configuration and keeps its sockets here; the runtime folder
# is its own, as a session's is.
chmod 755 "$tmp"
user=nobody
group=$(id -gn nobody 2>/dev/null || echo nogroup)
[ "$(id -u)" -eq 0 ] || user=$(id -un)
mkdir -m 700 "$tmp/run"
[ "$(id -u)" -eq 0 ] && chown "$user:$group" "$tmp/run"
unset DISPLAY SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY SWAYSOCK
export SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR="$tmp/run"

start_sway() {
  local outputs=$1
  shift
  {
    echo "xwayland disable"
    echo "default_border none"
    # The tests' own keyboard and pointer are the only input.
    echo "focus_follows_mouse no"
    printf '%s\n' "$@"
  } >"$tmp/sway.config"
  chmod 644 "$tmp/sway.config"
  local as=()
  [ "$(id -u)" -eq 0 ] && as=(setpriv --reuid="$user" --regid="$group" --clear-groups)
  env -i PATH="$PATH" HOME="$tmp" XDG_RUNTIME_DIR="$tmp/run" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS="$outputs" \
    "${as[@]}" sway -c "$tmp/sway.config" >"$tmp/sway.log" 2>&1 &
  sway_pid=$!
  pids+=("$sway_pid")
  local sock=""
  for _ in $(seq 200); do
    sock=$(ls "$tmp/run"/sway-ipc.*.sock 2>/dev/null | head -n 1)
    [ -n "$sock" ] && [ -S "$tmp/run/wayland-1" ] && break
    sleep 0.05
  done
  [ -n "$sock" ] || { echo "sway did not start: $(tail -n 5 "$tmp/sway.log")"; exit 1; }
  export SWAYSOCK="$sock" WAYLAND_DISPLAY=wayland-1
  wait_for 10 swaymsg -t get_outputs >/dev/null ||
    { echo "sway does not answer: $(tail -n 5 "$tmp/sway.log")"; exit 1; }
}

# One virtual keyboard and pointer for the whole run, fed through a FIFO on descriptor 7.
start_input() {
  mkfifo "$tmp/input"
  "$helpers/nightlights_wlinput" <"$tmp/input" >"$tmp/input.out" 2>&1 &
  pids+=($!)
  exec 7>"$tmp/input"
  wait_for 10 grep -x ready "$tmp/input.out" >/dev/null ||
    { echo "the virtual keyboard did not start: $(cat "$tmp/input.out")"; exit 1; }
}

# input COMMAND: sends it and waits until the compositor has taken it.
input() {
  local before
  before=$(grep -c -x ok "$tmp/input.out")
  echo "$*" >&7
  wait_for 10 eval '[ "$(grep -c -x ok "$tmp/input.out")" -gt "$before" ]'
}

# send COMMAND: sends it without waiting, for timing what it does.
send() { echo "$*" >&7; }

# ms_to_end PID T0: waits up to 5 s, looking every 5 ms, for PID to end; says the milliseconds
# from T0 (date +%s%N) to then, or fails.
ms_to_end() {
  for _ in $(seq 1000); do
    if ! kill -0 "$1" 2>/dev/null; then
      ms_since "$2"
      return 0
    fi
    sleep 0.005
  done
  return 1
}

# lit OUTPUT: "PER_MILLE BAR_PIXELS" of what OUTPUT shows now (see tests/tools/pngcheck.cpp).
lit() {
  grim -o "$1" "$tmp/lit.png" 2>/dev/null && "$helpers/nightlights_pngcheck" lit "$tmp/lit.png"
}
# shows_picture OUTPUT: the output shows a picture that is not all black, and black bars.
shows_picture() {
  local l
  l=$(lit "$1") || return 1
  [ "${l% *}" -gt 5 ] && [ "${l#* }" -eq 0 ]
}

# ms_since NANOSECONDS: the milliseconds since that moment of date +%s%N.
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
