#!/usr/bin/env bash
# By hand: the terminal display in each real terminal emulator installed, keys typed through the
# X server: 2 then x (ScatterCircles ended by a letter), 4 then ü (SpotDiscs ended by a Latin-1
# letter), the window resized meanwhile, then Esc; --stats says which effects ran. Then the same
# with NO_COLOR. Prints per emulator: the effects run, the exit code, whether the terminal's
# settings came back as found (stty -g before and after), and the same for NO_COLOR.
#   bench/terminal_emulators_keys.sh build/nightlights [EMULATORS...]
set -euo pipefail
bin="$(realpath "$1")"
shift
emulators=("$@")
source "$(dirname "$0")/emulators.sh"
((${#emulators[@]})) || mapfile -t emulators < <(installed_emulators)
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")"

# The program's options are in the script, not on the emulator's command line, where GTK's own
# parsing would take --display for itself.
cat >"$tmp/run.sh" <<EOS
tmp="$tmp"
set -- "$bin" --display=terminal --stats
EOS
cat >>"$tmp/run.sh" <<'EOS'
before=$(stty -g)
bash -c 'echo $$ >"$0"; exec "$@"' "$tmp/pid" env -u DISPLAY "$@" 2>"$tmp/err"
echo "$?" >"$tmp/code"
after=$(stty -g)
[ "$after" = "$before" ] && echo same >"$tmp/restored" || echo "changed ($before -> $after)" >"$tmp/restored"
echo done >"$tmp/exit"
exec sleep 600
EOS

one_run() {  # emulator, env...
  local e=$1
  shift
  rm -f "$tmp/pid" "$tmp/exit" "$tmp/code" "$tmp/restored" "$tmp/err"
  LIBGL_ALWAYS_SOFTWARE=1 env "$@" bash -c "exec $(emulator_command "$e" 100 40 "nl-keys-$$" bash "$tmp/run.sh")" >/dev/null 2>&1 &
  local tpid=$!
  pids+=("$tpid")
  for _ in $(seq 100); do [ -s "$tmp/pid" ] && break; sleep 0.1; done
  sleep 1.5
  local win
  win=$(timeout 5 xdotool search --sync --onlyvisible --pid "$tpid" 2>/dev/null | head -1 || true)
  [ -n "$win" ] || win=$(timeout 5 xdotool search --sync --onlyvisible --class "$e" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && xdotool windowfocus --sync "$win" 2>/dev/null || true
  for key in 2 x 4 udiaeresis resize Escape; do
    if [ "$key" = resize ]; then
      [ -n "$win" ] && xdotool windowsize "$win" 700 500 2>/dev/null || true
    else
      xdotool key "$key"
    fi
    sleep 0.7
  done
  for _ in $(seq 50); do [ -s "$tmp/exit" ] && break; sleep 0.1; done
  local effects
  effects=$(cut -d: -f1 "$tmp/err" 2>/dev/null | tr '\n' ' ')
  printf '%s|%s|%s' "${effects:-none}" "$(cat "$tmp/code" 2>/dev/null || echo "no end")" \
    "$(cat "$tmp/restored" 2>/dev/null || echo -)"
  kill "$tpid" 2>/dev/null || true
  [ "$e" = tmux ] && tmux -L "nl-keys-$$" kill-server 2>/dev/null || true
  [ "$e" = screen ] && screen -S "nl-keys-$$" -X quit 2>/dev/null || true
  sleep 0.5
}

printf '%-15s %-34s %-5s %-9s | NO_COLOR: %s\n' emulator "effects ended by x and ü" exit settings "effects, exit, settings"
for e in "${emulators[@]}"; do
  IFS='|' read -r eff code restored <<<"$(one_run "$e" TERM_PROGRAM_X=1)"
  IFS='|' read -r neff ncode nrestored <<<"$(one_run "$e" NO_COLOR=1)"
  printf '%-15s %-34s %-5s %-9s | %s %s %s\n' "$e" "$eff" "$code" "$restored" "$neff" "$ncode" "$nrestored"
done
