#pragma once

namespace nl::host {

// Readies the calling thread for sleeps to exact deadlines: fine timer slack, and a short
// scheduling slice so that its wake-up may preempt a busy processor instead of queueing behind it
// (kernels without custom slices ignore the request). Leaves the thread's nice value alone.
void PrepareTimingThread();

}  // namespace nl::host
