#pragma once

#include <termios.h>

#include <string>

namespace nl::frontend {

// Owns the terminal on `fd` while the program runs: puts it in non-canonical mode without echo and
// gives back the settings as found when destroyed, and also when the process dies of a crash
// signal. `restore_sequence` is written to the terminal before the settings go back (e.g. to show
// the cursor again).
class TerminalGuard {
 public:
  explicit TerminalGuard(int fd, std::string restore_sequence = "");
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  bool active() const { return active_; }
  const termios& original() const { return original_; }
  // Gives the terminal back now; the destructor then does nothing.
  void Restore();

 private:
  int fd_;
  bool active_ = false;
  termios original_{};
};

}  // namespace nl::frontend
