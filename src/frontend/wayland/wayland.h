#pragma once

#include <memory>
#include <string>

#include "frontend/frontend.h"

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

// Shows the machine on a Wayland compositor with our own pixels in shared memory (wl_shm): no
// GL, no SDL. The picture 4:3 and crisp at any size and output scale, only what changed drawn,
// presented at the compositor's frame callbacks and not at all while the screen is still; keys
// through xkbcommon into the PC keyboard, Alt+Enter for full screen and PrtSc for a screenshot.
// Everything runs on the main thread, which waits on the compositor's connection and a wake-up
// descriptor together, so that an ending signal and a lost compositor end it at once.
class WaylandFrontend final : public Frontend {
 public:
  // Connects to WAYLAND_DISPLAY and opens the surfaces. nullptr with a one-line reason when it
  // cannot; `reached` says whether a compositor answered at all.
  static std::unique_ptr<WaylandFrontend> Open(const WaylandSetup& setup, std::string* error,
                                               bool* reached);
  ~WaylandFrontend() override;
  WaylandFrontend(const WaylandFrontend&) = delete;
  WaylandFrontend& operator=(const WaylandFrontend&) = delete;

  bool HasOwnKeyboard() const override { return true; }
  int64_t FramePeriodNs() const override;
  void Run(pc::Machine& m, ProgramDone& done) override;
  bool CanRunProgram() const override { return true; }
  void Wake() override;

  // Surfaces shown now, for tests: one per output for the layer shell.
  int surface_count() const;

  struct State;

 private:
  explicit WaylandFrontend(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace nl::frontend
