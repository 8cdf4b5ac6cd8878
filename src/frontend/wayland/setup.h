#pragma once

namespace nl::frontend {

// Where the picture goes on a Wayland compositor.
enum class WaylandPlace {
  kWindow,      // an xdg-shell toplevel, full screen on request
  kOverlay,     // a layer-shell surface over everything on every output, which input ends
  kBackground,  // a layer-shell surface on every output's background layer: drawn, never read
};

struct WaylandSetup {
  WaylandPlace place = WaylandPlace::kWindow;
  bool fullscreen = false;
  bool fps = false;         // the frame and tone rates over the picture's top left corner
  bool mouse_ends = false;  // the mouse ends the program as a key does
};

}  // namespace nl::frontend
