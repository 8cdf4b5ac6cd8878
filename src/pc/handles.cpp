#include "pc/handles.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/signal_keys.h"
#include "pc/clock.h"

namespace nl::pc {

namespace {

bool IsConsole(int fd, bool devices_are_console) {
  if (isatty(fd) == 1) return true;
  if (!devices_are_console) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno == EBADF;
  return S_ISCHR(st.st_mode);
}

}  // namespace

FdHandles::FdHandles(bool devices_are_console, bool output_is_console)
    : input_console_(IsConsole(0, devices_are_console)),
      output_console_(output_is_console || IsConsole(1, devices_are_console)) {}

FdHandles::~FdHandles() = default;

ReadResult FdHandles::ReadByte(uint8_t& out) {
  if (pos_ < buffer_.size()) {
    out = static_cast<uint8_t>(buffer_[pos_++]);
    return ReadResult::kByte;
  }
  if (at_end_) return ReadResult::kEnd;
  // poll first, so that the descriptor itself stays blocking for whoever shares it.
  pollfd p{0, POLLIN, 0};
  int r = poll(&p, 1, 0);
  if (r == 0) return ReadResult::kNone;
  if (r < 0) return errno == EINTR ? ReadResult::kNone : (at_end_ = true, ReadResult::kEnd);
  char chunk[4096];
  const ssize_t n = read(0, chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadResult::kNone;
  if (n <= 0) {
    at_end_ = true;
    return ReadResult::kEnd;
  }
  buffer_.assign(chunk, static_cast<size_t>(n));
  pos_ = 1;
  out = static_cast<uint8_t>(buffer_[0]);
  return ReadResult::kByte;
}

void FdHandles::WaitReadableUntilNs(Clock& clock, int64_t deadline_ns) {
  if (pos_ < buffer_.size() || at_end_) return;
  const int64_t left = deadline_ns - clock.NowNs();
  if (left <= 0) return;
  pollfd p{0, POLLIN, 0};
  poll(&p, 1, static_cast<int>((left + 999'999) / 1'000'000));
}

void FdHandles::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(1, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor left to us: wait for room as a blocking write would.
      pollfd p{1, POLLOUT, 0};
      poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) return;  // EPIPE and the like: the reader is gone, the program goes on
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool FdHandles::break_checking() const { return !input_console_ || host::SignalKeysOn(0); }

void FdHandles::SetBreakChecking(bool on) {
  if (input_console_) host::SetSignalKeys(0, on);
}

ReadResult MemoryHandles::ReadByte(uint8_t& out) {
  if (input_.empty()) return ended_ ? ReadResult::kEnd : ReadResult::kNone;
  out = static_cast<uint8_t>(input_.front());
  input_.pop_front();
  return ReadResult::kByte;
}

void MemoryHandles::WaitReadableUntilNs(Clock& clock, int64_t deadline_ns) {
  if (input_.empty() && !ended_) clock.SleepUntilNs(deadline_ns);
}

}  // namespace nl::pc
