#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/readout.h"
#include "display/render.h"
#include "frontend/frontend.h"
#include "frontend/window/draw_presenter.h"
#include "frontend/window/draw_renderer.h"
#include "frontend/window/events.h"
#include "frontend/window/sdl_window.h"
#include "frontend/window/setup.h"
#include "frontend/window/xwindow.h"

namespace nl::frontend {

// Shows the machine in an SDL window: the picture 4:3 and crisp at any size, the keyboard as the
// PC's, Alt+Enter for full screen and PrtSc for a screenshot in the current folder.
//
// Its parts: gpu.h (what is settled before SDL's video starts), sdl_window.h (our own window and
// SDL's video), xwindow.h (someone else's window), draw_presenter.h and draw_renderer.h (the two
// ways of drawing), events.h (keys, the mouse, screenshots) and the loop in loop.cpp.
class WindowFrontend final : public Frontend {
 public:
  // Reaches the display and opens the window; nullptr with a one-line reason when it cannot.
  static std::unique_ptr<WindowFrontend> Open(std::string* error, const WindowSetup& setup = {});
  ~WindowFrontend() override;
  WindowFrontend(const WindowFrontend&) = delete;
  WindowFrontend& operator=(const WindowFrontend&) = delete;

  bool HasOwnKeyboard() const override { return true; }
  int64_t FramePeriodNs() const override { return target_.frame_interval_ns; }
  void Run(pc::Machine& m, ProgramDone& done) override;
  // On X, where the loop waits on descriptors of its own.
  bool CanRunProgram() const override { return target_.x_display && wake_.fd >= 0; }
  void Wake() override {
    if (wake_.fd >= 0) wake_.Send();
  }

  // For benchmarks: when set, each presented frame appends the time it took to draw and present.
  void set_frame_log(std::vector<int64_t>* log) { frame_log_ = log; }
  SDL_Window* window() const { return target_.window; }
  // How the picture is drawn: "x11-shm" or "x11" (our own pixels, no GL) or a renderer's name.
  std::string drawing_path() const;

 private:
  // How the loop is woken when something is to be shown: an eventfd on X, else an SDL event of
  // our own.
  struct Wakeup {
    int fd = -1;
    uint32_t sdl_event = 0;  // registered when the loop starts
    void Send() const;
    void Drain() const;  // reads the eventfd empty
  };
  // What the loop learns from events and the display.
  struct Flags {
    bool redraw = true;
    std::atomic<bool> display_lost{false};
    std::atomic<bool> window_destroyed{false};
  };

  WindowFrontend() = default;
  bool CreateWindowAndRenderer(std::string* error);
  void HandleEvent(const SDL_Event& e, pc::Machine& m);
  void Draw(pc::Machine& m);
  // Handles the events that come until `until_ns` (-1: until one comes), or a wake-up; between
  // two frames, those that the display sends are taken at the end of the wait.
  void WaitForEvents(pc::Machine& m, int64_t until_ns, bool between_frames);

  WindowSetup setup_;
  ForeignWatch foreign_;  // when drawing into someone else's window
  WindowTarget target_;
  // One of the two is on. The presenter may draw on foreign_'s connection and goes before it.
  PresenterDrawing by_presenter_;
  RendererDrawing by_renderer_;
  Wakeup wake_;
  Flags flags_;
  MousePolicy mouse_;
  display::RateReadout readout_;  // with --fps
  pc::Snapshot snapshot_;
  display::IndexedImage image_;  // the snapshot rendered, when the way of drawing needs it
  std::vector<int64_t>* frame_log_ = nullptr;
};

}  // namespace nl::frontend
