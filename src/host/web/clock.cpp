// The clocks in a browser. The page never sleeps: every wait of the program is handed back to the
// animation frame by its fibre, and the frame reads the clocks once (see frontend/web).
#include "host/clock.h"

#include <emscripten.h>

#include <cmath>
#include <ctime>

namespace nl::host {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

}  // namespace

int64_t MonotonicNs() { return std::llround(emscripten_get_now() * 1e6); }

// Nothing in the page can block the browser's one thread; what waits is the program's fibre.
void SleepUntilMonotonicNs(int64_t deadline_ns) { (void)deadline_ns; }

int64_t LocalNsSinceMidnight() {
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
