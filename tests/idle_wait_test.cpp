// The key poll rests only in a loop that does nothing but poll, and wakes for a key at once.
#include <gtest/gtest.h>

#include <memory>

#include "pc/machine.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"
#include "runtime/stats.h"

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
  }
  FakeClock* clock;
  MemoryHandles* handles;
  std::unique_ptr<Machine> m;
};

TEST(IdleWait, OnlyAfterManyEmptyPollsThenAtMostOneMillisecondEach) {
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "keyboard" : "redirected input");
    IdleFixture f(console);
    for (int i = 0; i < 99; ++i) EXPECT_EQ(nl::PollKey(*f.m), "");
    EXPECT_EQ(f.clock->NowNs(), 0) << "the first polls of a loop must not wait";
    EXPECT_EQ(nl::PollKey(*f.m), "");
    EXPECT_EQ(f.clock->NowNs(), 1 * kMs);
    for (int i = 0; i < 50; ++i) nl::PollKey(*f.m);
    EXPECT_EQ(f.clock->NowNs(), 51 * kMs);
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
  for (int i = 0; i < 150; ++i) nl::PollKey(*f.m);
  const int64_t rested = f.clock->NowNs();
  EXPECT_GT(rested, 0);
  nl::NoteServiceCall(*f.m);
  for (int i = 0; i < 99; ++i) nl::PollKey(*f.m);
  EXPECT_EQ(f.clock->NowNs(), rested);
}

TEST(IdleWait, AKeyEndsTheRestAtItsMoment) {
  IdleFixture f;
  for (int i = 0; i < 100; ++i) nl::PollKey(*f.m);
  const int64_t t0 = f.clock->NowNs();
  const int64_t key_at = t0 + 300'000;
  f.clock->At(key_at, [&] { f.m->keyboard.Push({0x03, '2'}); });
  EXPECT_EQ(nl::PollKey(*f.m), "");
  EXPECT_EQ(f.clock->NowNs(), key_at);
  EXPECT_EQ(nl::PollKey(*f.m), "2");
  EXPECT_EQ(f.clock->NowNs(), key_at);
}

TEST(IdleWait, ATypedAheadKeyIsTakenWithoutWaiting) {
  IdleFixture f;
  for (int i = 0; i < 200; ++i) nl::PollKey(*f.m);
  const int64_t t0 = f.clock->NowNs();
  f.m->keyboard.Push({0x01, 0x1b});
  EXPECT_EQ(nl::PollKey(*f.m), "\x1b");
  EXPECT_EQ(f.clock->NowNs(), t0);
}

}  // namespace
