#!/usr/bin/env bash
# Hostile starts: an X server that accepts the connection and never answers, signals that the
# parent ignores, too few descriptors, a file size limit, too little memory. The program ends
# when asked, keeps ignored signals ignored, and reports a resource it cannot have in one line.
set -uo pipefail
bin="$1"
. "$(dirname "$0")/lib/checks.sh"
tmp=$(mktemp -d)
listener=""
cleanup() {
  [ -n "$listener" ] && kill "$listener" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT


# An X server that takes the connection and says nothing, on an abstract socket of its own, so
# no file of the machine's X displays is touched.
display=$((300 + $$ % 500))
python3 - "$display" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\0/tmp/.X11-unix/X" + sys.argv[1])
s.listen(8)
held = []
while True:
    held.append(s.accept()[0])
PY
listener=$!
sleep 0.3
for args in "--display=window" "--root" "--effect=2 --display=window"; do
  # shellcheck disable=SC2086
  DISPLAY=":$display" "$bin" $args </dev/null >/dev/null 2>&1 &
  pid=$!
  sleep 0.5
  kill -TERM "$pid"
  if wait_for 2 ended "$pid"; then
    wait "$pid"
    rc=$?
    check '[ "$rc" = 0 ]' "mute X server, $args: exit code $rc after SIGTERM"
    echo "mute X server, $args: ended on SIGTERM"
  else
    check false "mute X server, $args: SIGTERM did not end it"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
  fi
done
kill "$listener"
listener=""

# Signals ignored by whoever started us stay ignored; the end of the input still ends the run.
mkfifo "$tmp/keys"
bash -c "trap '' HUP INT QUIT USR1 TERM; exec \"$bin\" --display=none" <"$tmp/keys" >/dev/null &
pid=$!
exec 3>"$tmp/keys"
sleep 0.3
for sig in HUP INT QUIT USR1 TERM; do kill -s "$sig" "$pid"; done
sleep 0.3
check 'kill -0 "$pid" 2>/dev/null' "a signal that was ignored at the start ended the program"
exec 3>&-
wait_for 3 ended "$pid" || { check false "the end of the input did not end it"; kill -KILL "$pid"; }
wait "$pid"
rc=$?
check '[ "$rc" = 0 ]' "exit code $rc after ignored signals"
# nohup: SIGHUP ignored, SIGTERM still ends it through its end actions.
nohup "$bin" --display=none <"$tmp/keys" >/dev/null 2>&1 &
pid=$!
exec 3>"$tmp/keys"
sleep 0.3
kill -HUP "$pid"
sleep 0.3
check 'kill -0 "$pid" 2>/dev/null' "SIGHUP ended the program under nohup"
kill -TERM "$pid"
wait_for 2 ended "$pid" || { check false "SIGTERM did not end it under nohup"; kill -KILL "$pid"; }
wait "$pid"
rc=$?
exec 3>&-
check '[ "$rc" = 0 ]' "exit code $rc after SIGTERM under nohup"
echo "ignored signals: checked"

# Too few descriptors: one line with the reason and exit 1, or a run as usual; never a hang. The
# sanitizers' runtimes need descriptors of their own (to read /proc, to check memory), so only
# the plain build is held to the one line.
sizes="4 5 6 7 8"
sanitizer_build "$bin" && sizes=""
for n in $sizes; do
  # The redirections are made before the limit, which would refuse them.
  (ulimit -n "$n" && exec timeout -k 1 5 "$bin" --display=none) </dev/null >/dev/null 2>"$tmp/err"
  rc=$?
  out=$(cat "$tmp/err")
  case "$rc" in
    0) ;;
    1) check '[ "$out" = "nightlights: cannot start: Too many open files" ]' "ulimit -n $n: '$out'" ;;
    *) check false "ulimit -n $n: exit code $rc ($out)" ;;
  esac
  [ "$n" -le 5 ] && check '[ "$rc" = 1 ]' "ulimit -n $n: exit code $rc, not 1"
done
# With the input held open, SIGTERM ends it whatever it could open.
for n in $sizes; do
  (ulimit -n "$n" && exec "$bin" --display=none) < <(sleep 10) >/dev/null 2>"$tmp/err" &
  pid=$!
  sleep 0.3
  kill -TERM "$pid" 2>/dev/null
  wait_for 2 ended "$pid" || { check false "ulimit -n $n, input open: SIGTERM did not end it"; kill -KILL "$pid"; }
  wait "$pid" 2>/dev/null
