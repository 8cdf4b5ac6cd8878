#pragma once

#include <cstdint>

namespace nl::host {

// CLOCK_MONOTONIC in nanoseconds.
int64_t MonotonicNs();
// Sleeps until a CLOCK_MONOTONIC deadline; a signal does not cut the sleep short.
void SleepUntilMonotonicNs(int64_t deadline_ns);
// The local wall clock in nanoseconds since local midnight, read through the C library each time
// (so a tool that fakes the time for the process fakes this too); a leap second reads as :59.
int64_t LocalNsSinceMidnight();

}  // namespace nl::host
