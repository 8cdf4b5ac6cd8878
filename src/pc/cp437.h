#pragma once

#include <cstdint>

namespace nl::pc {

// The Unicode character that code page 437 shows for a byte, 0 to 255. Code 0 shows as a blank.
char32_t Cp437ToUnicode(uint8_t code);

}  // namespace nl::pc
