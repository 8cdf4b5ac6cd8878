#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/render.h"
#include "frontend/window/layout.h"
#include "frontend/window/xwindow.h"

namespace nl::frontend {

// Where the picture goes: a window of our own, full screen from the start or not, or an X window
// that someone else made, such as a screen saver daemon.
struct WindowSetup {
  bool fullscreen = false;
  unsigned long foreign_window = 0;  // an X window id; 0: open a window of our own
};

// Shows the machine in an SDL window: the picture 4:3 and crisp at any size, the keyboard as the
// PC's, Alt+Enter for full screen and PrtSc for a screenshot in the current folder.
class WindowFrontend final : public Frontend {
 public:
  // Reaches the display and opens the window; nullptr with a one-line reason when it cannot.
  static std::unique_ptr<WindowFrontend> Open(std::string* error, const WindowSetup& setup = {});
  ~WindowFrontend() override;
  WindowFrontend(const WindowFrontend&) = delete;
  WindowFrontend& operator=(const WindowFrontend&) = delete;

  bool HasOwnKeyboard() const override { return true; }
  void Run(pc::Machine& m, ProgramDone& done) override;

  // For benchmarks: when set, each presented frame appends the time it took to draw and present.
  void set_frame_log(std::vector<int64_t>* log) { frame_log_ = log; }
  SDL_Window* window() const { return window_; }

 private:
  WindowFrontend() = default;
  bool CreateWindowAndRenderer(std::string* error);
  void HandleEvent(const SDL_Event& e, pc::Machine& m);
  void Draw(pc::Machine& m);
  void DrawOnSurface();
  void DrawWithRenderer();
  bool EnsureTexture(SDL_Texture*& texture, int access, int w, int h, SDL_ScaleMode scale);
  void DropTextures();
  void FillBars(const SDL_Rect& area, int out_w, int out_h);
  void ToggleFullscreen();
  void SaveScreenshot(pc::Machine& m);

  WindowSetup setup_;
  std::unique_ptr<ForeignWindow> foreign_;  // when drawing into someone else's window
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;   // the mode's own pixels, streamed every frame
  SDL_Texture* enlarged_ = nullptr;  // the whole-multiple enlargement, reduced to the window
  int picture_w_ = 0, picture_h_ = 0, enlarged_w_ = 0, enlarged_h_ = 0;
  bool targets_ = false;
  bool vsync_ = false;
  bool software_ = false;
  bool surface_ = false;  // drawing straight into the window's pixels, without a renderer
  SDL_Surface* shown_surface_ = nullptr;
  Rect shown_area_;
  int max_texture_w_ = 0, max_texture_h_ = 0;
  int64_t frame_interval_ns_ = 16'666'667;
  bool redraw_ = true;
  std::atomic<bool> display_lost_{false};
  bool pointer_shown_ = true;
  pc::Snapshot snapshot_;
  IndexedImage image_, shown_image_;
  CrispScaler scaler_;
  std::vector<int64_t>* frame_log_ = nullptr;
};

}  // namespace nl::frontend
