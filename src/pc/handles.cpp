/*
 * Serves DOS-style standard input and output from descriptors 0 and 1. Whether each is the console
 * is settled once, at construction. Reads do not wait: a caller that gets kNone can wait in
 * BlockReadable(), which input or Interrupt() ends, the latter through a wake descriptor owned
 * here.
 */
#include "pc/handles.h"

#include <algorithm>

#include "host/descriptors.h"
#include "host/signal_keys.h"
#include "host/writes.h"
#include "pc/clock.h"

namespace nl::pc {

namespace {

constexpr int kStdin = 0, kStdout = 1;

bool IsConsole(int fd, bool devices_are_console) {
  if (host::IsTerminal(fd)) return true;
  return devices_are_console && host::IsCharacterDeviceOrClosed(fd);
}

// Turns kNoDeadline into the host's own mark for no limit; a negative timeout such as -5 becomes
// 0.
int64_t HostTimeout(int64_t timeout_ns) {
  return timeout_ns == kNoDeadline ? host::kNoTimeout : std::max<int64_t>(timeout_ns, 0);
}

}  // namespace

FdHandles::FdHandles(bool devices_are_console, bool output_is_console, bool output_is_text)
    : input_console_(IsConsole(kStdin, devices_are_console)),
      output_console_(!output_is_text &&
                      (output_is_console || IsConsole(kStdout, devices_are_console))),
      wake_fd_(host::OpenWakeFd()) {}

FdHandles::~FdHandles() { host::CloseFd(wake_fd_); }

ReadResult FdHandles::ReadByte(uint8_t& out) {
  if (at_end_) return ReadResult::kEnd;
  switch (host::ReadByteIfReady(kStdin, out)) {
    case host::ReadOutcome::kByte:
      return ReadResult::kByte;
    case host::ReadOutcome::kNone:
      return ReadResult::kNone;
    case host::ReadOutcome::kEnd:
      break;
  }
  // The end is remembered: from here on Readable() is true and BlockReadable() returns without
  // waiting.
  at_end_ = true;
  return ReadResult::kEnd;
}

bool FdHandles::Readable() { return at_end_ || host::IsReadable(kStdin); }

void FdHandles::BlockReadable(int64_t timeout_ns) {
  if (at_end_) return;
  host::WaitReadable(kStdin, wake_fd_, HostTimeout(timeout_ns));
}

void FdHandles::Write(std::string_view bytes) {
  // Waits for room as a blocking write would, but never past an ending signal; a reader that is
  // gone loses the bytes and the program goes on.
  host::WriteUnlessEnding(kStdout, bytes);
}

void FdHandles::Interrupt() { host::RaiseWakeFd(wake_fd_); }

// Redirected input has no signal keys to ask about, so checking reads as on and SetBreakChecking()
// changes nothing.
bool FdHandles::break_checking() const { return !input_console_ || host::SignalKeysOn(kStdin); }

void FdHandles::SetBreakChecking(bool on) {
  if (input_console_) host::SetSignalKeys(kStdin, on);
}

}  // namespace nl::pc
