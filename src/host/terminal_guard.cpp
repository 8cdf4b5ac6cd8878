#include "host/terminal_guard.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/descriptors.h"
#include "host/writes.h"

namespace nl::host {
namespace {

// How long the restore sequence waits for a terminal that does not take output (stopped by
// flow control, or a slow link with a backlog).
constexpr int kRestoreWaitMs = 2000;
// CAN ends an escape sequence that a cut-off write left unfinished, so the restore sequence is
// read as itself and not as the rest of that one.
constexpr char kCancel[] = "\x18";

// What a signal needs to give the terminal back. A crash handler can only reach static storage,
// and signals belong to the process, not to one guard.
struct Held {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  termios settings{};
  termios raw{};
  char sequence[128] = {};
  size_t sequence_len = 0;
  char resume[64] = {};
  size_t resume_len = 0;
  bool suspended = false;  // given back for a stop, or not ours while in the background
  bool taken = false;      // the settings were changed once: `settings` are the ones found
  TerminalMode mode = TerminalMode::kKeys;
  int resumed_fd = -1;
  std::mutex writing;
};
Held g_held;

// Synchronous faults: they are handled in the faulting thread, where no lock may be taken.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

void WriteRaw(int fd, const char* bytes, size_t n) {
  [[maybe_unused]] ssize_t r = write(fd, bytes, n);
}

void OnCrash(int sig) {
  if (g_held.armed && g_held.taken && !g_held.suspended) {
    if (g_held.sequence_len) {
      WriteRaw(g_held.fd, kCancel, 1);
      WriteRaw(g_held.fd, g_held.sequence, g_held.sequence_len);
    }
    tcsetattr(g_held.fd, TCSANOW, &g_held.settings);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Writes all of `bytes`, waiting for the terminal up to the deadline; false when it did not
// take them.
bool WriteWhole(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  const auto wait_for_room = [fd, deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
    return true;
  };
  const auto write_some = [fd](std::string_view rest) {
    return write(fd, rest.data(), rest.size());
  };
  return WriteInPieces(bytes, write_some, wait_for_room).count == bytes.size();
}

termios ProgramSettings(const termios& found, TerminalMode mode) {
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  if (mode == TerminalMode::kRaw) {
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ISTRIP | BRKINT);
  } else if (mode == TerminalMode::kQuiet) {
    // Ctrl+\ would dump core and Ctrl+Z stop us, both far from the key poll.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  }
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Under the writing lock. The first time in the foreground the settings are the ones found:
// in the background they were the shell's, as it reads its command line.
bool TakeLocked() {
  if (!g_held.taken) {
    if (tcgetattr(g_held.fd, &g_held.settings) != 0) return false;
    g_held.raw = ProgramSettings(g_held.settings, g_held.mode);
  }
  if (tcsetattr(g_held.fd, TCSANOW, &g_held.raw) != 0) return false;
  g_held.taken = true;
  return true;
}

// Under the writing lock.
void GiveBackLocked() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestoreWaitMs);
  if (g_held.sequence_len) {
    std::string bytes = kCancel;
    bytes.append(g_held.sequence, g_held.sequence_len);
    WriteWhole(g_held.fd, bytes, deadline);
  }
  tcsetattr(g_held.fd, TCSANOW, &g_held.settings);
}

}  // namespace

TerminalGuard::TerminalGuard(int fd, std::string restore_sequence, TerminalMode mode,
                             std::string resume_sequence)
    : fd_(fd) {
  if (!isatty(fd) || tcgetattr(fd, &original_) != 0) return;
  // Armed before the terminal changes, under the lock: a signal in between finds what to give
  // back as soon as it is changed.
  std::lock_guard lock(g_held.writing);
  g_held.fd = fd;
  g_held.settings = original_;
  g_held.mode = mode;
  g_held.raw = ProgramSettings(original_, mode);
  g_held.taken = false;
  g_held.sequence_len = std::min(restore_sequence.size(), sizeof g_held.sequence);
  std::memcpy(g_held.sequence, restore_sequence.data(), g_held.sequence_len);
  g_held.resume_len = std::min(resume_sequence.size(), sizeof g_held.resume);
  std::memcpy(g_held.resume, resume_sequence.data(), g_held.resume_len);
  g_held.suspended = false;
  if (g_held.resumed_fd < 0) g_held.resumed_fd = OpenWakeFd();
  // The fault handlers are in place and armed before the settings change: a fault (or a kill
  // with one of those signals) right after the change must still find them. Giving back
  // settings that were not yet changed does no harm.
  for (int sig : kCrashSignals) {
    struct sigaction sa {};
    sa.sa_handler = OnCrash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = static_cast<int>(SA_RESETHAND);
    sigaction(sig, &sa, nullptr);
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_held.armed = 1;
  active_ = true;
  if (InBackground(fd)) {
    // Started in the background (`&`): the terminal is the shell's. Nothing is changed or
    // written until the process is in the foreground; it stops as a program that wants the
    // terminal is stopped, and `fg` continues it.
    g_held.suspended = true;
    kill(getpid(), SIGTTOU);
    return;
  }
  if (!TakeLocked()) {
    g_held.armed = 0;
    active_ = false;
  }
}

TerminalGuard::~TerminalGuard() { Restore(); }

void TerminalGuard::Restore() {
  if (!active_) return;
  active_ = false;
  std::lock_guard lock(g_held.writing);
  if (!g_held.armed || g_held.fd != fd_) return;
  // Disarmed only once given back, so that a fault in between still gives the terminal back.
  if (!g_held.suspended && g_held.taken) GiveBackLocked();
  g_held.armed = 0;
  g_held.suspended = false;
}

ssize_t TerminalGuard::WriteSome(std::string_view bytes) {
  std::lock_guard lock(g_held.writing);
  // Also in the background before a stop was seen (SIGSTOP, then SIGCONT): a write would get
  // through, SIGTTOU being taken by the signal thread.
  if (g_held.suspended || (!g_held.armed && active_) || InBackground(fd_)) {
    errno = EAGAIN;
    return -1;
  }
  return write(fd_, bytes.data(), bytes.size());
}

bool TerminalGuard::suspended() const {
  std::lock_guard lock(g_held.writing);
  return active_ && (g_held.suspended || !g_held.armed);
}

int TerminalGuard::resumed_fd() const { return g_held.resumed_fd; }

bool TerminalGuard::TakeResumed() { return ClearWakeFd(g_held.resumed_fd); }

void SuspendTerminal() {
  std::lock_guard lock(g_held.writing);
  if (!g_held.armed || g_held.suspended || !g_held.taken) return;
  GiveBackLocked();
  g_held.suspended = true;
}

bool InBackground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group > 0 && group != getpgrp();
}

bool ResumeTerminal() {
  std::lock_guard lock(g_held.writing);
  if (!g_held.armed) return true;
  if (InBackground(g_held.fd)) {
    // Continued with `bg`: the terminal stays the shell's, nothing is read or written.
    g_held.suspended = true;
    return false;
  }
  // Also after a stop we did not see (SIGSTOP): whoever had the terminal meanwhile may have
  // changed its settings and its screen.
  TakeLocked();
  if (g_held.resume_len) WriteRaw(g_held.fd, g_held.resume, g_held.resume_len);
  g_held.suspended = false;
  RaiseWakeFd(g_held.resumed_fd);
  return true;
}

void GiveBackTerminal() {
  // Held until the process is gone, so that no frame follows the restore sequence. A writer
  // never holds the lock long; the bound is for a thread that died holding it.
  bool locked = false;
  for (int tries = 0; tries < 500 && !(locked = g_held.writing.try_lock()); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!locked) {
    if (g_held.armed) GiveBackLocked();
    return;
  }
  if (g_held.armed && !g_held.suspended && g_held.taken) GiveBackLocked();
  g_held.armed = 0;
}

}  // namespace nl::host
