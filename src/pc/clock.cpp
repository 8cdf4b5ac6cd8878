#include "pc/clock.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "pc/keyboard.h"

namespace nl::pc {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

LocalTime FromHundredths(int64_t h) {
  h %= kHundredthsPerDay;
  return {static_cast<int>(h / 360000), static_cast<int>(h / 6000 % 60),
          static_cast<int>(h / 100 % 60), static_cast<int>(h % 100)};
}

}  // namespace

int64_t RealClock::NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * kNsPerSecond + ts.tv_nsec;
}

void RealClock::SleepUntilNs(int64_t deadline_ns) {
  timespec ts{static_cast<time_t>(deadline_ns / kNsPerSecond),
              static_cast<long>(deadline_ns % kNsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void RealClock::WaitForKeyUntilNs(KeyBuffer& keys, int64_t deadline_ns) {
  // steady_clock is CLOCK_MONOTONIC on Linux, so the deadline carries over.
  keys.WaitUntil(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline_ns)));
}

LocalTime RealClock::TimeOfDay() {
  // Through the C library, so that tools which fake the time for a process work here too.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
          static_cast<int>(ts.tv_nsec / 10'000'000)};
}

namespace {

// The kernel's struct sched_attr (the C library has no wrapper for it).
struct SchedAttr {
  uint32_t size;
  uint32_t sched_policy;
  uint64_t sched_flags;
  int32_t sched_nice;
  uint32_t sched_priority;
  uint64_t sched_runtime;  // for the normal policy: the slice asked for
  uint64_t sched_deadline;
  uint64_t sched_period;
  uint32_t sched_util_min;
  uint32_t sched_util_max;
};

// The shortest slice the kernel grants; a pacing wake-up needs a few microseconds.
constexpr uint64_t kPacingSliceNs = 100'000;

}  // namespace

void PrepareTimingThread() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return;
  if (attr.sched_policy != 0 /* SCHED_OTHER */) return;  // someone chose a policy: keep it
  attr.size = sizeof attr;
  attr.sched_flags = 0;
  attr.sched_runtime = kPacingSliceNs;
  syscall(SYS_sched_setattr, 0, &attr, 0);
}

FakeClock::FakeClock(LocalTime start)
    : start_hundredths_(((start.hours * 60LL + start.minutes) * 60 + start.seconds) * 100 +
                        start.hundredths) {}

int64_t FakeClock::NowNs() { return now_ns_; }

void FakeClock::SleepUntilNs(int64_t deadline_ns) {
  if (deadline_ns > now_ns_) {
    slept_ns_ += deadline_ns - now_ns_;
    AdvanceTo(deadline_ns);
  }
}

void FakeClock::WaitForKeyUntilNs(KeyBuffer& keys, int64_t deadline_ns) {
  // Step through the scheduled actions so that a key pushed by one ends the wait at its moment.
  while (keys.Empty() && now_ns_ < deadline_ns) {
    auto next = actions_.upper_bound(now_ns_);
    const int64_t step =
        (next == actions_.end() || next->first > deadline_ns) ? deadline_ns : next->first;
    SleepUntilNs(step);
  }
}

LocalTime FakeClock::TimeOfDay() {
  return FromHundredths(start_hundredths_ + now_ns_ / 10'000'000);
}

void FakeClock::Advance(int64_t ns) { AdvanceTo(now_ns_ + ns); }

void FakeClock::AdvanceTo(int64_t ns) {
  while (!actions_.empty() && actions_.begin()->first <= ns) {
    auto node = actions_.extract(actions_.begin());
    if (node.key() > now_ns_) now_ns_ = node.key();
    node.mapped()();
  }
  if (ns > now_ns_) now_ns_ = ns;
}

void FakeClock::At(int64_t ns, std::function<void()> action) {
  actions_.emplace(ns, std::move(action));
}

}  // namespace nl::pc
