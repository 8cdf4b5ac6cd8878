#pragma once

#include <atomic>
#include <cstdint>

#include "pc/clock.h"
#include "pc/machine.h"

namespace nl::schedule {

// The program's clock for a display that shows the machine only at frames. The program's pacing
// sleeps end on a grid of `period_ns` of the host's clock instead of one by one: every step that
// falls due by a wake-up then runs at once, each at its own moment of this clock, which runs
// behind the host's clock by at most about a period. A step sees the time of day and the keys it
// would have seen at its own moment (keys are stamped with their arrival, see KeyBuffer), so the
// program does exactly what it does when it wakes for every step; a display that samples the
// machine once a period cannot tell the difference, and the program wakes once a period instead
// of a few hundred times a second.
//
// `arrival` is ready when a key is waiting or the program is asked to stop: a rest then ends at
// once, and the step that sees the key runs when the key comes, not at the next grid point.
class BatchedClock final : public pc::Clock {
 public:
  BatchedClock(pc::Clock& host, pc::Waitable& arrival, int64_t period_ns);

  // The program's moment; any thread may read it.
  int64_t NowNs() override { return host_.NowNs() - behind_ns_.load(std::memory_order_relaxed); }
  void SleepUntilNs(int64_t deadline_ns) override;
  // A wait for a key or an input byte catches up with the host first: it is where the program has
  // nothing due, and what ends it is known only at the host's moment.
  void WaitUntilNs(pc::Waitable& w, int64_t deadline_ns) override;
  // The wall clock at the program's moment. A wall clock that stood still while the monotonic one
  // moved is held still on purpose (a tool that freezes time): it is read as it stands.
  int64_t LocalNsSinceMidnight() override;

  // How far behind the host's clock the program runs.
  int64_t behind_ns() const { return behind_ns_.load(std::memory_order_relaxed); }

 private:
  // No batching puts the program this far behind the host: a program that is was held (the
  // process stopped, the machine starved). It then goes on from the host's moment, as an
  // unbatched sleep that woke late would, instead of making up at once every step it missed.
  static constexpr int64_t kMostBehindNs = 1'000'000'000;
  void SetBehind(int64_t ns) {
    behind_ns_.store(ns > 0 && ns <= kMostBehindNs ? ns : 0, std::memory_order_relaxed);
  }

  pc::Clock& host_;
  pc::Waitable& arrival_;
  const int64_t period_ns_;
  std::atomic<int64_t> behind_ns_{0};
  // The last reading of the host's clocks, to tell a frozen wall clock; program thread only.
  int64_t last_mono_ns_ = -1, last_wall_ns_ = -1;
  bool wall_still_ = false;
};

// For a display that shows the machine only at frames of `period_ns`: the program's pacing
// sleeps end on that grid, every step due by then running at once at its own moment (see
// BatchedClock), and keys are stamped with their arrival. The program does the same as without;
// it wakes once a frame. Called before the program starts; nothing for a period of 0.
void BatchSleeps(pc::Machine& m, int64_t period_ns);

}  // namespace nl::schedule
