#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace nl {

using pc::Machine;

// Seconds since midnight as a 32-bit float from DOS's time of day, which steps once a clock tick.
float TimeOfDay(Machine& m);
// The 32-bit float nearest to the seconds of a time of day in hours, minutes, seconds and
// hundredths.
float SecondsOfDay(const pc::LocalTime& t);
// Bits 8 to 23 of the generator state become the XOR of the two high 16-bit words of the time of
// day widened to a double; bits 0 to 7 stay.
void ReseedFromClock(Machine& m);
// One step of the 24-bit generator; the state divided by 2^24.
float RandomUnit(Machine& m);
// floor(RandomUnit * n), with the product formed exactly.
int16_t RandomBelow(Machine& m, float n);

}  // namespace nl
