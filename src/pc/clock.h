#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>

namespace nl::pc {

// A deadline that never comes: wait until woken.
inline constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

// Something the program waits for: a key in the buffer, a byte of redirected input, a request to
// stop.
class Waitable {
 public:
  virtual ~Waitable() = default;
  // True once the wait is over.
  virtual bool Ready() = 0;
  // Blocks the host thread for at most `timeout_ns` (kNoDeadline: without a limit), or less once
  // Ready() may have become true.
  virtual void Block(int64_t timeout_ns) = 0;
};

// Every wait of the program goes through a clock, so a fake one makes paced runs exact.
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in nanoseconds from an arbitrary origin.
  virtual int64_t NowNs() = 0;
  // Sleeps until the monotonic deadline (returns at once if it has passed).
  virtual void SleepUntilNs(int64_t deadline_ns) = 0;
  // Waits until `w` is ready or the monotonic deadline passes (kNoDeadline: only the former).
  virtual void WaitUntilNs(Waitable& w, int64_t deadline_ns) = 0;
  // The local wall clock: nanoseconds since local midnight, 0 to a day less 1 ns.
  virtual int64_t LocalNsSinceMidnight() = 0;
};

// The host's clocks. Sleeping asks the kernel for an absolute monotonic deadline.
class RealClock final : public Clock {
 public:
  int64_t NowNs() override;
  void SleepUntilNs(int64_t deadline_ns) override;
  void WaitUntilNs(Waitable& w, int64_t deadline_ns) override;
  int64_t LocalNsSinceMidnight() override;
};

// A time of day in hours, minutes, seconds and hundredths.
struct LocalTime {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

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
