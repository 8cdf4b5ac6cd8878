#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "frontend/window/monitors.h"

namespace nl::frontend {

// The window the frames go to, and the X display and window behind it when it is on X: a window
// of our own through SDL, someone else's taken over by SDL, or someone else's drawn into without
// SDL (then only the X display and window are set).
struct WindowTarget {
  SDL_Window* window = nullptr;
  void* x_display = nullptr;  // the X display drawn on (an Xlib Display*), when it is X
  unsigned long x_window = 0;
  // SDL's connection to the Wayland compositor, when it is Wayland: watched for the hang-up.
  int wayland_fd = -1;
  // Whether SDL's video is started: drawing into someone else's window with our own pixels
  // needs none of it, and starting it is most of the time to the first picture.
  bool sdl_video = false;
  bool pointer_shown = true;
  int64_t frame_interval_ns = 16'666'667;
  // A standalone saver's full screen on X: every monitor, each showing the picture.
  MonitorSpan span;
};

// Starts SDL's video; false with a one-line reason when it reaches no display that shows
// something to someone. `x11` tells whether it talks X.
bool StartSdlVideo(bool* x11, std::string* error);

// Creates a window of our own, hidden and `fullscreen` or not (on X with `every_monitor`, full
// screen over all of them), or takes over the X window `foreign` (when not 0); its X display and
// window, when it is X, go to `target`, whose display's loss sets `display_lost`. False with a
// one-line reason when it cannot be had.
bool CreateSdlWindow(unsigned long foreign, bool fullscreen, bool every_monitor,
                     WindowTarget& target, std::atomic<bool>* display_lost, std::string* error);
// Once the way of drawing is settled (`renderer`: through an SDL renderer, which with GL makes
// the X window anew): takes the monitor's refresh, and shows a window of our own.
void FinishSdlWindow(bool foreign, bool renderer, WindowTarget& target);

void ToggleFullscreen(WindowTarget& target);
// The pointer would stand in the middle of a graphics screen's effect: hidden there, shown on
// text screens.
void ShowPointerFor(bool graphics, WindowTarget& target);

}  // namespace nl::frontend
