// The key poll rests only in a loop that does nothing but poll, until something can change what
// the next poll finds: a key or an input byte, a request to stop, or the tone player's next period.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "runtime/errors.h"
#include "runtime/lifecycle.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"
#include "runtime/stats.h"
#include "runtime/tones.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

namespace {

using nl::pc::FakeClock;
using nl::pc::Machine;
using nl::pc::MemoryHandles;

constexpr int64_t kMs = 1'000'000;

struct IdleFixture {
  explicit IdleFixture(bool input_console = true) {
    auto c = std::make_unique<FakeClock>();
    auto h = std::make_unique<MemoryHandles>(input_console, true);
    clock = c.get();
    handles = h.get();
    m = std::make_unique<Machine>(nl::pc::AdapterKind::kVga, std::move(c), std::move(h));
    nl::StartProgram(*m);
  }
  // A key on the keyboard, or a byte of redirected input, at `ns`.
  void KeyAt(int64_t ns, char ch) {
    if (m->handles().input_is_console())
      clock->At(ns, [this, ch] { m->keyboard.Push({0, static_cast<uint8_t>(ch)}); });
    else
      clock->At(ns, [this, ch] { handles->Feed(std::string(1, ch)); });
  }
  FakeClock* clock;
  MemoryHandles* handles;
  std::unique_ptr<Machine> m;
};

TEST(IdleWait, AfterManyEmptyPollsTheLoopRestsUntilTheKey) {
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "keyboard" : "redirected input");
    IdleFixture f(console);
    f.KeyAt(5'000 * kMs, '2');
    for (int i = 0; i < 99; ++i) EXPECT_EQ(nl::PollKey(*f.m), "");
    EXPECT_EQ(f.clock->NowNs(), 0) << "the first polls of a loop must not wait";
    EXPECT_EQ(nl::PollKey(*f.m), "");
    EXPECT_EQ(f.clock->NowNs(), 5'000 * kMs) << "one rest, until the key";
    EXPECT_EQ(nl::PollKey(*f.m), "2");
    EXPECT_EQ(f.clock->NowNs(), 5'000 * kMs);
  }
}

// While the tones an effect left play out, the rest ends at each player period, so the player
// stops on time; then it lasts until the key.
TEST(IdleWait, WakesAtEachPlayerPeriodUntilThePlayerStops) {
  IdleFixture f;
  nl::PacingTone(*f.m);
  nl::PacingTone(*f.m);  // two tones of 3 periods: the player stops in its 7th period
  ASSERT_TRUE(f.m->timer.player_running());
  f.KeyAt(1'000 * kMs, 'x');
  std::vector<int64_t> wakes;
  int64_t last = 0;
  while (nl::PollKey(*f.m).empty())
    if (f.clock->NowNs() != last) wakes.push_back(last = f.clock->NowNs());
  std::vector<int64_t> expected;
  for (int k = 1; k <= 7; ++k) expected.push_back(nl::pc::PlayerPeriodsToNs(k));
  expected.push_back(1'000 * kMs);
  EXPECT_EQ(wakes, expected);
  EXPECT_FALSE(f.m->timer.player_running());
  EXPECT_FALSE(f.m->timer.speaker_on());
}

TEST(IdleWait, AStopRequestEndsTheRestAtItsMoment) {
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "keyboard" : "redirected input");
    IdleFixture f(console);
    f.clock->At(3 * kMs, [&] { f.m->RequestStop(); });
    EXPECT_THROW(for (;;) nl::PollKey(*f.m), nl::ProgramExit);
    EXPECT_EQ(f.clock->NowNs(), 3 * kMs);
  }
}

// The real clock, noting when the program has begun a rest.
class NotingClock final : public nl::pc::Clock {
 public:
  int64_t NowNs() override { return real_.NowNs(); }
  void SleepUntilNs(int64_t deadline_ns) override { real_.SleepUntilNs(deadline_ns); }
  void WaitUntilNs(nl::pc::Waitable& w, int64_t deadline_ns) override {
    resting.store(true);
    real_.WaitUntilNs(w, deadline_ns);
  }
  int64_t LocalNsSinceMidnight() override { return real_.LocalNsSinceMidnight(); }
  std::atomic<bool> resting{false};

 private:
  nl::pc::RealClock real_;
};

// On the real clock the rest has no time limit: only the stop request from another thread can
// end it, on either kind of input.
TEST(IdleWait, AStopRequestFromAnotherThreadWakesTheRest) {
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "keyboard" : "redirected input");
    auto clock = std::make_unique<NotingClock>();
    NotingClock* noting = clock.get();
    Machine m(nl::pc::AdapterKind::kVga, std::move(clock),
              std::make_unique<MemoryHandles>(console, true));
    nl::StartProgram(m);
    bool ended = false;
    std::thread program([&] {
      try {
        for (;;) nl::PollKey(m);
      } catch (const nl::ProgramExit&) {
        ended = true;
      }
    });
    while (!noting->resting.load()) std::this_thread::yield();
    m.RequestStop();
    program.join();
    EXPECT_TRUE(ended);
  }
}

