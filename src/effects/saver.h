#pragma once

#include <cstdint>
#include <source_location>

#include "pc/machine.h"

namespace nl {

using pc::Machine;

// Seconds since midnight as a 32-bit float, from the time of day in hundredths.
float TimeOfDay(Machine& m);
// Bits 8 to 23 of the generator state become the XOR of the two high 16-bit words of the time of
// day widened to a double; bits 0 to 7 stay.
void ReseedFromClock(Machine& m);
// One step of the 24-bit generator; the state divided by 2^24.
float RandomUnit(Machine& m);
// floor(RandomUnit * n), with the product formed exactly.
int16_t RandomBelow(Machine& m, float n);

// Queues the pacing tone, 30000 Hz for 0.1 clock ticks, after waiting while earlier tones play.
void PacingTone(Machine& m);
// Queues a tone; error 5 for the values the queue rejects. PacingTone is Sound(30000, 0.1f).
void Sound(Machine& m, int16_t frequency, float duration_ticks,
           const std::source_location& where = std::source_location::current());
// Runs the tone player's periods that have fallen by now.
void RunTonePlayer(Machine& m);
// Stops a running player at once: speaker off, normal timer rate.
void StopTonePlayer(Machine& m);

// The key test: true when a key was waiting; the key is consumed and discarded.
bool KeyTest(Machine& m);

}  // namespace nl
