#!/usr/bin/env bash
# The terminal display as a job of an interactive shell in a tmux pane: stopped with SIGTSTP and
# sent on in the background with `bg`, it keeps its hands off the terminal (nothing drawn over the
# prompt, no answers to its queries left on the shell's input line, the settings the shell's) and
# stops again as a full-screen program does ("Stopped (tty output)"); `fg` brings it back whole
# and Esc ends it with the terminal as found. Started in the background (`&`) it does not take
# the terminal either, and comes up on `fg`.
set -euo pipefail
bin="$(realpath "$1")"
source "$(dirname "$(realpath "$0")")/lib/tmux_host.sh"
cleanup_more() { if [ -s "$tmp/pid" ]; then kill -KILL "$(cat "$tmp/pid")" 2>/dev/null; fi; }
T set -g escape-time 0
# Types a command line in the pane.
type_line() { T send-keys -t nl -l "$1"; T send-keys -t nl Enter; }
pid() { cat "$tmp/pid"; }
state() { ps -o stat= -p "$(pid)" | cut -c1; }
wait_state() {
  for _ in $(seq 100); do
    [ "$(state)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
# The last line of the screen with text on it.
last_line() { screen | grep -v '^ *$' | tail -1; }
# The settings the shell's as at the start: `stty -a` run in the pane into $1.
settings_as_before() {
  type_line "stty -a >$1"
  wait_screen '^P\$ ?$' || fail "no prompt after stty"
  sleep 0.3
  (cd "$tmp" && diff before "$1") || fail "$2"
}
# `fg` shows the menu again, Esc ends the program with exit code 0 and the settings as found.
fg_then_esc() {
  type_line "fg"
  wait_screen "Main Menu" || fail "fg did not bring the menu back"
  wait_state S || wait_state R || fail "not running after fg"
  T send-keys -t nl Escape
  wait_screen '^P\$ ?$' || fail "Esc did not end it"
  type_line 'echo "exit=$?"'
  wait_screen '^exit=0' || fail "exit code not 0"
  settings_as_before "after$1" "the settings differ after the end"
}

# No history file: a shell killed at the end would write one into the folder being removed.
T new-session -d -s nl -x 100 -y 30 \
  "env -i PATH=$PATH TERM=tmux-256color HOME=$tmp HISTFILE= bash --norc --noprofile -i"
T set -t nl window-size manual
type_line "PS1='P\$ '; cd $tmp; stty -a >before; clear"
wait_screen '^P\$ ?$' || fail "no prompt"
run="sh -c 'echo \$\$ >pid; exec \"\$0\" \"\$@\"' $bin --display=terminal --colors=16"

# In the foreground, stopped, then sent on in the background.
type_line "$run"
wait_screen "Main Menu" || fail "no menu"
kill -TSTP "$(pid)"
wait_state T || fail "not stopped by SIGTSTP"
wait_screen "Stopped" || fail "the shell did not report the stop"
type_line "clear"
sleep 0.3
type_line "bg"
sleep 2
screen | grep -E "Main Menu|▀|▄" >/dev/null && fail "drawn over the shell in the background"
[ "$(state)" = T ] || fail "not stopped in the background: state $(state)"
[ "$(last_line)" = 'P$' ] || fail "the input line holds '$(last_line)'"
type_line "jobs >jobs"
settings_as_before cooked "the terminal is not the shell's in the background"
grep -F "Stopped" "$tmp/jobs" >/dev/null || fail "jobs: $(cat "$tmp/jobs")"
# Back in the foreground: the menu drawn whole, Esc ends it.
fg_then_esc 1
echo "stopped and sent on: ok"

# Started in the background: it leaves the terminal alone until brought to the foreground.
type_line "clear"
sleep 0.3
rm -f "$tmp/pid"
type_line "$run &"
for _ in $(seq 50); do [ -s "$tmp/pid" ] && break; sleep 0.1; done
wait_state T || fail "started in the background, it is not stopped: state $(state)"
sleep 1
screen | grep -E "Main Menu|▀|▄" >/dev/null && fail "drawn over the shell from the background"
settings_as_before cooked2 "the terminal's settings were changed from the background"
[ "$(last_line)" = 'P$' ] || fail "the input line holds '$(last_line)'"
fg_then_esc 2
echo "started in the background: ok"
