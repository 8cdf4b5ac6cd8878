#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/timer.h"

namespace nl::pc {

// The BIOS counts timer interrupts since midnight: one tick every 65536 periods of the timer's
// input clock, about 54.925 ms, 18.2 a second.
inline constexpr int64_t kTickPitPeriods = 65536;
// At this count the BIOS starts the day again.
inline constexpr int32_t kTicksPerDay = 0x1800B0;

// The tick count at a wall time of `ns` since local midnight: whole ticks since midnight. The
// count reaches 1800B0h about 147 ms before the wall clock's midnight (a day is 1573042.7 ticks
// of the real timer); from there it reads 0, like the BIOS after its wrap, until the new day's
// count goes on from midnight.
int32_t TicksSinceMidnight(int64_t ns);
// The first moment, in nanoseconds since midnight, at which the count reads `ticks`.
int64_t TickStartNs(int32_t ticks);
// DOS's time of day for a tick count: hundredths since midnight = ticks * 8640000 / 1573040,
// rounded down, then split into hours, minutes, seconds and hundredths.
LocalTime DosTimeOfTicks(int32_t ticks);
// What DOS reports as the time of day on `clock`.
LocalTime DosTimeOfDay(Clock& clock);

}  // namespace nl::pc
