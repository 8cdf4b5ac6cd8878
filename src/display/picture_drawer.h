#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "display/readout.h"
#include "display/render.h"
#include "display/scaler.h"
#include "pc/adapter.h"

namespace nl::display {

// The picture a presenter shows, kept to find what the next snapshot changes in it. A graphics
// screen is taken from the snapshot's own pixels by the rows whose stamps changed; a text screen
// is the image rendered from it.
class ShownPicture {
 public:
  const IndexedImage& image() const { return image_; }
  // The snapshot's palette, which the picture takes with the changed rows.
  const std::array<Rgb888, 256>& next_palette() const { return next_palette_; }

  // What changed between the picture and the graphics screen in `snapshot`, in tiles of `tile`.
  // A picture of another size or kept in another way is made anew from the screen; else its
  // changed rows and its palette stay `pending` until CommitChangedRows().
  std::vector<ChangedRect> TakeChangedTiles(const pc::Snapshot& snapshot, TileSize tile,
                                            bool* pending);
  // The picture takes the changed rows and the palette of `snapshot`.
  void CommitChangedRows(const pc::Snapshot& snapshot);
  // What changed between the picture and the text screen rendered in `image`, which the picture
  // becomes (and `image` the picture's old pixels).
  std::vector<ChangedRect> TakeText(IndexedImage& image);

 private:
  IndexedImage image_;
  // The row stamps of the graphics screen in image_ (empty when it holds text).
  std::vector<uint64_t> stamps_;
  // The snapshot version whose pixels image_ holds; 0 when it holds others.
  uint64_t version_ = 0;
  // The changed rows to commit were found from the snapshot's marks, which say what differs.
  bool commit_marked_ = false;
  std::vector<bool> changed_rows_;
  std::array<Rgb888, 256> next_palette_{};
};

// Where a presenter's pixels go: an output buffer that keeps what was drawn into it, and a way
// to send the parts that changed.
class PictureTarget {
 public:
  virtual ~PictureTarget() = default;
  // Where the picture goes in a drawable of `width` x `height`.
  virtual Rect AreaFor(int width, int height) const = 0;
  // The buffer for the picture at `area` of a drawable of `width` x `height` (ARGB8888,
  // `pitch_bytes` a row, its first pixel the area's), holding what was drawn last while the
  // sizes stay; nullptr when none can be had now.
  virtual uint32_t* Buffer(int width, int height, const Rect& area, int& pitch_bytes) = 0;
  // Fills the drawable outside `area` with black.
  virtual void FillBars(int width, int height, const Rect& area) = 0;
  // Sends `part` of the buffer (area coordinates) at the next Present().
  virtual void Put(const Rect& area, const Rect& part) = 0;
  // Shows what was put.
  virtual void Present() = 0;
};

// Draws snapshots into a PictureTarget, the picture 4:3 and crisp: only the tiles that changed
// are scaled and sent, and in them only the pixels whose index or colour changed.
class PictureDrawer {
 public:
  // Draws `snapshot` into a drawable of `w` x `h`: a graphics screen from its pixels, a text
  // screen from `image`, rendered from it (and swapped with the picture kept). All of it when
  // `redraw`, else what changed; the readout over it when not nullptr. False when the target
  // had no buffer (nothing was drawn; the next frame finds the same changes again).
  bool Draw(PictureTarget& target, const pc::Snapshot& snapshot, IndexedImage& image, int w, int h,
            bool redraw, RateReadout* readout);
  // Where the last frame's picture went in its drawable.
  const Rect& shown_area() const { return shown_area_; }

 private:
  ShownPicture shown_;
  // Where the last frame went: the drawable's size and the picture's area in it.
  int shown_w_ = 0, shown_h_ = 0;
  Rect shown_area_;
  Rect readout_box_;  // where the readout was drawn over the picture
  CrispScaler scaler_;
};

}  // namespace nl::display
