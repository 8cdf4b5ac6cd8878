#include "host/thread_timing.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace nl::host {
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

// The shortest slice the kernel grants; a pacing wake-up needs a few microseconds. With it the
// wake-up may preempt a busy processor instead of queueing behind it (kernels without custom
// slices ignore the request).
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

}  // namespace nl::host
