// The bound of an ending signal: the process ends with the exit code as it is at the end, and
// only after a signal, only once the bound has passed, and never once finished.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/clock.h"
#include "host/ending.h"

namespace nl::host {
namespace {

enum class Signal { kBefore, kWhileWatched, kNever };

// Runs in a child: a bound of `bound_ms`, the signal as `when`, finished after `finish_after_ms`
// (-1: never); the child ends itself with 7 when the bound did not end it within 1 s after.
[[noreturn]] void Child(Signal when, int bound_ms, int finish_after_ms) {
  BlockEndingSignals();
  if (when == Signal::kBefore) kill(getpid(), SIGTERM);
  std::atomic<int> code{1};
  EndingBound bound(bound_ms, &code);
  // The code at the end is the one it ends with.
  code.store(5);
  const int64_t start = MonotonicNs();
  if (when == Signal::kWhileWatched) {
    SleepUntilMonotonicNs(start + 20'000'000);
    kill(getpid(), SIGTERM);
  }
  if (finish_after_ms >= 0) {
    SleepUntilMonotonicNs(start + int64_t{finish_after_ms} * 1'000'000);
    bound.Finish();
  }
  SleepUntilMonotonicNs(start + int64_t{bound_ms + 1000} * 1'000'000);
  _exit(7);
}

TEST(EndingBoundDeathTest, EndsOnlyAfterASignalAndBeforeFinish) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    Signal when;
    int bound_ms, finish_after_ms, exit_code;
  };
  const Case cases[] = {
      {"signal before, never finished", Signal::kBefore, 50, -1, 5},
      {"signal while it watches", Signal::kWhileWatched, 50, -1, 5},
      {"signal before, finished first", Signal::kBefore, 200, 10, 7},
      {"no signal", Signal::kNever, 20, -1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(Child(c.when, c.bound_ms, c.finish_after_ms), testing::ExitedWithCode(c.exit_code),
                "");
  }
}

}  // namespace
}  // namespace nl::host
