#include "display/picture_drawer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nl::display {
namespace {

bool Intersect(const Rect& a, const Rect& b) {
  return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w &&
         a.y < b.y + b.h && b.y < a.y + a.h;
}

// The graphics screen is compared in tiles of about 16x16 pixels of the window: the recoloured
// rings and thin outlines of the effects reach far fewer of them than of larger tiles, and the
// server copies less for the same frames.
// Tiles are 16, 8 or 4 pixels across, which the scan compares a word or two at a time.
TileSize ShownTile(const Rect& area, int width, int height) {
  const Scaling s = ComputeScaling(area.w, area.h, width, height);
  const auto side = [](int multiple) { return multiple >= 4 ? 4 : multiple >= 2 ? 8 : 16; };
  return {side(s.multiple_x), side(s.multiple_y)};
}

}  // namespace

std::vector<ChangedRect> ShownPicture::TakeChangedTiles(const pc::Snapshot& snapshot, TileSize tile,
                                                        bool* pending) {
  const int w = snapshot.mode.width, h = snapshot.mode.height;
  const std::array<Rgb888, 256> palette = ExpandPalette(snapshot.dac);
  *pending = false;
  if (image_.width != w || image_.height != h || image_.pixels.size() != snapshot.pixels.size() ||
      stamps_.size() != snapshot.row_stamps.size() ||
      snapshot.row_stamps.size() != static_cast<size_t>(h)) {
    image_.width = w;
    image_.height = h;
    image_.pixels = snapshot.pixels;
    image_.palette = next_palette_ = palette;
    stamps_ = snapshot.row_stamps;
    version_ = snapshot.version;
    changed_rows_.clear();
    return {{true, 0, h - 1, 0, w - 1}};
  }
  // A row whose stamp stayed holds the pixels shown; only the others are compared and copied.
  changed_rows_.assign(static_cast<size_t>(h), false);
  bool any = false;
  for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
    changed_rows_[y] = snapshot.row_stamps[y] != stamps_[y];
    any = any || changed_rows_[y];
  }
  // The snapshot's copy marked the groups of pixels it changed; when it changed the picture shown
  // here, those marks are the changes and no pixel has to be compared.
  const size_t words = snapshot.group_words_per_row;
  const ChangedGroups groups{snapshot.changed_groups.data(), words, pc::Snapshot::kGroupPixels};
  const bool marked = snapshot.MarksSince(version_);
  std::vector<ChangedRect> regions = FindChangedTiles(
      image_, snapshot.pixels.data(), palette, changed_rows_, tile, marked ? &groups : nullptr);
  commit_marked_ = marked;
  // The rows and the colours wait, so that only the pixels that changed are drawn.
  next_palette_ = palette;
  *pending = any || palette != image_.palette;
  return regions;
}

void ShownPicture::CommitChangedRows(const pc::Snapshot& snapshot) {
  const size_t row = static_cast<size_t>(image_.width);
  const size_t words = snapshot.group_words_per_row;
  for (size_t y = 0; y < changed_rows_.size(); ++y) {
    if (!changed_rows_[y]) continue;
    stamps_[y] = snapshot.row_stamps[y];
    const auto from = snapshot.pixels.begin() + static_cast<long>(y * row);
    const auto to = image_.pixels.begin() + static_cast<long>(y * row);
    if (!commit_marked_) {
      std::copy_n(from, row, to);
      continue;
    }
    // The copy marked what differs from what is shown: only those groups.
    // A group at a time as a word: a call to memmove for each costs more than the copy.
    pc::ForEachMarkedGroup(
        &snapshot.changed_groups[y * words], words, image_.width, pc::Snapshot::kGroupPixels,
        [&](size_t at, size_t n) {
          if (n == sizeof(uint64_t))
            std::memcpy(&to[static_cast<long>(at)], &from[static_cast<long>(at)], sizeof(uint64_t));
          else
            std::copy_n(from + static_cast<long>(at), n, to + static_cast<long>(at));
        });
  }
  changed_rows_.clear();
  commit_marked_ = false;
  image_.palette = next_palette_;
  version_ = snapshot.version;
}

std::vector<ChangedRect> ShownPicture::TakeText(IndexedImage& image) {
  std::vector<ChangedRect> regions = FindChangedTiles(image_, image);
  std::swap(image_, image);
  stamps_.clear();
  version_ = 0;
  return regions;
}

bool PictureDrawer::Draw(PictureTarget& target, const pc::Snapshot& snapshot, IndexedImage& image,
                         int w, int h, bool redraw, RateReadout* readout) {
  if (w <= 0 || h <= 0) return false;
  const Rect area = target.AreaFor(w, h);
  std::vector<ChangedRect> regions;
  bool pending = false;  // rows of the snapshot that the picture shown does not hold yet
  if (snapshot.mode.graphics) {
    regions = shown_.TakeChangedTiles(
        snapshot, ShownTile(area, snapshot.mode.width, snapshot.mode.height), &pending);
  } else {
    regions = shown_.TakeText(image);
  }
  const IndexedImage& picture = shown_.image();
  Scaling s = ComputeScaling(area.w, area.h, picture.width, picture.height);
  s.area.x += area.x;
  s.area.y += area.y;
  // A new size or layout starts from nothing; so does an exposed window.
  const bool all = (regions.size() == 1 && regions[0].all) || redraw || w != shown_w_ ||
                   h != shown_h_ || s.area != shown_area_;
  int pitch = 0;
  uint32_t* buffer = target.Buffer(w, h, s.area, pitch);
  if (!buffer) return false;  // the rows still pending are found again at the next frame
  // A changed tile is drawn only where its pixels or their colours changed: a one-pixel outline
  // across a tile changes a few of its pixels, a new colour of a ring those of the ring.
  const bool by_pixel = pending && !all;
  if (pending && !by_pixel) shown_.CommitChangedRows(snapshot);
  if (all) {
    target.FillBars(w, h, s.area);
    regions = {{true, 0, picture.height - 1, 0, picture.width - 1}};
  }
  shown_w_ = w;
  shown_h_ = h;
  shown_area_ = s.area;
  // Only what changed is scaled and goes to the display; what the readout covers goes with it,
  // once the readout is drawn over it again.
  Rect under_readout;
  for (const ChangedRect& region : regions) {
    const Rect done =
        by_pixel ? scaler_.ScaleChangedPixels(picture, snapshot.pixels.data(),
                                              shown_.next_palette(), s, buffer, pitch, region)
                 : scaler_.ScaleRegion(picture, s, buffer, pitch, region);
    if (readout && Intersect(done, readout_box_))
      under_readout = Union(under_readout, done);
    else
      target.Put(s.area, done);
  }
  if (readout && (all || readout->changed() || under_readout.w > 0)) {
    readout_box_ = readout->Draw(buffer, pitch, s.area.w, s.area.h);
    target.Put(s.area, Union(under_readout, readout_box_));
  }
  if (by_pixel) shown_.CommitChangedRows(snapshot);
  if (readout) readout->MarkShown();
  target.Present();
  return true;
}

}  // namespace nl::display
