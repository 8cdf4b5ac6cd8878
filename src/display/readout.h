#pragma once

#include <cstdint>
#include <string>

#include "display/scaler.h"

namespace nl::display {

// The --fps readout: the frames shown and the tones started over the last whole second, as
// white text on black in the console font, for the top left corner of a picture.
class RateReadout {
 public:
  // Room for the longest text, "999 fps 9999 tones/s", in characters.
  static constexpr int kChars = 20;

  // Counting starts at `now_ns`, with `tones` started so far.
  void Start(int64_t now_ns, uint64_t tones);
  void CountFrame() { ++frames_; }
  // Once a second has passed since the count started (and at once the first time), the text
  // becomes the rates over it and the count starts again.
  void Update(int64_t now_ns, uint64_t tones);
  // When the next Update() changes the text.
  int64_t NextTurnNs() const { return start_ns_ + 1'000'000'000; }

  const std::string& text() const { return text_; }
  // Whether the text changed since it was last drawn.
  bool changed() const { return changed_; }
  void MarkShown() { changed_ = false; }

  // Draws the text over the picture at `origin` (ARGB8888, `pitch_bytes` a row, `w` x `h`), at
  // its top left: one pixel per font pixel up to 960 rows, then two. Returns the box it covers.
  Rect Draw(uint32_t* origin, int pitch_bytes, int w, int h) const;

 private:
  int64_t start_ns_ = 0, frames_ = 0;
  uint64_t tones_at_start_ = 0;
  std::string text_;
  bool changed_ = false;
};

}  // namespace nl::display
