#include "schedule/batched_clock.h"

namespace nl::schedule {
namespace {

constexpr int64_t kNsPerDay = 86'400'000'000'000;

}  // namespace

BatchedClock::BatchedClock(pc::Clock& host, pc::Waitable& arrival, int64_t period_ns)
    : host_(host),
      arrival_(arrival),
      period_ns_(period_ns),
      // The first reading of the program then tells a wall clock held still from the start.
      last_mono_ns_(host.NowNs()),
      last_wall_ns_(host.LocalNsSinceMidnight()) {}

void BatchedClock::SleepUntilNs(int64_t deadline_ns) {
  const int64_t host_now = host_.NowNs();
  if (deadline_ns <= host_now - behind_ns()) return;
  if (deadline_ns <= host_now) {
    // Due already on the host's clock: the program's clock jumps to it, with no wake-up.
    SetBehind(host_now - deadline_ns);
    return;
  }
  // Rest to the grid point at or after the deadline, unless a key or a stop ends the rest; then
  // only to the deadline itself, as an unbatched sleep would.
  const int64_t grid = (deadline_ns + period_ns_ - 1) / period_ns_ * period_ns_;
  if (!arrival_.Ready()) host_.WaitUntilNs(arrival_, grid);
  int64_t woke = host_.NowNs();
  if (woke < deadline_ns) {
    host_.SleepUntilNs(deadline_ns);
    woke = host_.NowNs();
  }
  SetBehind(woke - deadline_ns);
}

void BatchedClock::WaitUntilNs(pc::Waitable& w, int64_t deadline_ns) {
  if (w.Ready()) return;
  const int64_t host_now = host_.NowNs();
  if (deadline_ns != pc::kNoDeadline && deadline_ns <= host_now) {
    if (deadline_ns > host_now - behind_ns()) SetBehind(host_now - deadline_ns);
    return;
  }
  SetBehind(0);
  host_.WaitUntilNs(w, deadline_ns);
}

int64_t BatchedClock::LocalNsSinceMidnight() {
  const int64_t mono = host_.NowNs();
  const int64_t wall = host_.LocalNsSinceMidnight();
  // Two readings at one monotonic moment (a fake clock) keep what the last one found.
  if (mono != last_mono_ns_) {
    wall_still_ = wall == last_wall_ns_;
    last_mono_ns_ = mono;
    last_wall_ns_ = wall;
  }
  const int64_t behind = behind_ns();
  if (behind <= 0 || wall_still_) return wall;
  const int64_t at = (wall - behind) % kNsPerDay;
  return at < 0 ? at + kNsPerDay : at;
}

void BatchSleeps(pc::Machine& m, int64_t period_ns) {
  if (period_ns <= 0) return;
  pc::Waitable& arrival = m.StampKeyArrivals();
  m.OverlayClock(std::make_unique<BatchedClock>(m.host_clock(), arrival, period_ns));
}

}  // namespace nl::schedule
