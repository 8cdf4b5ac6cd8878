#pragma once

#include <cstdint>
#include <string_view>

namespace nl::host {

// Waits without a time limit.
inline constexpr int64_t kNoTimeout = -1;

// Whether `fd` is a terminal.
bool IsTerminal(int fd);
// Whether `fd` is a character device (such as /dev/null) or closed.
bool IsCharacterDeviceOrClosed(int fd);

enum class ReadOutcome { kByte, kNone, kEnd };
// Reads exactly one byte from `fd` when one is waiting, without blocking: kNone when none has
// arrived yet, kEnd at the end of the input or when it can no longer be read. Never reads ahead,
// so whoever reads `fd` after us finds every byte we did not take.
ReadOutcome ReadByteIfReady(int fd, uint8_t& out);
// Whether a read of `fd` would not block (a byte, the end of the input or an error is there).
bool IsReadable(int fd);
// Waits until `fd` can be read (or is at its end), `wake_fd` is readable, or `timeout_ns` has
// passed (kNoTimeout: no limit). Returns early on a signal; callers check and wait again.
void WaitReadable(int fd, int wake_fd, int64_t timeout_ns);
// Writes all of `bytes` to `fd`, waiting for room on a non-blocking descriptor; a reader that has
// gone away loses the rest and nothing else happens.
void WriteAll(int fd, std::string_view bytes);

// An eventfd that wakes WaitReadable(); -1 when none could be made.
int OpenWakeFd();
// Makes `wake_fd` readable, for good: every wait on it from now on returns at once.
void RaiseWakeFd(int wake_fd);
void CloseFd(int fd);

}  // namespace nl::host
