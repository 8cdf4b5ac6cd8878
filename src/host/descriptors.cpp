#include "host/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace nl::host {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool IsCharacterDeviceOrClosed(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno == EBADF;
  return S_ISCHR(st.st_mode);
}

ReadOutcome ReadByteIfReady(int fd, uint8_t& out) {
  // poll first, so that the descriptor itself stays blocking for whoever shares it.
  pollfd p{fd, POLLIN, 0};
  const int r = poll(&p, 1, 0);
  if (r == 0) return ReadOutcome::kNone;
  if (r < 0) return errno == EINTR ? ReadOutcome::kNone : ReadOutcome::kEnd;
  // One byte per read: a pipe cannot be unread, and what follows the key that ends the program
  // belongs to whoever reads the input next.
  const ssize_t n = read(fd, &out, 1);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadOutcome::kNone;
  return n == 1 ? ReadOutcome::kByte : ReadOutcome::kEnd;
}

bool IsReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) != 0;  // an error too: the read then finds the end
}

bool IsHungUp(int fd) {
  pollfd p{fd, 0, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void WaitReadable(int fd, int wake_fd, int64_t timeout_ns) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  timespec ts{};
  if (timeout_ns >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
  }
  ppoll(fds, wake_fd >= 0 ? 2 : 1, timeout_ns >= 0 ? &ts : nullptr, nullptr);
}

int DescriptorShortage(int needed) {
  int opened[16];
  int n = 0, why = 0;
  for (; n < needed && n < 16; ++n) {
    opened[n] = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (opened[n] < 0) {
      why = errno == EMFILE || errno == ENFILE ? errno : 0;
      break;
    }
  }
  for (int i = 0; i < n; ++i) close(opened[i]);
  return why;
}

int OpenWakeFd() { return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void RaiseWakeFd(int wake_fd) {
  if (wake_fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd, &one, sizeof one);
}

bool ClearWakeFd(int wake_fd) {
  uint64_t count = 0;
  return wake_fd >= 0 && read(wake_fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

void CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace nl::host
