#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace nl {

using pc::Machine;

// One run of an effect, for --stats: from its mode switch to its return.
struct EffectRun {
  std::string name;
  int64_t passes = 0;
  int64_t tones = 0;
  int64_t start_ns = 0, end_ns = 0;
};

struct ProgramStats {
  std::vector<EffectRun> runs;
  int active = -1;  // index into runs while an effect runs
};

// The statistics of the program running on `m`.
ProgramStats& Stats(Machine& m);

// Counts the services that do work, so that the key poll can tell a loop that does nothing else.
struct IdlePoll {
  uint64_t service_calls = 0;
  uint64_t service_calls_at_last_poll = 0;
  int empty_polls = 0;
};

IdlePoll& Idle(Machine& m);
// Called by every display, text and tone service.
inline void NoteServiceCall(Machine& m) { ++Idle(m).service_calls; }

}  // namespace nl
