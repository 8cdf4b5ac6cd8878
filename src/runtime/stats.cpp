/*
 * Fetches the run statistics and idle-poll counters attached to a machine.
 */
#include "runtime/stats.h"

namespace nl {

ProgramStats& Stats(Machine& m) { return m.Attached<ProgramStats>(); }

IdlePoll& Idle(Machine& m) { return m.Attached<IdlePoll>(); }

}  // namespace nl
