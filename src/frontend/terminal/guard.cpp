/*
 * Takes a terminal out of line mode and puts its saved settings back through Restore, the
 * destructor or a crash handler. The constructor saves the settings, applies the new mode and only
 * then fills the static record that the handler reads. That record has room for one terminal, so
 * only one guard may be active at a time.
 */
#include "frontend/terminal/guard.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace nl::frontend {
namespace {

// What a crash handler needs to give the terminal back; it can only reach static storage.
struct CrashRestore {
  // Set after the other fields are filled and cleared before Restore begins, so the handler acts
  // only on a complete record.
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  termios settings{};
  char sequence[128] = {};
  size_t sequence_len = 0;
};
CrashRestore g_crash_restore;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void OnCrash(int sig) {
  if (g_crash_restore.armed) {
    if (g_crash_restore.sequence_len) {
      [[maybe_unused]] ssize_t n =
          write(g_crash_restore.fd, g_crash_restore.sequence, g_crash_restore.sequence_len);
    }
    tcsetattr(g_crash_restore.fd, TCSANOW, &g_crash_restore.settings);
  }
  // With the default action back, the raised signal ends the process under its real cause.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

TerminalGuard::TerminalGuard(int fd, std::string restore_sequence, TerminalMode mode) : fd_(fd) {
  // On anything but a terminal the guard stays inactive, and Restore does nothing.
  if (!isatty(fd) || tcgetattr(fd, &original_) != 0) return;
  termios raw = original_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // Without ICRNL, Enter arrives as byte 13 rather than 10; without IXON, Ctrl+S and Ctrl+Q arrive
  // as bytes.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  if (mode == TerminalMode::kRaw) {
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ISTRIP | BRKINT);
  } else if (mode == TerminalMode::kQuiet) {
    // Stopped or dumped, the process could not give the terminal back.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  }
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
  active_ = true;
  g_crash_restore.fd = fd;
  g_crash_restore.settings = original_;
  // A sequence of 200 bytes would be cut to 128, for Restore as well as for the handler.
  g_crash_restore.sequence_len = std::min(restore_sequence.size(), sizeof g_crash_restore.sequence);
  std::memcpy(g_crash_restore.sequence, restore_sequence.data(), g_crash_restore.sequence_len);
  g_crash_restore.armed = 1;
  for (int sig : kCrashSignals) {
    struct sigaction sa {};
    sa.sa_handler = OnCrash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = static_cast<int>(SA_RESETHAND);
    sigaction(sig, &sa, nullptr);
  }
}

TerminalGuard::~TerminalGuard() { Restore(); }

void TerminalGuard::Restore() {
  if (!active_) return;
  g_crash_restore.armed = 0;
  if (g_crash_restore.sequence_len) {
    [[maybe_unused]] ssize_t n = write(fd_, g_crash_restore.sequence, g_crash_restore.sequence_len);
  }
  // TCSADRAIN lets the restore sequence go out before the settings change.
  tcsetattr(fd_, TCSADRAIN, &original_);
  active_ = false;
}

}  // namespace nl::frontend