done

# The same for a window, on an X server that answers: the reason is the descriptors, not the
# display.
if [ -n "$sizes" ] && command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$tmp/xdisplay" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$tmp/xdisplay" ] && break; sleep 0.1; done
  for n in 6 7 8 9 10; do
    for args in "--display=window --effect=2" "--root --effect=2"; do
      # shellcheck disable=SC2086
      (ulimit -n "$n" && DISPLAY=":$(cat "$tmp/xdisplay")" SDL_AUDIODRIVER=dummy exec \
        timeout -k 1 2 "$bin" $args) </dev/null >/dev/null 2>"$tmp/err"
      rc=$?
      out=$(cat "$tmp/err")
      case "$rc" in
        124) ;;  # it ran until the time was up
        1) check '[[ $out == *"Too many open files"* ]]' "ulimit -n $n, $args: '$out'" ;;
        *) check false "ulimit -n $n, $args: exit code $rc ($out)" ;;
      esac
    done
  done
  kill "$xvfb"
fi
# And for the terminal display, in a real terminal (tmux) of the test's own.
if [ -n "$sizes" ] && command -v tmux >/dev/null; then
  sock="$tmp/tmux"
  for n in 7 8; do
    tmux -S "$sock" new-session -d -x 80 -y 25 \
      "ulimit -n $n; exec \"$bin\" --display=terminal 2>\"$tmp/tty-err\""
    for _ in $(seq 60); do tmux -S "$sock" has-session 2>/dev/null || break; sleep 0.05; done
    if tmux -S "$sock" has-session 2>/dev/null; then
      tmux -S "$sock" kill-server
      out="it ran"
    else
      out=$(cat "$tmp/tty-err")
    fi
    # With 7 the terminal's descriptor is the one that cannot be had.
    check '[ "$out" = "nightlights: cannot open the terminal /dev/tty: Too many open files" ] ||
      { [ "$n" != 7 ] && [ "$out" = "it ran" ]; }' "ulimit -n $n, terminal: '$out'"
  done
fi
echo "too few descriptors: checked"

# A file size limit below the screenshot: reported, no temporary file left, no SIGXFSZ death.
mkdir "$tmp/shots"
out=$( (ulimit -f 1 && printf '2x\033' | exec timeout -k 1 5 "$bin" --display=none \
  --screenshot="$tmp/shots/shot.png" 2>&1 >/dev/null))
rc=$?
check '[ "$rc" = 1 ]' "ulimit -f 1: exit code $rc"
check 'grep -F "File too large" <<<"$out" >/dev/null' "ulimit -f 1: '$out'"
check '[ -z "$(ls -A "$tmp/shots")" ]' "ulimit -f 1 left $(ls -A "$tmp/shots")"
echo "file size limit: checked"

# Too little memory: the loader's refusal, one line of ours, or a run; never an abort. The
# sanitizers reserve far more address space than any limit here allows.
if ! sanitizer_build "$bin"; then
  for ((v = 20000; v <= 60000; v += 4000)); do
    out=$( (ulimit -v "$v" && printf '\033' | exec timeout -k 1 5 "$bin" --display=none 2>&1 >/dev/null))
    rc=$?
    case "$rc" in
      0 | 127) ;;
      1) check '[ "$(wc -l <<<"$out")" = 1 ] && [[ $out == nightlights:* ]]' "ulimit -v $v: '$out'" ;;
      *) check false "ulimit -v $v: exit code $rc ($out)" ;;
    esac
  done
  echo "too little memory: checked"
fi
# Names from outside are echoed harmlessly: no escape sequence of a path reaches the terminal.
out=$("$bin" --display=none --screenshot=$'/nope/\e]0;pwned\a\x9b\xc2\x9b.png' </dev/null 2>&1 >/dev/null)
check '[ -n "$out" ] && ! LC_ALL=C grep -P "[\x00-\x09\x0b-\x1f\x7f-\x9f]|\xc2[\x80-\x9f]" <<<"$out" >/dev/null' \
  "a control character of the path was echoed: $(printf %q "$out")"
out=$("$bin" --display=none --effect=$'\e[31m' </dev/null 2>&1 >/dev/null)
check '! LC_ALL=C grep -P "\x1b" <<<"$out" >/dev/null' "an escape of an option was echoed"
echo "names shown harmlessly: checked"
exit $fail
