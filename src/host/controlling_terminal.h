#pragma once

namespace nl::host {

// The process's controlling terminal (/dev/tty), opened for reading and writing, non-blocking
// and closed on exec; -1 when the process has none.
int OpenControllingTerminal();

// Whether the process has a controlling terminal: false when a desktop launcher or a session
// started it, true when it runs from a shell in a terminal (whatever its descriptors are).
bool HasControllingTerminal();

}  // namespace nl::host
