#pragma once

namespace nl::host {

// Whether the terminal on `fd` turns Ctrl+C and the like into signals (its ISIG flag); true when
// `fd` is no terminal.
bool SignalKeysOn(int fd);
// Switches those keys on or off; nothing happens when `fd` is no terminal.
void SetSignalKeys(int fd, bool on);

}  // namespace nl::host
