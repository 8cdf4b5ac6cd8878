#pragma once

#include <cstdint>

// The host's clocks and sleeps.
namespace nl::host {

// CLOCK_MONOTONIC in nanoseconds.
int64_t MonotonicNs();
// Sleeps until a CLOCK_MONOTONIC deadline; signals do not cut it short.
void SleepUntilMonotonicNs(int64_t deadline_ns);
// The local wall clock in ns since local midnight, through the C library (time fakers work).
int64_t LocalNsSinceMidnight();

}  // namespace nl::host
