#pragma once

#include <cstdint>

namespace nl::pc {

// Code page 437 glyphs, one byte per scan line, bit 7 the leftmost pixel. Generated at build time
// from Debian's console fonts.
extern const uint8_t kFont8x16[256][16];
extern const uint8_t kFont8x8[256][8];

}  // namespace nl::pc
