#pragma once

#include <cstdint>
#include <limits>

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

// Every wait of the program goes through a clock, so a fake one (tests/support/fake_clock.h)
// makes paced runs exact.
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

}  // namespace nl::pc
