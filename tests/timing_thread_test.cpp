// Readying the program thread for exact sleeps changes its timer slack and nothing the user chose.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/thread_timing.h"

namespace {

TEST(TimingThread, FineSlackAndTheNiceValueKept) {
  int slack = -1, nice_before = 0, nice_after = 0;
  bool niced = false;
  std::thread t([&] {
    // A thread the user started with a lower priority must stay that low.
    niced = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 7) == 0;
    errno = 0;
    nice_before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    nl::host::PrepareTimingThread();
    slack = static_cast<int>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    nice_after = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  });
  t.join();
  EXPECT_EQ(slack, 1);
  ASSERT_TRUE(niced);
  EXPECT_EQ(nice_before, 7);
  EXPECT_EQ(nice_after, 7);
}

}  // namespace
