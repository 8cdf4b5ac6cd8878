#pragma once

#include <cstdint>
#include <string_view>

// File descriptors: what they are, one-byte reads, waits with a wake-up, whole writes.
namespace nl::host {

// A timeout that never expires.
inline constexpr int64_t kNoTimeout = -1;

// Whether `fd` is a terminal.
bool IsTerminal(int fd);
// Whether `fd` is a character device (such as /dev/null) or closed.
bool IsCharacterDeviceOrClosed(int fd);

enum class ReadOutcome { kByte, kNone, kEnd };
// Reads exactly one byte if one is waiting, never more and never blocking; kEnd at the end.
ReadOutcome ReadByteIfReady(int fd, uint8_t& out);
// Whether a read of `fd` would not block (a byte, the end of the input or an error is there).
bool IsReadable(int fd);
// Whether the other end of the connection `fd` has gone (hung up, or an error on it).
bool IsHungUp(int fd);
// Waits until `fd` or `wake_fd` is readable or `timeout_ns` passes; a signal may end it early.
void WaitReadable(int fd, int wake_fd, int64_t timeout_ns);
// 0 when the process may open `needed` more descriptors; else why not (EMFILE, ENFILE): a
// library that failed for want of them says something else.
int DescriptorShortage(int needed);
// A wake-up descriptor (an eventfd) for WaitReadable(); -1 when none could be made.
int OpenWakeFd();
// Makes `wake_fd` readable: every wait on it returns at once until it is cleared.
void RaiseWakeFd(int wake_fd);
// Clears `wake_fd`, so that waits on it block again; true when it had been raised.
bool ClearWakeFd(int wake_fd);
// Closes `fd` unless it is -1.
void CloseFd(int fd);

}  // namespace nl::host
