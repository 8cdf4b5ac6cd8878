#pragma once

// For tests and benchmarks: the program itself never links it.

#include <cstdint>
#include <functional>
#include <map>

#include "pc/clock.h"

namespace nl::pc {

// A clock that moves only when told or slept on. Its wall clock starts at `start` (since local
// midnight) and moves with the monotonic time. Actions scheduled with At() run when time reaches
// them, on the thread that moves the clock.
class FakeClock final : public Clock {
 public:
  FakeClock() = default;
  explicit FakeClock(LocalTime start);
  explicit FakeClock(int64_t wall_start_ns) : wall_start_ns_(wall_start_ns) {}

  int64_t NowNs() override;
  void SleepUntilNs(int64_t deadline_ns) override;
  // Steps through the scheduled actions until `w` is ready or the deadline comes. A wait that no
  // scheduled action and no deadline can end would never return: it throws std::logic_error, so
  // a test that forgot its key fails instead of hanging.
  void WaitUntilNs(Waitable& w, int64_t deadline_ns) override;
  int64_t LocalNsSinceMidnight() override;

  void Advance(int64_t ns);
  void AdvanceTo(int64_t ns);
  void At(int64_t ns, std::function<void()> action);
  // When the next scheduled action runs (kNoDeadline: none is).
  int64_t NextActionNs() const { return actions_.empty() ? kNoDeadline : actions_.begin()->first; }
  // Total time the program has slept on this clock.
  int64_t slept_ns() const { return slept_ns_; }

 private:
  int64_t now_ns_ = 0;
  int64_t slept_ns_ = 0;
  int64_t wall_start_ns_ = 0;
  std::multimap<int64_t, std::function<void()>> actions_;
};

}  // namespace nl::pc
