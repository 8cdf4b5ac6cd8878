/*
 * Simulated time that moves only through AdvanceTo(), which runs the due actions in time order on
 * the caller's thread. Sleeps and waits end there too, but also add the time they skip to
 * slept_ns_.
 */
#include "support/fake_clock.h"

#include <stdexcept>

namespace nl::pc {
namespace {

constexpr int64_t kNsPerDay = 86'400'000'000'000;

}  // namespace

FakeClock::FakeClock(LocalTime start)
    : wall_start_ns_(
          (((start.hours * 60LL + start.minutes) * 60 + start.seconds) * 100 + start.hundredths) *
          10'000'000) {}

int64_t FakeClock::NowNs() { return now_ns_; }

void FakeClock::SleepUntilNs(int64_t deadline_ns) {
  if (deadline_ns > now_ns_) {
    slept_ns_ += deadline_ns - now_ns_;
    AdvanceTo(deadline_ns);
  }
}

void FakeClock::WaitUntilNs(Waitable& w, int64_t deadline_ns) {
  // Step from action to action, so that a key pushed by one ends the wait at its moment.
  while (!w.Ready() && now_ns_ < deadline_ns) {
    if (!actions_.empty() && actions_.begin()->first <= now_ns_) {
      AdvanceTo(now_ns_);  // scheduled for a moment already reached
      continue;
    }
    auto next = actions_.begin();
    // An action due exactly at the deadline still runs, since SleepUntilNs() takes in its own end.
    if (next == actions_.end() || next->first > deadline_ns) {
      if (deadline_ns == kNoDeadline)
        throw std::logic_error("a wait on the fake clock that nothing scheduled can end");
      SleepUntilNs(deadline_ns);
    } else {
      SleepUntilNs(next->first);
    }
  }
}

int64_t FakeClock::LocalNsSinceMidnight() {
  const int64_t ns = (wall_start_ns_ + now_ns_) % kNsPerDay;
  // A negative wall start can leave a negative remainder: -1 becomes 86,399,999,999,999, the last
  // nanosecond of the day.
  return ns < 0 ? ns + kNsPerDay : ns;
}

void FakeClock::Advance(int64_t ns) { AdvanceTo(now_ns_ + ns); }

void FakeClock::AdvanceTo(int64_t ns) {
  while (!actions_.empty() && actions_.begin()->first <= ns) {
    // Out of the map before it runs, so the action may itself call At() or move the clock.
    auto node = actions_.extract(actions_.begin());
    // An overdue action runs at the present time; the clock never goes back.
    if (node.key() > now_ns_) now_ns_ = node.key();
    node.mapped()();
  }
  if (ns > now_ns_) now_ns_ = ns;
}

void FakeClock::At(int64_t ns, std::function<void()> action) {
  actions_.emplace(ns, std::move(action));
}

}  // namespace nl::pc
