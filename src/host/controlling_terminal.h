#pragma once

namespace nl::host {

// Whether the process has a controlling terminal: false when a desktop launcher or a session
// started it, true when it runs from a shell in a terminal (whatever its descriptors are).
bool HasControllingTerminal();

}  // namespace nl::host
