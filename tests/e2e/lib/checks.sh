# Shared by the end-to-end scripts: source it after `set -uo pipefail`.

# check CONDITION MESSAGE: evaluates CONDITION; when it fails, says so and the script fails at
# the end (`exit $fail`), after the remaining checks have run.
fail=0
check() {
  if ! eval "$1"; then echo "FAIL: $2"; fail=1; fi
}

# sanitizer_build BINARY: true for a build with a sanitizer's runtime, which must come first in
# a preload list and whose leak scan at the exit takes its own time.
sanitizer_build() { ldd "$1" | grep -E "libasan|libtsan" >/dev/null; }

# wait_for SECONDS COMMAND...: until the command succeeds, looking every 50 ms; false when the
# time is up.
wait_for() {
  local tries=$(($1 * 20))
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.05; done
  return 1
}

# ended PID: the process is gone.
ended() { ! kill -0 "$1" 2>/dev/null; }
