#pragma once

#include <vector>

#include "display/scaler.h"

union _XEvent;

namespace nl::frontend {

// The active monitors of the X screen of `x_display` (an Xlib Display*), from RandR, in its
// order (which is also Xinerama's), a monitor shown twice (a mirror) once; the whole screen when
// RandR tells none.
std::vector<display::Rect> ReadMonitors(void* x_display);

// The rectangle around all of `monitors`.
display::Rect BoundsOf(const std::vector<display::Rect>& monitors);

// The parts of a window of `width` x `height` that each show a picture of their own: the
// monitors, relative to their bounds' origin, when the window is the size of those bounds (it
// covers them); else the whole window, as it is wherever it was placed.
std::vector<display::Rect> MonitorsInWindow(const std::vector<display::Rect>& monitors, int width,
                                            int height);

// Puts `window` (not shown yet) on the RandR monitor under the pointer, at its size: full screen
// on one monitor, which SDL knows only by its outputs, is the one the user looks at even where
// one output is split into several monitors or several make one.
void PlaceOnMonitorUnderPointer(void* x_display, unsigned long window);

// A window of our own, full screen on every monitor: the standalone saver's, which must leave
// none of them showing the desktop. Under a window manager that can make a window full screen
// over several monitors (_NET_WM_FULLSCREEN_MONITORS) it asks for that; under one that cannot
// (openbox, which makes it full screen on one), it asks for an undecorated window above the
// others at the monitors' place and size; with none it is put there itself. The layout follows
// monitors that come or go while it runs.
class MonitorSpan {
 public:
  // For `window` on `x_display`, before it is first shown: asks for it to cover every monitor.
  void Begin(void* x_display, unsigned long window);
  bool on() const { return display_ != nullptr; }
  // Whether it is full screen on every monitor now (Alt+Enter leaves it and comes back).
  bool covering() const { return covering_; }
  // The monitors covered, in the screen's coordinates.
  const std::vector<display::Rect>& monitors() const { return monitors_; }

  // Once the window is shown: what a window manager takes only from a shown window.
  void Shown();
  // An event from the display: true when the monitors changed, and the window follows them.
  bool Take(const _XEvent& e);
  // Alt+Enter: from every monitor to a window on the monitor under the pointer, and back.
  void Toggle();

 private:
  enum class Way { kFullscreen, kAbove };
  void Cover();
  void SetState(bool fullscreen, bool above);
  void AskMonitors();

  void* display_ = nullptr;
  unsigned long window_ = 0;
  int randr_events_ = -1;       // RandR's first event code; -1 without RandR
  bool manager_ = false;        // a window manager that speaks EWMH runs
  bool manager_spans_ = false;  // and it makes full screen over several monitors
  bool shown_ = false, covering_ = false;
  Way way_ = Way::kFullscreen;
  std::vector<display::Rect> monitors_;
};

}  // namespace nl::frontend
