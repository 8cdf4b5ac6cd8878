/*
 * Answers the program's time requests from the host's clocks, building waits from repeated blocks.
 */
#include "pc/clock.h"

#include "host/clock.h"

namespace nl::pc {

int64_t RealClock::NowNs() { return host::MonotonicNs(); }

void RealClock::SleepUntilNs(int64_t deadline_ns) { host::SleepUntilMonotonicNs(deadline_ns); }

void RealClock::WaitUntilNs(Waitable& w, int64_t deadline_ns) {
  while (!w.Ready()) {
    if (deadline_ns == kNoDeadline) {
      w.Block(kNoDeadline);
      continue;
    }
    // Block() may return early, so the time left is measured afresh each round.
    const int64_t left = deadline_ns - NowNs();
    if (left <= 0) return;
    w.Block(left);
  }
}

int64_t RealClock::LocalNsSinceMidnight() { return host::LocalNsSinceMidnight(); }

}  // namespace nl::pc
