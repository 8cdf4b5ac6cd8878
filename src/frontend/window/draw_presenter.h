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
// the tiles that changed are scaled and sent.
class PresenterDrawing {
 public:
  // For `x_window` on `x_display` (an Xlib Display*); false when XPresenter cannot draw there.
  bool Make(void* x_display, unsigned long x_window);
  bool on() const { return target_.presenter != nullptr; }
  bool uses_shared_memory() const { return target_.presenter->uses_shared_memory(); }
  void Close() { target_.presenter.reset(); }

  // Draws `snapshot` into a window of `w` x `h`: a graphics screen from its pixels, a text screen
  // from `image`, rendered from it (and swapped with the picture kept). All of it when `redraw`,
  // else what changed; the readout over it when not nullptr.
  void Draw(const pc::Snapshot& snapshot, display::IndexedImage& image, int w, int h, bool redraw,
            display::RateReadout* readout);

 private:
  // XPresenter as the drawer's target: its buffer holds the picture alone.
  class Target final : public display::PictureTarget {
   public:
    std::unique_ptr<XPresenter> presenter;
    display::Rect AreaFor(int width, int height) const override {
      return presenter->AreaFor(width, height);
    }
    uint32_t* Buffer(int, int, const display::Rect& area, int& pitch_bytes) override {
      return presenter->Buffer(area.w, area.h, pitch_bytes);
    }
    void FillBars(int width, int height, const display::Rect& area) override {
      presenter->FillBars(width, height, area);
    }
    void Put(const display::Rect& area, const display::Rect& part) override {
      presenter->Put(area, part);
    }
    void Present() override { presenter->Present(); }
  };
  Target target_;
  display::PictureDrawer drawer_;
};

}  // namespace nl::frontend
