/*
 * Turns the ending signals into readable descriptors, so that they are noticed by polling instead
 * of by handlers. Blocked signals stay pending until TakeEndingSignal() reads one from the
 * signalfd and records it in the process-wide g_ending. WaitWritableUnlessEnding() polls for both
 * states beside its own descriptor, and EndingBound runs a thread that starts its countdown once
 * either is seen.
 */
#include "host/ending.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "host/clock.h"
#include "host/descriptors.h"
#include "host/terminal_guard.h"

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

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    if (!IgnoredOnEntry(sig)) sigaddset(&set, sig);
  return set;
}

bool Pending() {
  if (g_ending.fd < 0) return false;
  pollfd p{g_ending.fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

}  // namespace

bool IgnoredOnEntry(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void BlockEndingSignals() {
  g_ending.set = EndingSet();
  pthread_sigmask(SIG_BLOCK, &g_ending.set, nullptr);
  if (g_ending.fd < 0) g_ending.fd = signalfd(-1, &g_ending.set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (g_ending.came_fd < 0) g_ending.came_fd = OpenWakeFd();
}

int TakeEndingSignal() {
  if (g_ending.fd < 0) return 0;
  signalfd_siginfo info;
  if (read(g_ending.fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  // Set before the descriptor is raised, so that a waiter woken by came_fd finds Ending() true.
  g_ending.came.store(true, std::memory_order_release);
  RaiseWakeFd(g_ending.came_fd);
  return static_cast<int>(info.ssi_signo);
}

int EndingSignalFd() { return g_ending.fd; }

bool Ending() { return g_ending.came.load(std::memory_order_acquire) || Pending(); }

bool WaitWritableUnlessEnding(int fd, int timeout_ms) {
  for (;;) {
    if (Ending()) {
      // Once ending, only room that is there right now counts: a zero timeout never waits.
      pollfd p{fd, POLLOUT, 0};
      return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT);
    }
    pollfd fds[3] = {{fd, POLLOUT, 0}, {g_ending.fd, POLLIN, 0}, {g_ending.came_fd, POLLIN, 0}};
    const int r = poll(fds, 3, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // An error or a hang-up counts as room too, so that the caller's write meets it instead of
    // waiting on.
    if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) return true;
  }
}

EndingBound::EndingBound(int bound_ms, const std::atomic<int>* exit_code)
    : bound_ms_(bound_ms), exit_code_(exit_code), wake_fd_(OpenWakeFd()) {
  // Without the descriptor Finish() could not wake the thread, and its join would hang.
  if (wake_fd_ < 0) return;
  try {
    thread_ = std::thread([this] { Watch(); });
  } catch (const std::system_error&) {
  }
}

void EndingBound::Finish() {
  // A second call, such as the destructor's after an explicit one, finds nothing to join or close.
  if (thread_.joinable()) {
    RaiseWakeFd(wake_fd_);
    thread_.join();
  }
  CloseFd(wake_fd_);
  wake_fd_ = -1;
}

void EndingBound::Watch() {
  int64_t deadline_ns = -1;
  for (;;) {
    if (deadline_ns < 0 && Ending()) deadline_ns = MonotonicNs() + int64_t{bound_ms_} * 1'000'000;
    // The signal's descriptor stays readable once one came: watched only until then.
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {deadline_ns < 0 ? EndingSignalFd() : -1, POLLIN, 0}};
    int timeout_ms = -1;
    // Rounded up: with 1 ns left this waits 1 ms, where rounding down would spin on zero timeouts.
    // A wait capped at 60 s just loops again.
    if (deadline_ns >= 0)
      timeout_ms = static_cast<int>(
          std::clamp<int64_t>((deadline_ns - MonotonicNs() + 999'999) / 1'000'000, 0, 60'000));
    poll(fds, 2, timeout_ms);
    if (fds[0].revents != 0) return;
    if (fds[1].revents != 0) TakeEndingSignal();
    if (deadline_ns >= 0 && MonotonicNs() >= deadline_ns) {
      GiveBackTerminal();
      // Skips destructors and exit handlers, which could block on what is already stuck.
      _exit(exit_code_->load(std::memory_order_acquire));
    }
  }
}

}  // namespace nl::host
