#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "runtime/errors.h"

namespace nl {

using pc::Machine;

// Queues the pacing tone, 30000 Hz for 0.1 clock ticks, after waiting while earlier tones play.
void PacingTone(Machine& m);
// Queues a tone; error 5 for the values the queue rejects. PacingTone is Sound(30000, 0.1f).
void Sound(Machine& m, int16_t frequency, float duration_ticks, const CallSite& where = {});
// Runs the tone player's periods that have fallen by now.
void RunTonePlayer(Machine& m);
// Stops a running player at once: speaker off, normal timer rate.
void StopTonePlayer(Machine& m);

}  // namespace nl
