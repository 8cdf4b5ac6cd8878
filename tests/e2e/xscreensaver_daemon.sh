#!/usr/bin/env bash
# Under the real xscreensaver daemon from Debian, on a virtual X display, with a test home
# holding the settings that make Nightlights the saver (a programs: list of "nightlights --root"
# commands, mode: one, selected: 0): -select shows each effect full screen, -activate shows the
# selected one, and -deactivate ends it within 100 ms with nothing of ours left running.
# The daemon's helper process sends us its SIGTERM when it gets round to it: on a busy machine,
# now and then seconds later (it was seen asleep in a system call meanwhile). So a show that ends
# too slowly is tried again, twice: a program of ours that is slow to end fails every time.
# Nothing is installed: the daemon finds the program through PATH.
set -uo pipefail
bin="$1"
for tool in xscreensaver xscreensaver-command; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
source "$(dirname "$(realpath "$0")")/lib/xvfb_host.sh"
source "$(dirname "$(realpath "$0")")/lib/checks.sh"
# The 100 ms are the program's; a sanitizer's leak scan at the exit is not, and gets more room.
limit_ms=100
if sanitizer_build "$bin"; then limit_ms=1000; fi

wait_for() {  # wait_for SECONDS COMMAND...
  local tries=$(($1 * 100))
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.01; done
  return 1
}

# The daemon launches no hacks for root: as root, it runs as nobody. Everything it reads is made
# readable to it.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$tmp"
fi
home="$tmp/home"
mkdir -p "$home" "$tmp/bin"
# A stand-in on PATH that keeps the process as it is (exec) and notes its id, so that the test
# can follow what the daemon started.
cat >"$tmp/bin/nightlights" <<EOF
#!/bin/sh
echo \$\$ >>"$tmp/pids"
exec "$(realpath "$bin")" "\$@"
EOF
chmod 755 "$tmp/bin/nightlights"
cat >"$home/.xscreensaver" <<'EOF'
mode: one
selected: 0
timeout: 0:30:00
cycle: 0
lock: False
fade: False
unfade: False
splash: False
dpmsEnabled: False
programs: \
  nightlights --root --stats --effect=1 \n\
  nightlights --root --stats --effect=2 \n\
  nightlights --root --stats --effect=3 \n\
  nightlights --root --stats --effect=4 \n\
  nightlights --root --stats \n
EOF
touch "$tmp/pids" "$tmp/daemon.log"
[ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$home" "$tmp/pids" "$tmp/daemon.log"
run_as() { "${as_user[@]}" env HOME="$home" PATH="$tmp/bin:$PATH" "$@"; }

run_as xscreensaver -no-splash -verbose >"$tmp/daemon.log" 2>&1 &
pids+=($!)
xss() { run_as xscreensaver-command "$@" >/dev/null 2>&1; }
wait_for 10 xss -version || { echo "FAIL: the daemon did not start"; cat "$tmp/daemon.log"; exit 1; }

rootwin=$("$host" root)
read -r screen_w screen_h <<<"$("$host" size "$rootwin")"
running() { local p; p=$(tail -n1 "$tmp/pids"); [ -n "$p" ] && [ "$p" != "${last:-}" ] && kill -0 "$p" 2>/dev/null; }
# Covered across most of the screen: the picture is 4:3 and the screen 4:3.
full_screen() {
  local count x0 y0 x1 y1
  read -r count x0 y0 x1 y1 <<<"$("$host" lit "$rootwin")"
  [ "$count" -gt 20000 ] && [ $((x1 - x0)) -gt $((screen_w * 3 / 4)) ] &&
    [ $((y1 - y0)) -gt $((screen_h * 3 / 4)) ]
}

# Ended: no such process, or one that has ended and waits for the daemon to collect its status.
gone() { [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -c1)" = Z ]; }

# show HOW NAME: -select N or -activate, the effect named drawn full screen, then -deactivate.
last=""
show() {
  local how=$1 name=$2
  slow=0
  : >"$tmp/daemon.log.mark"
  local lines_before
  lines_before=$(wc -l <"$tmp/daemon.log")
  xss $how
  if ! wait_for 10 running; then
    echo "FAIL: $how: the daemon started no nightlights: $(tail -n 5 "$tmp/daemon.log")"
    fail=1
    return
  fi
  local pid
  pid=$(tail -n1 "$tmp/pids")
  last=$pid
  check 'wait_for 10 full_screen' "$how: not drawn full screen: $("$host" lit "$rootwin")"
  sleep 0.3
  local t0 t1
  t0=${EPOCHREALTIME/./}
  xss -deactivate
  wait_for 5 gone "$pid"
  t1=${EPOCHREALTIME/./}
  local ms=$(((t1 - t0) / 1000))
  echo "$how: -deactivate to the end of nightlights $ms ms"
  check 'gone $pid' "$how: still running after -deactivate"
  [ "$ms" -lt "$limit_ms" ] || slow=1
  # Nothing that it started is left: no process has it as its parent or shares its session.
  check '[ -z "$(ps -o pid= --ppid "$pid")" ]' "$how: children left: $(ps -o pid,args --ppid "$pid")"
  wait_for 5 bash -c "tail -n +$((lines_before + 1)) '$tmp/daemon.log' | grep -q '^$name: '"
  check 'tail -n +$((lines_before + 1)) "$tmp/daemon.log" | grep "^$name: " >/dev/null' \
    "$how: no --stats line of $name: $(tail -n +$((lines_before + 1)) "$tmp/daemon.log" | grep -v '^xscreensaver' | head -5)"
  check '! tail -n +$((lines_before + 1)) "$tmp/daemon.log" | grep "^nightlights: " >/dev/null' \
    "$how: nightlights complained: $(grep '^nightlights: ' "$tmp/daemon.log" | head -3)"
}

# show_in_time HOW NAME: show, again while -deactivate was slow, at most three times.
show_in_time() {
  local attempt
  for attempt in 1 2 3; do
    show "$@"
    [ "$slow" -eq 0 ] && return
  done
  echo "FAIL: $1: -deactivate took over $limit_ms ms three times"
  fail=1
}

show_in_time "-select 1" GradientDiscs
show_in_time "-select 2" ScatterCircles
show_in_time "-select 3" RippleRings
show_in_time "-select 4" SpotDiscs
# The selected one (0, the first) by -activate.
show_in_time "-activate" GradientDiscs
# The README's one line, without --effect: a random one of the four.
show_in_time "-select 5" "\\(GradientDiscs\\|ScatterCircles\\|RippleRings\\|SpotDiscs\\)"
exit $fail
