#pragma once

#include <memory>
#include <string>

#include "frontend/frontend.h"
#include "frontend/wayland/setup.h"

namespace nl::frontend {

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
