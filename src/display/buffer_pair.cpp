/*
 * Keeps two pixel buffers in step while frames are drawn into them. A frame runs through Choose,
 * Begin, Drew for its parts, then Shown, which records those parts as owed to the other buffer.
 * The debt adds up while frames stay in one buffer, until Begin takes the other and CatchUp copies
 * the owed areas from the buffer shown last.
 */
#include "display/buffer_pair.h"

#include <algorithm>
#include <cstring>

namespace nl::display {

void BufferPair::Resize(int width, int height) {
  w_ = std::max(0, width);
  h_ = std::max(0, height);
  // Rounded up so that a partial tile at the edge counts: a width of 100 gives 4 tiles.
  tiles_w_ = (w_ + kTile - 1) / kTile;
  tiles_h_ = (h_ + kTile - 1) / kTile;
  pixels_ = {};
  behind_ = {};
  last_ = current_ = -1;
  drawn_.clear();
}

void BufferPair::SetPixels(int slot, uint32_t* pixels) {
  pixels_[slot] = pixels;
  // A fresh Behind has `all` set, so catching up copies the whole buffer.
  behind_[slot] = {};
}

int BufferPair::Choose(const std::array<bool, 2>& busy) const {
  if (last_ >= 0 && !busy[last_]) return last_;
  for (int i = 0; i < 2; ++i)
    if (!busy[i]) return i;
  return -1;
}

uint32_t* BufferPair::Begin(int slot) {
  // Must come before the clearing below, which wipes the record CatchUp reads.
  if (slot != last_ && last_ >= 0) CatchUp(slot);
  behind_[slot].parts.clear();
  behind_[slot].tiles.clear();
  behind_[slot].all = false;
  current_ = slot;
  drawn_.clear();
  return pixels_[slot];
}

void BufferPair::Drew(const Rect& part) {
  // Both edges are clamped, as CatchUp copies these parts without a bounds check: x = -5, w = 10
  // leaves columns 0 to 4.
  const int x0 = std::clamp(part.x, 0, w_), x1 = std::clamp(part.x + part.w, 0, w_);
  const int y0 = std::clamp(part.y, 0, h_), y1 = std::clamp(part.y + part.h, 0, h_);
  if (x1 > x0 && y1 > y0) drawn_.push_back({x0, y0, x1 - x0, y1 - y0});
}

void BufferPair::Shown() {
  if (current_ < 0) return;
  Behind& other = behind_[1 - current_];
  if (!other.all) {
    for (const Rect& r : drawn_) {
      if (other.parts.size() < kMaxParts) {
        other.parts.push_back(r);
        continue;
      }
      if (other.tiles.empty()) other.tiles.assign(static_cast<size_t>(tiles_w_) * tiles_h_, 0);
      // The end rounds up: y = 30, h = 4 marks tile rows 0 and 1.
      for (int ty = r.y / kTile; ty < (r.y + r.h + kTile - 1) / kTile; ++ty)
        for (int tx = r.x / kTile; tx < (r.x + r.w + kTile - 1) / kTile; ++tx)
          other.tiles[static_cast<size_t>(ty) * tiles_w_ + tx] = 1;
    }
  }
  drawn_.clear();
  last_ = current_;
}

void BufferPair::CatchUp(int slot) {
  const uint32_t* from = pixels_[last_];
  uint32_t* to = pixels_[slot];
  if (!from || !to) return;
  const Behind& behind = behind_[slot];
  const auto copy = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const size_t at = static_cast<size_t>(y) * w_ + x0;
      std::memcpy(to + at, from + at, static_cast<size_t>(x1 - x0) * 4);
    }
  };
  if (behind.all) {
    copy(0, w_, 0, h_);
    return;
  }
  for (const Rect& r : behind.parts) copy(r.x, r.x + r.w, r.y, r.y + r.h);
  if (behind.tiles.empty()) return;
  // Runs of tiles side by side in a band are copied row by row at once.
  for (int ty = 0; ty < tiles_h_; ++ty) {
    const uint8_t* band = &behind.tiles[static_cast<size_t>(ty) * tiles_w_];
    for (int tx = 0; tx < tiles_w_;) {
      if (!band[tx]) {
        ++tx;
        continue;
      }
      int end = tx;
      while (end < tiles_w_ && band[end]) ++end;
      copy(tx * kTile, std::min(w_, end * kTile), ty * kTile, std::min(h_, (ty + 1) * kTile));
      tx = end;
    }
  }
}

}  // namespace nl::display
