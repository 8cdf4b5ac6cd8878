# Sourced by bench/terminal_emulators.sh and bench/terminal_emulators_keys.sh: the terminal
# emulators installed, and how each is started at a size running a command.

# The emulators installed, in the order of the tables; "screen" and "tmux" are GNU screen and
# tmux inside an xterm.
installed_emulators() {
  local e
  for e in xterm uxterm urxvt st mlterm kitty alacritty xfce4-terminal sakura; do
    command -v "$e" >/dev/null && echo "$e"
  done
  command -v screen >/dev/null && echo screen
  command -v tmux >/dev/null && echo tmux
  return 0
}

# emulator_command EMULATOR COLUMNS ROWS NAME COMMAND...: the command line that starts EMULATOR
# COLUMNS x ROWS cells large running COMMAND; NAME names a screen session or a tmux socket.
emulator_command() {
  local e=$1 cols=$2 rows=$3 name=$4
  shift 4
  case "$e" in
    xterm | uxterm | urxvt | mlterm) echo "$e -geometry ${cols}x${rows}+0+0 -e $*" ;;
    st) echo "st -g ${cols}x${rows}+0+0 -e $*" ;;
    kitty) echo "kitty -o remember_window_size=no -o initial_window_width=${cols}c -o initial_window_height=${rows}c $*" ;;
    alacritty) echo "alacritty -o window.dimensions.columns=$cols -o window.dimensions.lines=$rows -e $*" ;;
    xfce4-terminal) echo "xfce4-terminal --disable-server --geometry ${cols}x${rows} -x $*" ;;
    sakura) echo "sakura -c $cols -r $rows -x '$*'" ;;
    screen) echo "xterm -geometry ${cols}x${rows}+0+0 -e screen -S $name $*" ;;
    tmux) echo "xterm -geometry ${cols}x${rows}+0+0 -e tmux -L $name -f /dev/null new-session $*" ;;
  esac
}

# A temporary folder $tmp and the background processes in $pids, which the exit trap ends newest
# first, so that the X servers go last.
tmp=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
