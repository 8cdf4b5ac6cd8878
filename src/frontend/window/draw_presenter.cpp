#include "frontend/window/draw_presenter.h"

namespace nl::frontend {

bool PresenterDrawing::Make(void* x_display, unsigned long x_window) {
  target_.presenter = XPresenter::Make(x_display, x_window, nullptr);
  return target_.presenter != nullptr;
}

void PresenterDrawing::Draw(const pc::Snapshot& snapshot, display::IndexedImage& image, int w,
                            int h, bool redraw, display::RateReadout* readout) {
  drawer_.Draw(target_, snapshot, image, w, h, redraw, readout);
}

}  // namespace nl::frontend
