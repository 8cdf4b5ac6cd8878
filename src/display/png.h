#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/render.h"

namespace nl::display {

// The bytes of an 8-bit indexed PNG of the image; false with a reason on failure.
bool EncodePng(const IndexedImage& image, std::vector<uint8_t>& out, std::string* error);

}  // namespace nl::display
