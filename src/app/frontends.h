#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "display/terminal_screen.h"
#include "frontend/frontend.h"

namespace nl::app {

// What the user asked of the display: which frontend ("auto", "window", "terminal" or "none") and
// the settings the frontends take.
struct FrontendRequest {
  std::string display = "auto";
  display::ColorMode colors = display::ColorMode::kAuto;
  bool fullscreen = false;
  unsigned long window_id = 0;  // an X window to draw into instead of a window of our own; 0: none
  bool root = false;            // a screen saver's hack: XSCREENSAVER_WINDOW, else the root window
  bool own_window = false;      // a window of our own even when XSCREENSAVER_WINDOW is set
  bool fps = false;             // the frame and tone rates in a corner of the window
  bool mouse_ends = false;      // the mouse ends the program, in a window of our own
  bool overlay = false;         // on Wayland, over everything on every output (the layer shell)
  bool background = false;      // on Wayland, on every output's background, under a lock screen
};

// One way of showing the machine. `probe` says whether it can show here and now, without side
// effects worth undoing; `make` opens it, or gives nullptr with a one-line reason.
struct FrontendKind {
  std::string_view name;
  bool (*probe)(const FrontendRequest& request);
  std::unique_ptr<frontend::Frontend> (*make)(const FrontendRequest& request, std::string* error);
};

// Every frontend, in the order auto tries them: window, terminal, none (--help lists them).
std::span<const FrontendKind> Frontends();
// The frontend of that name; nullptr for none.
const FrontendKind* FindFrontend(std::string_view name);

// The frontend the request asks for; for auto the first of window, terminal and none (in that
// order) whose probe and make succeed. nullptr with a one-line reason when the one asked for
// cannot be had.
std::unique_ptr<frontend::Frontend> MakeFrontend(const FrontendRequest& request,
                                                 std::string* error);

// An X window id as --window-id and XSCREENSAVER_WINDOW give it: "0x" and hexadecimal digits, or
// decimal digits. False for anything else, 0 included.
bool ParseWindowId(std::string_view text, unsigned long& id);

}  // namespace nl::app