// An action scheduled for the moment the clock has already reached still runs in the rest.
TEST(IdleWait, AnActionForTheCurrentMomentEndsTheRest) {
  IdleFixture f;
  f.clock->AdvanceTo(4 * kMs);
  for (int i = 0; i < 99; ++i) nl::PollKey(*f.m);
  f.KeyAt(4 * kMs, 'k');
  EXPECT_EQ(nl::PollKey(*f.m), "");
  EXPECT_EQ(nl::PollKey(*f.m), "k");
  EXPECT_EQ(f.clock->NowNs(), 4 * kMs);
}

// A test that forgot its key fails instead of waiting for ever.
TEST(IdleWait, ARestThatNothingCanEndFailsOnTheFakeClock) {
  for (bool console : {true, false}) {
    IdleFixture f(console);
    EXPECT_THROW(for (;;) nl::PollKey(*f.m), std::logic_error);
  }
}

TEST(IdleWait, NeverInALoopThatCallsOtherServices) {
  IdleFixture f;
  nl::SetScreenMode(*f.m, 12);
  for (int i = 0; i < 1000; ++i) {
    nl::DrawCircle(*f.m, 320, 240, 10, 4);  // the work of an effect between two key tests
    EXPECT_EQ(nl::PollKey(*f.m), "");
  }
  EXPECT_EQ(f.clock->NowNs(), 0);
}

TEST(IdleWait, AServiceCallStartsTheCountAgain) {
  IdleFixture f;
  f.KeyAt(10 * kMs, 'a');
  f.KeyAt(20 * kMs, 'b');
  while (nl::PollKey(*f.m).empty()) {
  }
  EXPECT_EQ(f.clock->NowNs(), 10 * kMs);
  nl::NoteServiceCall(*f.m);
  for (int i = 0; i < 99; ++i) EXPECT_EQ(nl::PollKey(*f.m), "");
  EXPECT_EQ(f.clock->NowNs(), 10 * kMs);
  EXPECT_EQ(nl::PollKey(*f.m), "");
  EXPECT_EQ(f.clock->NowNs(), 20 * kMs);
  EXPECT_EQ(nl::PollKey(*f.m), "b");
}

TEST(IdleWait, AKeyEndsTheRestAtItsMoment) {
  IdleFixture f;
  const int64_t key_at = 300'000;
  f.KeyAt(key_at, '2');
  for (int i = 0; i < 99; ++i) nl::PollKey(*f.m);
  EXPECT_EQ(nl::PollKey(*f.m), "");
  EXPECT_EQ(f.clock->NowNs(), key_at);
  EXPECT_EQ(nl::PollKey(*f.m), "2");
  EXPECT_EQ(f.clock->NowNs(), key_at);
}

TEST(IdleWait, ATypedAheadKeyIsTakenWithoutWaiting) {
  for (bool console : {true, false}) {
    IdleFixture f(console);
    f.KeyAt(7 * kMs, 'q');
    while (nl::PollKey(*f.m).empty()) {
    }
    const int64_t t0 = f.clock->NowNs();
    for (int i = 0; i < 200; ++i) {
      if (console)
        f.m->keyboard.Push({0x01, 0x1b});
      else
        f.handles->Feed("\x1b");
      EXPECT_EQ(nl::PollKey(*f.m), "\x1b");
    }
    EXPECT_EQ(f.clock->NowNs(), t0);
  }
}

}  // namespace
