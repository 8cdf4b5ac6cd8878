#include "schedule/batched_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "pc/machine.h"
#include "program/effects.h"
#include "runtime/lifecycle.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

namespace nl {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kFrame = 33'333'333;

// The fake clock, counting the moments at which the program's thread wakes from a sleep or a wait
// on it, and optionally with a wall clock that stands still.
class CountingClock final : public pc::Clock {
 public:
  explicit CountingClock(bool wall_still = false) : fake_(pc::LocalTime{12, 0, 0, 0}) {
    still_wall_ = wall_still ? fake_.LocalNsSinceMidnight() : -1;
  }
  int64_t NowNs() override { return fake_.NowNs(); }
  void SleepUntilNs(int64_t deadline_ns) override {
    fake_.SleepUntilNs(deadline_ns);
    Overshoot();
    wakes_.insert(fake_.NowNs());
  }
  void WaitUntilNs(pc::Waitable& w, int64_t deadline_ns) override {
    fake_.WaitUntilNs(w, deadline_ns);
    Overshoot();
    wakes_.insert(fake_.NowNs());
  }
  int64_t LocalNsSinceMidnight() override {
    return still_wall_ >= 0 ? still_wall_ : fake_.LocalNsSinceMidnight();
  }
  pc::FakeClock& fake() { return fake_; }
  size_t wakes() const { return wakes_.size(); }
  // The next sleep or wait ends this much late, as when the process was stopped meanwhile.
  void OvershootNext(int64_t ns) { overshoot_ns_ = ns; }

