/*
 * Turns running counts of frames and tones into a short rate text and paints it into a 32-bit
 * pixel buffer. Start() sets the baseline, frames are counted between turns, and Update() divides
 * by the time elapsed, then makes the present moment the next baseline.
 */
#include "display/readout.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "pc/font.h"

namespace nl::display {

void RateReadout::Start(int64_t now_ns, uint64_t tones) {
  start_ns_ = now_ns;
  tones_at_start_ = tones;
}

void RateReadout::Update(int64_t now_ns, uint64_t tones) {
  if (now_ns < NextTurnNs() && !text_.empty()) return;
  const double seconds = static_cast<double>(now_ns - start_ns_) / 1e9;
  char text[64];
  // The first text has no finished interval behind it, so it shows dashes; a zero or negative
  // interval must not be divided by.
  if (text_.empty() || seconds <= 0) {
    std::snprintf(text, sizeof text, "- fps - tones/s");
  } else {
    // The real elapsed time is used, not a nominal second: 90 frames over 1.5 s read as 60 fps.
    std::snprintf(text, sizeof text, "%.0f fps %.0f tones/s",
                  static_cast<double>(frames_) / seconds,
                  static_cast<double>(tones - tones_at_start_) / seconds);
  }
  if (text_ != text) changed_ = true;
  text_ = text;
  text_.resize(std::min<size_t>(text_.size(), kChars));
  start_ns_ = now_ns;
  frames_ = 0;
  tones_at_start_ = tones;
}

Rect RateReadout::Draw(uint32_t* origin, int pitch_bytes, int w, int h) const {
  const int k = h >= 960 ? 2 : 1;
  // At k = 1 the box is 164 x 20, a margin of two pixels around 20 glyphs; a smaller picture clips
  // it.
  const Rect box{0, 0, std::min(w, (kChars * 8 + 4) * k), std::min(h, 20 * k)};
  auto* bytes = reinterpret_cast<uint8_t*>(origin);
  for (int y = 0; y < box.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bytes + static_cast<ptrdiff_t>(y) * pitch_bytes);
    for (int x = 0; x < box.w; ++x) row[x] = 0xFF000000;
  }
  for (size_t i = 0; i < text_.size(); ++i) {
    const auto& glyph = pc::kFont8x16[static_cast<uint8_t>(text_[i])];
    for (int gy = 0; gy < 16; ++gy) {
      for (int gx = 0; gx < 8; ++gx) {
        if (!(glyph[gy] & (0x80 >> gx))) continue;
        for (int dy = 0; dy < k; ++dy) {
          const int y = (2 + gy) * k + dy;
          if (y >= box.h) continue;
          auto* row = reinterpret_cast<uint32_t*>(bytes + static_cast<ptrdiff_t>(y) * pitch_bytes);
          for (int dx = 0; dx < k; ++dx) {
            const int x = (2 + static_cast<int>(i) * 8 + gx) * k + dx;
            if (x < box.w) row[x] = 0xFFFFFFFF;
          }
        }
      }
    }
  }
  return box;
}

}  // namespace nl::display
