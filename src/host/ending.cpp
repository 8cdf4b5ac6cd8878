#include "host/ending.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

namespace nl::host {
namespace {

struct EndingSignals {
  sigset_t set;
  int fd = -1;
  // Readable for good once a signal was taken: a wait that began while the signal thread was
  // taking it, after the signal stopped being pending, still wakes.
  int came_fd = -1;
  std::atomic<bool> came{false};
};
EndingSignals g_ending;

// A signal that whoever started us ignores stays ignored (nohup, a shell's background job), as
// POSIX has it for a process that is not interactive: it is neither blocked nor taken.
sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  return set;
}

bool Pending() {
  if (g_ending.fd < 0) return false;
  pollfd p{g_ending.fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// A descriptor of our own to the same pipe, FIFO or terminal, non-blocking, so that a write
// never blocks past a signal while the descriptor we were given stays as it is for whoever
// shares it; -1 when there is none to be had (a socket, a file) or none is needed.
int NonBlockingTwin(int fd, const struct stat& st) {
  if (!S_ISFIFO(st.st_mode) && !(S_ISCHR(st.st_mode) && isatty(fd))) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

ssize_t WriteSome(int fd, bool socket, std::string_view bytes) {
  if (socket) return send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return write(fd, bytes.data(), bytes.size());
}

}  // namespace

void BlockEndingSignals() {
  g_ending.set = EndingSet();
  pthread_sigmask(SIG_BLOCK, &g_ending.set, nullptr);
  if (g_ending.fd < 0) g_ending.fd = signalfd(-1, &g_ending.set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (g_ending.came_fd < 0) g_ending.came_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

int TakeEndingSignal() {
  if (g_ending.fd < 0) return 0;
  signalfd_siginfo info;
  if (read(g_ending.fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  g_ending.came.store(true, std::memory_order_release);
  const uint64_t one = 1;
  if (g_ending.came_fd >= 0) {
    [[maybe_unused]] ssize_t n = write(g_ending.came_fd, &one, sizeof one);
  }
  return static_cast<int>(info.ssi_signo);
}

int EndingSignalFd() { return g_ending.fd; }

bool Ending() { return g_ending.came.load(std::memory_order_acquire) || Pending(); }

bool WaitWritableUnlessEnding(int fd, int timeout_ms) {
  for (;;) {
    if (Ending()) {
      pollfd p{fd, POLLOUT, 0};
      return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT);
    }
    pollfd fds[3] = {{fd, POLLOUT, 0}, {g_ending.fd, POLLIN, 0}, {g_ending.came_fd, POLLIN, 0}};
    const int r = poll(fds, 3, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) return true;
  }
}

bool WriteUnlessEnding(int fd, std::string_view bytes) {
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  const bool socket = known && S_ISSOCK(st.st_mode);
  int out = fd;
  if (known && !socket) {
    const int twin = NonBlockingTwin(fd, st);
    if (twin >= 0) {
      out = twin;
    } else if (S_ISFIFO(st.st_mode) && errno == ENXIO) {
      errno = EPIPE;  // a FIFO that nobody reads any more
      return false;
    }
  }
  // Left with a blocking descriptor that may have to wait (a twin could not be had): it is only
  // written once it has room, and then so little that the write cannot block.
  const bool may_block =
      out == fd && known && !socket && !S_ISREG(st.st_mode) && !(fcntl(fd, F_GETFL) & O_NONBLOCK);
  const size_t piece = may_block ? (S_ISFIFO(st.st_mode) ? PIPE_BUF : 64) : bytes.size();
  bool ok = true;
  while (!bytes.empty()) {
    if (may_block && !WaitWritableUnlessEnding(out, -1)) {
      ok = false;
      break;
    }
    const ssize_t n = WriteSome(out, socket, bytes.substr(0, piece));
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitWritableUnlessEnding(out, -1)) continue;
      errno = EAGAIN;
    }
    ok = false;  // dropped for an ending signal, or the reader is gone
    break;
  }
  const int saved = errno;
  if (out != fd) close(out);
  errno = saved;
  return ok;
}

}  // namespace nl::host
