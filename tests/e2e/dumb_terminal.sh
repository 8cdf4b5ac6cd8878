#!/usr/bin/env bash
# A terminal that takes no escape sequences (TERM dumb or unset) and no display: the menu's texts
# are shown there as lines, with no escape sequence; keys still choose and end an effect, and Esc
# ends the program.
set -uo pipefail
bin="$1"
. "$(dirname "$0")/lib/checks.sh"
for term in dumb ""; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY TERM="$term" python3 - "$bin" <<'PY'
import os, pty, select, sys, time
binary = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    if not os.environ["TERM"]:
        del os.environ["TERM"]
    os.execv(binary, [binary])
out = b""
def read_until(text, seconds):
    global out
    end = time.time() + seconds
    while time.time() < end and out.count(text) < read_until.count:
        if select.select([fd], [], [], 0.05)[0]:
            try:
                out += os.read(fd, 4096)
            except OSError:
                return
read_until.count = 1
read_until(b"Which screenaver?", 10)
os.write(fd, b"2")
time.sleep(0.3)
os.write(fd, b"x")
read_until.count = 2
read_until(b"Which screenaver?", 10)
os.write(fd, b"\x1b")
_, status = os.waitpid(pid, 0)
try:
    while select.select([fd], [], [], 0.05)[0]:
        out += os.read(fd, 4096)
except OSError:
    pass
sys.stdout.write("exit %d\n" % os.waitstatus_to_exitcode(status))
sys.stdout.write("menus %d\n" % out.count(b"Quorbel Nightlights 5.0 - Main Menu"))
sys.stdout.write("escapes %d\n" % out.count(b"\x1b"))
PY
)
  check 'grep -qx "exit 0" <<<"$out"' "TERM='$term': $out"
  check 'grep -qx "menus 2" <<<"$out"' "TERM='$term': not the menu twice: $out"
  check 'grep -qx "escapes 0" <<<"$out"' "TERM='$term': escape sequences sent: $out"
done
echo "dumb terminals: checked"
exit $fail
