#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/readout.h"
#include "display/render.h"
#include "display/scaler.h"
#include "frontend/window/xpresent.h"
#include "pc/adapter.h"

namespace nl::frontend {

// The picture the window shows, kept to find what the next snapshot changes in it. A graphics
// screen is taken from the snapshot's own pixels by the rows whose stamps changed; a text screen
// is the image rendered from it.
class ShownPicture {
 public:
  const display::IndexedImage& image() const { return image_; }
  // The snapshot's palette, which the picture takes with the changed rows.
  const std::array<display::Rgb888, 256>& next_palette() const { return next_palette_; }

  // What changed between the picture and the graphics screen in `snapshot`, in tiles of `tile`.
  // A picture of another size or kept in another way is made anew from the screen; else its
  // changed rows and its palette stay `pending` until CommitChangedRows().
  std::vector<display::ChangedRect> TakeChangedTiles(const pc::Snapshot& snapshot,
                                                     display::TileSize tile, bool* pending);
  // The picture takes the changed rows and the palette of `snapshot`.
  void CommitChangedRows(const pc::Snapshot& snapshot);
  // What changed between the picture and the text screen rendered in `image`, which the picture
  // becomes (and `image` the picture's old pixels).
  std::vector<display::ChangedRect> TakeText(display::IndexedImage& image);

 private:
  display::IndexedImage image_;
  // The row stamps of the graphics screen in image_ (empty when it holds text).
  std::vector<uint64_t> stamps_;
  // The snapshot version whose pixels image_ holds; 0 when it holds others.
  uint64_t version_ = 0;
  // The changed rows to commit were found from the snapshot's marks, which say what differs.
  bool commit_marked_ = false;
  std::vector<bool> changed_rows_;
  std::array<display::Rgb888, 256> next_palette_{};
};

// Drawing without GL, straight into the X window through XPresenter: only the tiles that changed
// are scaled and sent. The window may show the picture in several parts (one a monitor), each
// 4:3 in its middle with bars of its own; the parts whose picture has the same size share one
// buffer, scaled once.
class PresenterDrawing {
 public:
  // For `x_window` on `x_display` (an Xlib Display*); false when XPresenter cannot draw there.
  bool Make(void* x_display, unsigned long x_window);
  bool on() const { return !groups_.empty(); }
  bool uses_shared_memory() const { return groups_[0].presenter->uses_shared_memory(); }
  void Close() { groups_.clear(); }

  // Draws `snapshot` into a window of `w` x `h`, in each of `parts` (none: the whole window): a
  // graphics screen from its pixels, a text screen from `image`, rendered from it (and swapped
  // with the picture kept). All of it when `redraw`, else what changed; the readout over the
  // first part's picture (and those of its size) when not nullptr.
  void Draw(const pc::Snapshot& snapshot, display::IndexedImage& image, int w, int h,
            const std::vector<display::Rect>& parts, bool redraw, display::RateReadout* readout);

 private:
  // The parts whose picture has one size: one buffer, put at each one's place.
  struct Group {
    std::unique_ptr<XPresenter> presenter;
    display::CrispScaler scaler;
    display::Scaling scaling;          // the picture's size in the window
    std::vector<display::Rect> areas;  // where it goes, one a part
    uint32_t* buffer = nullptr;
    int pitch = 0;
  };
  // Puts `done` of group `g`'s buffer at each of its places.
  void PutEverywhere(Group& g, const display::Rect& done);

  void* x_display_ = nullptr;
  unsigned long x_window_ = 0;
  std::vector<Group> groups_;
  ShownPicture shown_;
  // Where the last frame went: the window's size and the picture's areas in it.
  int shown_w_ = 0, shown_h_ = 0;
  std::vector<display::Rect> shown_areas_;
  std::vector<display::Rect> areas_, shown_at_;  // this frame's, kept for their room
  display::Rect readout_box_;  // where the readout was drawn over the first group's picture
};

}  // namespace nl::frontend
