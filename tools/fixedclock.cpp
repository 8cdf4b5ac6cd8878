// fixedclock: a preloaded library that makes a run of the program repeat exactly, for the
// pictures of the documentation and the icon.
//
//   FIXEDCLOCK_WALL=SECONDS FIXEDCLOCK_KEYS=TEXT FIXEDCLOCK_END_MS=MS
//   LD_PRELOAD=libfixedclock.so nightlights --display=none ...
//
// Time is virtual: the monotonic clock moves only when the process sleeps on it (a sleep to a
// deadline returns at once with the clock moved there) or waits for standard input, and the wall
// clock (clock_gettime(CLOCK_REALTIME), gettimeofday and time alike) starts at SECONDS since the
// epoch and moves with it. Standard input is a pipe held by this library: TEXT is in it from the
// start, and it is closed when the virtual clock reaches MS milliseconds from the start, so the
// program reads the end of its input at the same pass in every run, however busy the machine is.
// Everything the program does then depends on virtual time alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// Where the virtual monotonic clock starts: any moment well after zero.
constexpr int64_t kMonotonicStartNs = 1000 * kNsPerSecond;

struct State {
  std::mutex mutex;
  int64_t now_ns = kMonotonicStartNs;  // virtual CLOCK_MONOTONIC
  int64_t wall_start_ns = 0;
  int64_t end_ns = 0;  // when standard input reaches its end
  int write_fd = -1;   // the pipe's end that feeds standard input; -1 once closed
};

State& TheState() {
  static State s;
  return s;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fixedclock: %s\n", what);
  std::_Exit(125);
}

int64_t EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) Fail("FIXEDCLOCK_WALL and FIXEDCLOCK_END_MS must be set");
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0) Fail("a FIXEDCLOCK_ setting is not a number");
  return v;
}

// Moves the virtual clock forward to `to_ns` (never back) and ends the input when it is due.
// Called with the mutex held.
void AdvanceLocked(State& s, int64_t to_ns) {
  if (to_ns > s.now_ns) s.now_ns = to_ns;
  if (s.write_fd >= 0 && s.now_ns >= s.end_ns) {
    close(s.write_fd);
    s.write_fd = -1;
  }
}

void Advance(int64_t to_ns) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  AdvanceLocked(s, to_ns);
}

int64_t NowNs() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return s.now_ns;
}

int64_t WallNs() { return TheState().wall_start_ns + (NowNs() - kMonotonicStartNs); }

timespec ToTimespec(int64_t ns) {
  return {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

int64_t FromTimespec(const timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

bool IsMonotonic(clockid_t id) {
  return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE ||
         id == CLOCK_BOOTTIME;
}

bool IsWall(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool WaitsForInput(const pollfd* fds, nfds_t n) {
  for (nfds_t i = 0; i < n; ++i)
    if (fds[i].fd == 0) return true;
  return false;
}

// Spends up to `timeout_ns` of virtual time (-1: no limit) waiting for the input to end.
void WaitForInput(int64_t timeout_ns) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  int64_t to = s.write_fd >= 0 ? s.end_ns : s.now_ns;
  if (timeout_ns >= 0 && s.now_ns + timeout_ns < to) to = s.now_ns + timeout_ns;
  AdvanceLocked(s, to);
}

__attribute__((constructor)) void Start() {
  State& s = TheState();
  s.wall_start_ns = EnvNumber("FIXEDCLOCK_WALL") * kNsPerSecond;
  s.end_ns = kMonotonicStartNs + EnvNumber("FIXEDCLOCK_END_MS") * 1'000'000;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Fail("cannot make the input pipe");
  if (dup2(fds[0], 0) != 0) Fail("cannot put the pipe on standard input");
  close(fds[0]);
  s.write_fd = fds[1];
  if (const char* keys = std::getenv("FIXEDCLOCK_KEYS")) {
    const size_t n = std::strlen(keys);
    if (write(s.write_fd, keys, n) != static_cast<ssize_t>(n)) Fail("cannot write the keys");
  }
  Advance(kMonotonicStartNs);
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t id, timespec* ts) {
  if (IsMonotonic(id)) {
    *ts = ToTimespec(NowNs());
    return 0;
  }
  if (IsWall(id)) {
    *ts = ToTimespec(WallNs());
    return 0;
  }
  // Processor-time clocks and the like are the process's own business.
  static const auto real = Next<int (*)(clockid_t, timespec*)>("clock_gettime");
  return real(id, ts);
}

int gettimeofday(struct timeval* tv, void*) {
  const int64_t ns = WallNs();
  tv->tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  tv->tv_usec = static_cast<suseconds_t>(ns % kNsPerSecond / 1000);
  return 0;
}

time_t time(time_t* out) {
  const auto t = static_cast<time_t>(WallNs() / kNsPerSecond);
  if (out) *out = t;
  return t;
}

int clock_nanosleep(clockid_t id, int flags, const timespec* request, timespec* remain) {
  const int64_t ns = FromTimespec(*request);
  if (!(flags & TIMER_ABSTIME))
    Advance(NowNs() + ns);
  else if (IsWall(id))
    Advance(NowNs() + (ns - WallNs()));
  else
    Advance(ns);
  if (remain) *remain = {0, 0};
  return 0;
}

int nanosleep(const timespec* request, timespec* remain) {
  return clock_nanosleep(CLOCK_MONOTONIC, 0, request, remain);
}

// A wait for standard input spends its time-out in virtual time (less if the input ends
// sooner; a wait without one lasts until the input ends), then looks without waiting. Every other
// wait is left as it is: the program's other threads wait on their own descriptors for real
// events.
int poll(pollfd* fds, nfds_t n, int timeout_ms) {
  static const auto real = Next<int (*)(pollfd*, nfds_t, int)>("poll");
  if (timeout_ms == 0 || !WaitsForInput(fds, n)) return real(fds, n, timeout_ms);
  if (const int ready = real(fds, n, 0); ready != 0) return ready;
  WaitForInput(timeout_ms < 0 ? -1 : timeout_ms * 1'000'000LL);
  return real(fds, n, 0);
}

int ppoll(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask) {
  static const auto real =
      Next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
  static constexpr timespec kNoWait{0, 0};
  if ((timeout && timeout->tv_sec == 0 && timeout->tv_nsec == 0) || !WaitsForInput(fds, n))
    return real(fds, n, timeout, mask);
  if (const int ready = real(fds, n, &kNoWait, mask); ready != 0) return ready;
  WaitForInput(timeout ? FromTimespec(*timeout) : -1);
  return real(fds, n, &kNoWait, mask);
}

}  // extern "C"
