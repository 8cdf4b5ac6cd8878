#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "runtime/errors.h"

namespace nl {

using pc::Machine;

// Screen modes of the program: 0 text, 8 640x200x16, 12 640x480x16, 13 320x200x256. A new mode is a
// BIOS mode set; the current one changes nothing. Error 5 for a mode the adapter lacks.
void SetScreenMode(Machine& m, int16_t mode, const CallSite& where = {});

// One-pixel outline around (x, y); the vertical radius is scaled by the mode's pixel aspect.
// Error 5 for a negative radius or in text mode.
void DrawCircle(Machine& m, int16_t x, int16_t y, float radius, int16_t colour,
                const CallSite& where = {});

}  // namespace nl
