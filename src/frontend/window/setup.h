#pragma once

// What the program asks of the window, free of SDL and X headers: the window frontend's module
// (module.h) is handed it by a program that links neither.

namespace nl::frontend {

// Where the picture goes: a window of our own, full screen from the start or not, or an X window
// that someone else made, such as a screen saver daemon's.
struct WindowSetup {
  bool fullscreen = false;
  unsigned long foreign_window = 0;  // an X window id; 0: open a window of our own
  bool root = false;                 // with no foreign_window: the X display's root window
  bool fps = false;                  // the frame and tone rates over the picture's top left corner
  bool mouse_ends = false;  // in a window of our own, the mouse ends the program as a key does
  bool wayland_checked =
      false;  // the Wayland compositor was found to show windows: not asked again
};

}  // namespace nl::frontend
