#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "display/picture_drawer.h"
#include "display/readout.h"
#include "display/render.h"
#include "frontend/window/xpresent.h"
#include "pc/adapter.h"

namespace nl::frontend {

// Drawing without GL, straight into the X window through XPresenter, by the shared drawer: only
// the tiles that changed are scaled and sent. The window may show the picture in several parts
// (one a monitor), each 4:3 in its middle with bars of its own; the parts of one size share one
// buffer and one drawer, scaled once and put at each part's place.
class PresenterDrawing {
 public:
  // For `x_window` on `x_display` (an Xlib Display*); false when XPresenter cannot draw there.
  bool Make(void* x_display, unsigned long x_window);
  bool on() const { return !groups_.empty(); }
  bool uses_shared_memory() const { return groups_[0]->presenter->uses_shared_memory(); }
  void Close() { groups_.clear(); }

  // Draws `snapshot` into a window of `w` x `h`, in each of `parts` (none: the whole window): a
  // graphics screen from its pixels, a text screen from `image`, rendered from it (and swapped
  // with the picture kept). All of it when `redraw`, else what changed; the readout over the
  // first part's picture (and those of its size) when not nullptr.
  void Draw(const pc::Snapshot& snapshot, display::IndexedImage& image, int w, int h,
            const std::vector<display::Rect>& parts, bool redraw, display::RateReadout* readout);

 private:
  // The parts of one size: one buffer and its drawer, in the coordinates of a part, put at each
  // part's place.
  struct Group final : display::PictureTarget {
    std::unique_ptr<XPresenter> presenter;
    display::PictureDrawer drawer;
    std::vector<display::Rect> places;  // the parts, in the window
    bool bars = false;                  // the drawer asked for the bars this frame

    display::Rect AreaFor(int width, int height) const override {
      return presenter->AreaFor(width, height);
    }
    uint32_t* Buffer(int, int, const display::Rect& area, int& pitch_bytes) override {
      return presenter->Buffer(area.w, area.h, pitch_bytes);
    }
    // The bars of every part are filled at once, by PresenterDrawing.
    void FillBars(int, int, const display::Rect&) override { bars = true; }
    void Put(const display::Rect& area, const display::Rect& part) override;
    void Present() override { presenter->Present(); }
  };

  void* x_display_ = nullptr;
  unsigned long x_window_ = 0;
  std::vector<std::unique_ptr<Group>> groups_;
  // Where the last frame went: the window's size and the parts.
  int shown_w_ = 0, shown_h_ = 0;
  std::vector<display::Rect> shown_places_, places_;
  std::vector<display::Rect> areas_;  // the pictures in the window, kept for their room
};

}  // namespace nl::frontend
