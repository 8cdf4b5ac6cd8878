#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace nl::host {

// How much of the terminal's line discipline the guard switches off.
enum class TerminalMode {
  kKeys,   // no line editing, no echo; the signal keys stay
  kRaw,    // every key is a byte for the program, Ctrl+C and Ctrl+Z too
  kQuiet,  // no line editing, no echo; only Ctrl+C still ends, Ctrl+Z and Ctrl+\ do nothing
};

// Owns the terminal on `fd` while the program runs: puts it in the given mode and gives back the
// settings as found when destroyed, before the process stops or dies of a signal, and takes it
// again when the process is continued. `restore_sequence` is written to the terminal before the
// settings go back (e.g. to show the cursor again); `resume_sequence` when it is taken again.
// One guard holds the terminal at a time: signals reach the one made last.
class TerminalGuard {
 public:
  explicit TerminalGuard(int fd, std::string restore_sequence = "",
                         TerminalMode mode = TerminalMode::kKeys, std::string resume_sequence = "");
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  bool active() const { return active_; }
  const termios& original() const { return original_; }
  // Gives the terminal back now, the restore sequence written whole (waiting for the terminal
  // to take it, for a bounded time); the destructor then does nothing.
  void Restore();

  // Writes what the terminal takes at once of `bytes`, never blocking: the count, or -1 with
  // errno. While the terminal is given back for a stop nothing is written (-1, EAGAIN). Every
  // write goes through here, so a signal never gives the terminal back in the middle of one.
  ssize_t WriteSome(std::string_view bytes);
  // While the terminal is not ours (given back for a stop, or the process in the background):
  // it is neither read nor written.
  bool suspended() const;
  // Readable after the process was continued: the terminal was taken again and its screen must
  // be drawn whole.
  int resumed_fd() const;
  // Clears resumed_fd(); true when the process was continued since the last call.
  bool TakeResumed();

 private:
  int fd_;
  bool active_ = false;
  termios original_{};
};

// For a signal that is about to stop the process: gives back the terminal that a guard holds,
// as Restore() does. Any thread but a signal handler.
void SuspendTerminal();
// The process was continued: in the foreground the guard's terminal is taken again and a full
// redraw asked for. In the background (`bg`) nothing is touched and false returned: the caller
// stops the process until it is in the foreground, as a background job that wants its terminal.
bool ResumeTerminal();
// Whether `fd` is a controlling terminal whose foreground is another process group.
bool InBackground(int fd);
// For a signal that is about to end the process: gives the terminal back for good.
void GiveBackTerminal();

}  // namespace nl::host
