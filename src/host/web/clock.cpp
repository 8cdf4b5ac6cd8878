// The clocks in a browser. The page never sleeps: every wait of the program is handed back to the
// animation frame by its fibre, and the frame reads the clocks once (see frontend/web).
#include "host/clock.h"

#include <emscripten.h>
#include <emscripten/em_js.h>
#include <emscripten/html5.h>

#include <cmath>

namespace nl::host {
namespace {

constexpr int64_t kNsPerDay = 86'400'000'000'000;

EM_JS(double, LocalOffsetMinutes, (double at_ms), { return new Date(at_ms).getTimezoneOffset(); });

}  // namespace

int64_t MonotonicNs() { return std::llround(emscripten_get_now() * 1e6); }

// Nothing in the page can block the browser's one thread; what waits is the program's fibre.
void SleepUntilMonotonicNs(int64_t deadline_ns) { (void)deadline_ns; }

int64_t LocalNsSinceMidnight() {
  // The browser's wall clock in ms and its offset of local time, west of UTC, at that moment.
  const double now_ms = emscripten_date_now();
  const int64_t local_ns =
      std::llround(now_ms * 1e6) - std::llround(LocalOffsetMinutes(now_ms) * 60e9);
  return ((local_ns % kNsPerDay) + kNsPerDay) % kNsPerDay;
}

}  // namespace nl::host
