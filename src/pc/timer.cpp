#include "pc/timer.h"

namespace nl::pc {

void Timer::StartPlayer(int64_t now_ns) {
  running_ = true;
  start_ns_ = now_ns;
}

void Timer::StopPlayer() { running_ = false; }

int64_t Timer::PeriodsElapsed(int64_t now_ns) const {
  if (!running_ || now_ns < start_ns_) return 0;
  // The inverse of PlayerPeriodsToNs: the largest k with PeriodTimeNs(k) <= now.
  auto k = static_cast<int64_t>(static_cast<double>(now_ns - start_ns_) * kPitHz /
                                (kPlayerPeriodPitTicks * 1e9));
  while (PeriodTimeNs(k + 1) <= now_ns) ++k;
  while (k > 0 && PeriodTimeNs(k) > now_ns) --k;
  return k;
}

}  // namespace nl::pc
