/*
 * Reports the user's hand once, whichever sign comes first, through a flag that all the signs
 * share.
 */
#include "frontend/hand_policy.h"

#include <cstdlib>

namespace nl::frontend {

bool HandPolicy::Moved(int x, int y) {
  if (!seen_) {
    seen_ = true;
    x_ = x;
    y_ = y;
    return false;
  }
  // From x = 100, 104 still counts as rest and 105 ends it.
  if (std::abs(x - x_) <= kSlackPx && std::abs(y - y_) <= kSlackPx) return false;
  return End();
}

bool HandPolicy::End() {
  if (ended_) return false;
  ended_ = true;
  return true;
}

}  // namespace nl::frontend
