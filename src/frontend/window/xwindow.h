#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nl::frontend {

// An X window that someone else made and we draw into, such as a screen saver daemon's: checked
// before SDL takes it over, and watched so that its destruction ends the program.
class ForeignWindow {
 public:
  // Reaches the display of DISPLAY and checks that `id` (0: the root window) is a window that
  // can be drawn into; nullptr with a one-line reason when not. From then on X errors about
  // windows that have gone are ignored instead of ending the process.
  static std::unique_ptr<ForeignWindow> Open(unsigned long id, std::string* error);
  ~ForeignWindow();
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;

  unsigned long id() const;
  // Our connection to its display (an Xlib Display*).
  void* display() const;
  // The descriptor of our connection, readable when something may have happened to the window.
  int fd() const;

  // True once the window has been destroyed, or the display has gone. Never blocks.
  bool Gone();
  // True once the connection to the display is lost: nothing may be sent on it any more.
  bool Lost() const;
  // Whether the window was exposed or resized since the last call, as of the last Gone(): what
  // was drawn in it may be gone.
  bool TakeChanged();
  // The time between two refreshes of the monitor that shows the window's middle, from RandR;
  // 0 when the server does not tell (a virtual server, an old one).
  int64_t RefreshPeriodNs() const;
  // Its size as of the last Gone(): its owner resizes it without telling SDL.
  void Size(int& width, int& height) const;

  struct State;

 private:
  ForeignWindow() = default;
  std::unique_ptr<State> state_;
};

// Someone else's window as the window's loop watches it: its connection is read only when
// something may have come on it.
struct ForeignWatch {
  std::unique_ptr<ForeignWindow> window;
  bool unread = true;  // something may have come on its connection
  bool gone = false;

  // Reads what came: whether the window has gone (`gone`), and returns whether it was exposed or
  // resized since the last read.
  bool Read();
  // The monitor's refresh, as SDL would have told it; `fallback` when the server tells none or a
  // rate that no monitor has.
  int64_t FramePeriodNs(int64_t fallback) const;
};

}  // namespace nl::frontend
