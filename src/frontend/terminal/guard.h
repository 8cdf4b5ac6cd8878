#pragma once

#include <termios.h>

#include <string>

namespace nl::frontend {

// How much of the terminal's line discipline the guard switches off.
enum class TerminalMode {
  kKeys,   // no line editing, no echo; the signal keys stay
  kRaw,    // every key is a byte for the program, Ctrl+C and Ctrl+Z too
  kQuiet,  // no line editing, no echo; only Ctrl+C still ends, Ctrl+Z and Ctrl+\ do nothing
};

// Owns the terminal on `fd` while the program runs: puts it in the given mode and gives back the
// settings as found when destroyed, and also when the process dies of a crash
// signal. `restore_sequence` is written to the terminal before the settings go back (e.g. to show
// the cursor again).
class TerminalGuard {
 public:
  explicit TerminalGuard(int fd, std::string restore_sequence = "",
                         TerminalMode mode = TerminalMode::kKeys);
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
