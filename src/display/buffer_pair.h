#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "display/scaler.h"

namespace nl::display {

// Two buffers of a drawable drawn in turn, for a compositor that holds the buffer it shows until
// the next one comes (one that reads shared memory in place): the one drawn next is first
// brought up to the one shown by copying what was drawn into the other since, so that a drawer
// that keeps its picture adds only what changed since the last frame. Its owner allocates the
// pixels and says which buffers the compositor holds.
class BufferPair {
 public:
  // Past this many parts drawn since, a buffer is brought up to date by tiles of kTile pixels.
  static constexpr size_t kMaxParts = 4096;
  static constexpr int kTile = 32;

  // Both buffers are `width` x `height` ARGB words, a row of `width` words; everything kept goes
  // (the owner drops its pixels too).
  void Resize(int width, int height);
  int width() const { return w_; }
  int height() const { return h_; }
  // The pixels of buffer `slot`, 0 or 1, which the owner gives (nullptr: none yet).
  void SetPixels(int slot, uint32_t* pixels);
  uint32_t* pixels(int slot) const { return pixels_[slot]; }

  // The buffer to draw the next frame in, of those not `busy`: the one shown last when it is
  // free, else the other; -1 when both are busy.
  int Choose(const std::array<bool, 2>& busy) const;
  // Starts a frame in `slot` (which must have pixels): brings it up to the buffer shown last.
  uint32_t* Begin(int slot);
  // A part drawn in this frame, in the buffer's pixels.
  void Drew(const Rect& part);
  const std::vector<Rect>& drawn() const { return drawn_; }
  // The frame is shown: the other buffer lags behind it by what it drew.
  void Shown();
  int current() const { return current_; }

 private:
  struct Behind {
    std::vector<Rect> parts;
    std::vector<uint8_t> tiles;  // once there are more than kMaxParts parts
    bool all = true;
  };
  void CatchUp(int slot);

  int w_ = 0, h_ = 0, tiles_w_ = 0, tiles_h_ = 0;
  std::array<uint32_t*, 2> pixels_{};
  std::array<Behind, 2> behind_;
  int last_ = -1, current_ = -1;
  std::vector<Rect> drawn_;
};

}  // namespace nl::display
