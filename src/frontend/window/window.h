#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/render.h"
#include "display/scaler.h"
#include "frontend/frontend.h"
#include "frontend/window/xpresent.h"
#include "frontend/window/xwindow.h"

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
  int64_t FramePeriodNs() const override { return frame_interval_ns_; }
  void Run(pc::Machine& m, ProgramDone& done) override;
  // On X, where the loop waits on descriptors of its own.
  bool CanRunProgram() const override { return x_display_ && wake_fd_ >= 0; }
  void Wake() override;

  // For benchmarks: when set, each presented frame appends the time it took to draw and present.
  void set_frame_log(std::vector<int64_t>* log) { frame_log_ = log; }
  SDL_Window* window() const { return window_; }
  // How the picture is drawn: "x11-shm" or "x11" (our own pixels, no GL) or a renderer's name.
  std::string drawing_path() const;

 private:
  WindowFrontend() = default;
  bool CreateWindowAndRenderer(std::string* error);
  void HandleEvent(const SDL_Event& e, pc::Machine& m);
  void Draw(pc::Machine& m);
  void DrawWithPresenter();
  void DrawWithRenderer();
  bool EnsureTexture(SDL_Texture*& texture, int access, int w, int h, SDL_ScaleMode scale);
  void DropTextures();
  void FillBars(const SDL_Rect& area, int out_w, int out_h);
  void ToggleFullscreen();
  void SaveScreenshot(pc::Machine& m);
  void EndByMouse(pc::Machine& m);
  // Handles the events that come until `until_ns` (-1: until one comes), or a wake-up; between
  // two frames, those that the display sends are taken at the end of the wait.
  void WaitForEvents(pc::Machine& m, int64_t until_ns, bool between_frames);
  void UpdateRates(pc::Machine& m, int64_t now_ns);
  // What changed between shown_image_ and the graphics screen in snapshot_, in tiles of `tile`.
  // A shown_image_ of another size or kept in another way is made anew from the screen; else its
  // changed rows and its palette stay `pending` until CommitChangedRows().
  std::vector<display::ChangedRows> TakeChangedRows(display::TileSize tile, bool* pending);
  void CommitChangedRows();
  display::Rect DrawReadout(uint32_t* origin, int pitch_bytes, int w, int h);

  WindowSetup setup_;
  std::unique_ptr<ForeignWindow> foreign_;  // when drawing into someone else's window
  bool foreign_unread_ = true;              // something may have come on its connection
  bool foreign_gone_ = false;
  SDL_Window* window_ = nullptr;
  void* x_display_ = nullptr;  // the X display SDL talks to, when it talks X
  // Whether SDL's video is started: drawing into someone else's window with our own pixels
  // needs none of it, and starting it is most of the time to the first picture.
  bool sdl_video_ = false;
  unsigned long x_window_ = 0;
  std::unique_ptr<XPresenter> presenter_;  // drawing without GL, straight into the X window
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;   // the mode's own pixels, streamed every frame
  SDL_Texture* enlarged_ = nullptr;  // the whole-multiple enlargement, reduced to the window
  int picture_w_ = 0, picture_h_ = 0, enlarged_w_ = 0, enlarged_h_ = 0;
  bool targets_ = false;
  bool vsync_ = false;
  bool software_ = false;
  display::Rect shown_area_;
  int shown_w_ = 0, shown_h_ = 0;
  int max_texture_w_ = 0, max_texture_h_ = 0;
  int64_t frame_interval_ns_ = 16'666'667;
  bool redraw_ = true;
  std::atomic<bool> display_lost_{false};
  std::atomic<bool> window_destroyed_{false};
  uint32_t wake_event_ = 0;  // an SDL event type of our own: the screen changed, or the end
  int wake_fd_ = -1;         // an eventfd written for the same, on X
  bool pointer_shown_ = true;
  bool mouse_seen_ = false, mouse_ended_ = false;
  int mouse_x_ = 0, mouse_y_ = 0;
  // The --fps readout: counts over the last whole second.
  int64_t rate_start_ns_ = 0, frames_counted_ = 0;
  uint64_t tones_at_start_ = 0;
  std::string readout_;
  bool readout_changed_ = false;
  display::Rect readout_box_;
  pc::Snapshot snapshot_;
  display::IndexedImage image_, shown_image_;
  // The row stamps of the graphics screen in shown_image_ (empty when it holds text).
  std::vector<uint64_t> shown_stamps_;
  // The snapshot version whose pixels shown_image_ holds; 0 when it holds others.
  uint64_t shown_version_ = 0;
  // The changed rows to commit were found from the snapshot's marks, which say what differs.
  bool commit_marked_ = false;
  std::vector<bool> changed_rows_;
  // The snapshot's palette, which shown_image_ takes with the changed rows.
  std::array<display::Rgb888, 256> next_palette_{};
  display::CrispScaler scaler_;
  std::vector<int64_t>* frame_log_ = nullptr;
};

}  // namespace nl::frontend
