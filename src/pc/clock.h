#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace nl::pc {

class KeyBuffer;

// Local time of day as the operating system reports it.
struct LocalTime {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// Every wait of the program goes through a clock, so a fake one makes paced runs exact.
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in nanoseconds from an arbitrary origin.
  virtual int64_t NowNs() = 0;
  // Sleeps until the monotonic deadline (returns at once if it has passed).
  virtual void SleepUntilNs(int64_t deadline_ns) = 0;
  // Waits until a key is in the buffer or the deadline passes.
  virtual void WaitForKeyUntilNs(KeyBuffer& keys, int64_t deadline_ns) = 0;
  // The local wall clock, in whole hundredths of a second.
  virtual LocalTime TimeOfDay() = 0;
};

// The host's clocks. Sleeping asks the kernel for an absolute monotonic deadline.
class RealClock final : public Clock {
 public:
  int64_t NowNs() override;
  void SleepUntilNs(int64_t deadline_ns) override;
  void WaitForKeyUntilNs(KeyBuffer& keys, int64_t deadline_ns) override;
  LocalTime TimeOfDay() override;
};

// Readies the calling thread for sleeps to exact deadlines: fine timer slack, and a short
// scheduling slice so that its wake-up may preempt a busy processor instead of queueing behind it
// (kernels without custom slices ignore the request). Leaves the thread's nice value alone.
void PrepareTimingThread();

// A clock that moves only when told or slept on. Its time of day starts at `start` and moves
// with the monotonic time. Actions scheduled with At() run when time reaches them, on the thread
// that moves the clock.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalTime start = {});

  int64_t NowNs() override;
  void SleepUntilNs(int64_t deadline_ns) override;
  void WaitForKeyUntilNs(KeyBuffer& keys, int64_t deadline_ns) override;
  LocalTime TimeOfDay() override;

  void Advance(int64_t ns);
  void AdvanceTo(int64_t ns);
  void At(int64_t ns, std::function<void()> action);
  // Total time the program has slept on this clock.
  int64_t slept_ns() const { return slept_ns_; }

 private:
  int64_t now_ns_ = 0;
  int64_t slept_ns_ = 0;
  int64_t start_hundredths_;
  std::multimap<int64_t, std::function<void()>> actions_;
};

}  // namespace nl::pc
