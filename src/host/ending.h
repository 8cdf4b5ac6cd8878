#pragma once

#include <cstdint>

namespace nl::host {

// The ending signals (SIGTERM, SIGINT, SIGHUP) and the waits they cut short. Signal dispositions
// belong to the process, so this is the process's one record of them; nothing here is needed
// by a machine in a test, where no call blocks the signals.

// Whether `sig` is ignored as the process found it. Whoever started us ignores it on purpose
// (nohup, a shell's background job), and POSIX keeps it so for a process that is not
// interactive: such a signal is neither blocked nor taken.
bool IgnoredOnEntry(int sig);

// Blocks the ending signals in the calling thread, and so in every thread it starts later; call
// it first in main. From then on a pending one makes every wait below return.
void BlockEndingSignals();
// Takes a pending ending signal, if any, and remembers that one came; its number or 0.
int TakeEndingSignal();
// Readable while an ending signal is pending; -1 before BlockEndingSignals.
int EndingSignalFd();
// True once an ending signal has come, taken or still pending.
bool Ending();

// Waits until `fd` has room for output, an ending signal comes or `timeout_ms` passes (-1: no
// limit). True when there is room.
bool WaitWritableUnlessEnding(int fd, int timeout_ms);

}  // namespace nl::host
