#pragma once

#include <string>

namespace nl::frontend {

// Whether the Wayland compositor of WAYLAND_DISPLAY offers what SDL's Wayland driver needs to
// show a window without crashing: a compositor, shared memory, the desktop shell and a seat
// (SDL 2.26 dies inside its video start-up on a compositor without a seat, as a headless one
// is). False with a one-line reason when not, or when it cannot be reached.
bool WaylandCanShowWindows(std::string* why);

}  // namespace nl::frontend
