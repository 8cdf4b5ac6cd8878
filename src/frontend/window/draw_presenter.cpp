/*
 * Shows the screen in one or more parts of an X window, scaling it once for each different part
 * size. Draw() sorts the parts into groups of equal size and runs each group's drawer, which works
 * through its Group as the target; the space outside all pictures is then filled in one step.
 * Groups and the last layout are kept between frames, so that unchanged tiles need not be sent
 * again. Make() has to succeed first, as Draw() does nothing without a group.
 */
#include "frontend/window/draw_presenter.h"

#include <span>
#include <utility>

namespace nl::frontend {

bool PresenterDrawing::Make(void* x_display, unsigned long x_window) {
  groups_.clear();
  std::unique_ptr<XPresenter> presenter = XPresenter::Make(x_display, x_window, nullptr);
  if (!presenter) return false;
  x_display_ = x_display;
  x_window_ = x_window;
  groups_.push_back(std::make_unique<Group>());
  groups_[0]->presenter = std::move(presenter);
  return true;
}

// Only the window position differs from place to place: an area at x 240 in a part at x 1920 goes
// to x 2160, with `part` unchanged.
void PresenterDrawing::Group::Put(const display::Rect& area, const display::Rect& part) {
  for (const display::Rect& place : places)
    presenter->Put({area.x + place.x, area.y + place.y, area.w, area.h}, part);
}

void PresenterDrawing::Draw(const pc::Snapshot& snapshot, display::IndexedImage& image, int w,
                            int h, const std::vector<display::Rect>& parts, bool redraw,
                            display::RateReadout* readout) {
  if (w <= 0 || h <= 0 || groups_.empty()) return;
  const display::Rect whole{0, 0, w, h};
  const std::span<const display::Rect> where =
      parts.empty() ? std::span<const display::Rect>(&whole, 1) : std::span(parts);
  // The parts by their size: each size is scaled once.
  size_t used = 0;
  for (const display::Rect& part : where) {
    size_t g = 0;
    // Only groups below `used` have this frame's places; parts of 1920x1080, 1280x1024 and
    // 1920x1080 again end in groups 0, 1 and 0.
    while (g < used && (groups_[g]->places[0].w != part.w || groups_[g]->places[0].h != part.h))
      ++g;
    if (g == used) {
      if (g == groups_.size()) {
        std::unique_ptr<XPresenter> presenter = XPresenter::Make(x_display_, x_window_, nullptr);
        if (!presenter) return;
        groups_.push_back(std::make_unique<Group>());
        groups_.back()->presenter = std::move(presenter);
      }
      groups_[g]->places.clear();
      ++used;
    }
    groups_[g]->places.push_back(part);
  }
  groups_.resize(used);  // buffers of sizes no longer shown go
  places_.clear();
  for (const auto& g : groups_) places_.insert(places_.end(), g->places.begin(), g->places.end());
  // A new size or layout starts from nothing in every part.
  const bool moved = w != shown_w_ || h != shown_h_ || places_ != shown_places_;
  shown_w_ = w;
  shown_h_ = h;
  // The swap also keeps the old vector's storage for the next frame.
  std::swap(shown_places_, places_);
  // A text screen is rendered once; each drawer after the first takes a copy, as the first takes
  // `image` itself.
  const bool copies = !snapshot.mode.graphics && groups_.size() > 1;
  display::IndexedImage rendered;
  // Copied before the loop, because the first drawer swaps `image` for the picture it had kept.
  if (copies) rendered = image;
  bool bars = moved;
  for (size_t i = 0; i < groups_.size(); ++i) {
    Group& g = *groups_[i];
    g.bars = false;
    display::IndexedImage copy;
    if (copies && i > 0) copy = rendered;
    g.drawer.Draw(g, snapshot, copies && i > 0 ? copy : image, g.places[0].w, g.places[0].h,
                  redraw || moved, i == 0 ? readout : nullptr);
    bars = bars || g.bars;
  }
  if (!bars) return;
  areas_.clear();
  // Runs after the drawers, whose shown_area() is relative to a part and is moved here to each
  // place.
  for (const auto& g : groups_) {
    const display::Rect& area = g->drawer.shown_area();
    for (const display::Rect& place : g->places)
      areas_.push_back({area.x + place.x, area.y + place.y, area.w, area.h});
  }
  groups_[0]->presenter->FillOutside(w, h, areas_);
}

}  // namespace nl::frontend
