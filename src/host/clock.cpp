#include "host/clock.h"

#include <cerrno>
#include <ctime>

namespace nl::host {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

}  // namespace

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * kNsPerSecond + ts.tv_nsec;
}

void SleepUntilMonotonicNs(int64_t deadline_ns) {
  const timespec ts{static_cast<time_t>(deadline_ns / kNsPerSecond),
                    static_cast<long>(deadline_ns % kNsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

int64_t LocalNsSinceMidnight() {
  // CLOCK_REALTIME through the C library each time, so that a tool faking the wall clock for the
  // process (an LD_PRELOAD shim) fakes the time of day too; a leap second reads as :59.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  const int64_t seconds =
      (local.tm_hour * 60LL + local.tm_min) * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec);
  return seconds * kNsPerSecond + ts.tv_nsec;
}

}  // namespace nl::host