 private:
  void Overshoot() {
    if (overshoot_ns_ > 0) fake_.Advance(overshoot_ns_);
    overshoot_ns_ = 0;
  }
  int64_t overshoot_ns_ = 0;
  pc::FakeClock fake_;
  int64_t still_wall_;
  std::set<int64_t> wakes_;
};

// A machine on a counting clock, its sleeps batched to `batch_ns` (0: not batched).
struct Rig {
  explicit Rig(int64_t batch_ns, bool wall_still = false) {
    auto owner = std::make_unique<CountingClock>(wall_still);
    host = owner.get();
    m = std::make_unique<pc::Machine>(pc::AdapterKind::kVga, std::move(owner),
                                      std::make_unique<pc::MemoryHandles>(true, true));
    nl::schedule::BatchSleeps(*m, batch_ns);
  }
  CountingClock* host;
  std::unique_ptr<pc::Machine> m;
};

struct ScatterRun {
  size_t wakes = 0;
  int64_t end_ns = 0;
};

// ScatterCircles for two seconds of the fake clock, then a key.
ScatterRun Scatter(int64_t batch_ns) {
  Rig rig(batch_ns);
  CountingClock& clock = *rig.host;
  pc::Machine& m = *rig.m;
  clock.fake().At(2'000 * kMs, [&] { m.keyboard.Push({0x1E, 'a'}); });
  ScatterRun run;
  try {
    ScatterCircles(m);
  } catch (const ProgramExit&) {
  }
  run.wakes = clock.wakes();
  run.end_ns = clock.NowNs();
  return run;
}

TEST(BatchedSleeps, WakeOnceAFrameInsteadOfOnceAStep) {
  const ScatterRun exact = Scatter(0);
  const ScatterRun batched = Scatter(kFrame);
  // 5.149 ms a pass: about 388 wake-ups in two seconds, against one a frame (60) and the key's.
  EXPECT_GT(exact.wakes, 380u);
  EXPECT_LE(batched.wakes, 2'000 * kMs / kFrame + 2);
  EXPECT_EQ(batched.end_ns, exact.end_ns);
}

// Each step of a burst reads the wall clock as it stood at the step's own moment; a wall clock
// that a tool holds still reads the same at every step.
TEST(BatchedSleeps, TimeOfDayIsTheStepsOwnOrHeldStill) {
  Rig rig(kFrame);
  CountingClock& host = *rig.host;
  pc::Machine& m = *rig.m;
  pc::Clock& program = m.clock();
  const int64_t wall0 = host.LocalNsSinceMidnight();
  program.SleepUntilNs(1 * kMs);  // rests to the grid point
  EXPECT_EQ(host.NowNs(), kFrame);
  EXPECT_EQ(program.NowNs(), 1 * kMs);
  EXPECT_EQ(program.LocalNsSinceMidnight(), wall0 + 1 * kMs);
  program.SleepUntilNs(20 * kMs);  // due already: no wake-up
  EXPECT_EQ(host.NowNs(), kFrame);
  EXPECT_EQ(program.LocalNsSinceMidnight(), wall0 + 20 * kMs);
  EXPECT_EQ(program.LocalNsSinceMidnight(), wall0 + 20 * kMs) << "a second reading";

  Rig still_rig(kFrame, /*wall_still=*/true);
  CountingClock& still = *still_rig.host;
  pc::Machine& frozen = *still_rig.m;
  const int64_t held = still.LocalNsSinceMidnight();
  for (int64_t step = 1; step <= 40; ++step) {
    frozen.clock().SleepUntilNs(step * 5 * kMs);
    ASSERT_EQ(frozen.clock().LocalNsSinceMidnight(), held) << "step " << step;
  }
  ASSERT_GT(static_cast<schedule::BatchedClock&>(frozen.clock()).behind_ns(), 0);
}

// A key typed during a rest ends it: the step that sees the key runs when it comes, not at the
// next grid point, and a key typed at a moment the program has not reached yet is not seen early.
TEST(BatchedSleeps, KeysAreSeenFromTheirArrivalOn) {
  Rig rig(kFrame);
  CountingClock& host = *rig.host;
  pc::Machine& m = *rig.m;
  pc::Clock& program = m.clock();
  host.fake().At(3 * kMs, [&] { m.keyboard.Push({0x1E, 'a'}); });
  program.SleepUntilNs(5 * kMs);
  EXPECT_EQ(host.NowNs(), 5 * kMs) << "the rest ended with the key, at the step's deadline";
  EXPECT_TRUE(m.keyboard.Pop(program.NowNs()).has_value());

  host.fake().At(50 * kMs, [&] { m.keyboard.Push({0x30, 'b'}); });
  program.SleepUntilNs(40 * kMs);  // the rest to 66.7 ms ends with the key at 50 ms
  EXPECT_EQ(host.NowNs(), 50 * kMs);
  EXPECT_EQ(program.NowNs(), 40 * kMs);
  EXPECT_FALSE(m.keyboard.Pop(program.NowNs()).has_value()) << "typed after the program's moment";
  program.SleepUntilNs(45 * kMs);
  EXPECT_FALSE(m.keyboard.Pop(program.NowNs()).has_value());
  program.SleepUntilNs(55 * kMs);
  EXPECT_EQ(host.NowNs(), 55 * kMs) << "with a key waiting, the sleep is the step's own";
  EXPECT_TRUE(m.keyboard.Pop(program.NowNs()).has_value());
}

// A wait for a key catches the program up with the host, so the key that ends it is seen.
// Behind by up to a second, the program makes up the steps it missed, each at its own moment;
// further behind it was held (the process stopped): it goes on from the host's moment, as an
// unbatched sleep that woke late would, instead of running every missed step at once.
TEST(BatchedSleeps, AProgramHeldLongGoesOnInsteadOfMakingUpEveryStep) {
  const struct {
    int64_t late_ns;
    bool makes_up;
  } cases[] = {{10 * kMs, true},
               {500 * kMs, true},
               {900 * kMs, true},
               {1'100 * kMs, false},
               {30'000 * kMs, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.late_ns);
    Rig rig(kFrame);
    pc::Clock& clock = rig.m->clock();
    const int64_t start = clock.NowNs();
    rig.host->OvershootNext(c.late_ns);
    clock.SleepUntilNs(start + 5 * kMs);
    const int64_t host_then = rig.host->NowNs();
    ASSERT_GE(host_then, start + c.late_ns);
    EXPECT_EQ(clock.NowNs(), c.makes_up ? start + 5 * kMs : host_then);
    // The step after the next one: made up at once, or slept for.
    clock.SleepUntilNs(clock.NowNs() + 5 * kMs);
    EXPECT_EQ(rig.host->NowNs() == host_then, c.makes_up);
  }
}

TEST(BatchedSleeps, AWaitCatchesUp) {
  Rig rig(kFrame);
  CountingClock& host = *rig.host;
  pc::Machine& m = *rig.m;
  m.clock().SleepUntilNs(1 * kMs);
  ASSERT_EQ(m.clock().NowNs(), 1 * kMs);
  host.fake().At(100 * kMs, [&] { m.keyboard.Push({0x1E, 'a'}); });
  m.WaitForKeyUntilNs(pc::kNoDeadline);
  EXPECT_EQ(m.clock().NowNs(), 100 * kMs);
  EXPECT_TRUE(m.keyboard.Pop(m.clock().NowNs()).has_value());
}

}  // namespace
}  // namespace nl
