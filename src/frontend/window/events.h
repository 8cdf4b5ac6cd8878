#pragma once

#include <SDL.h>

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
  bool seen_ = false, ended_ = false;
  int x_ = 0, y_ = 0;
};

// Saves the screen as --screenshot writes it in the current folder, and says where on stderr.
void SaveScreenshot(pc::Machine& m);

}  // namespace nl::frontend
