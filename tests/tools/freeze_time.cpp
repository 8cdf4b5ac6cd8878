// LD_PRELOAD shim that holds the wall clock still at NIGHTLIGHTS_FROZEN_TIME (seconds since the
// epoch) for the whole process: clock_gettime(CLOCK_REALTIME), gettimeofday and time. Every other
// clock runs on, so sleeps and the pace are unchanged.
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <cstdlib>

namespace {

bool Frozen(time_t& seconds) {
  const char* value = std::getenv("NIGHTLIGHTS_FROZEN_TIME");
  if (!value || !*value) return false;
  seconds = static_cast<time_t>(std::strtoll(value, nullptr, 10));
  return true;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* ts) {
  using Real = int (*)(clockid_t, timespec*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
  time_t seconds = 0;
  if ((id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE) && Frozen(seconds)) {
    ts->tv_sec = seconds;
    ts->tv_nsec = 0;
    return 0;
  }
  return real(id, ts);
}

extern "C" int gettimeofday(timeval* tv, void* tz) {
  using Real = int (*)(timeval*, void*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "gettimeofday"));
  time_t seconds = 0;
  if (Frozen(seconds)) {
    tv->tv_sec = seconds;
    tv->tv_usec = 0;
    return 0;
  }
  return real(tv, tz);
}

extern "C" time_t time(time_t* out) {
  using Real = time_t (*)(time_t*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "time"));
  time_t seconds = 0;
  if (!Frozen(seconds)) return real(out);
  if (out) *out = seconds;
  return seconds;
}
