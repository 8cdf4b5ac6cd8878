#pragma once

#include <SDL.h>

#include "frontend/hand_policy.h"
#include "pc/machine.h"

namespace nl::frontend {

// The standalone saver's mouse, which ends the program as a key does: a button, the wheel, or
// the pointer moving more than a few pixels from where it first showed (where it rests, with a
// little jitter).
class MousePolicy {
 public:
  // Whether `e` is the user's hand ending the program: true at the first such event only. A
  // motion's pointer is at (x, y), on the screen where that is known.
  bool Ends(const SDL_Event& e, int x, int y);

 private:
  HandPolicy hand_;
};

}  // namespace nl::frontend
