#pragma once

namespace nl::frontend {

// The standalone saver's mouse, which ends the program as a key does: a button, the wheel, or
// the pointer moving more than a few pixels from where it first showed (where it rests, with a
// little jitter). Every frontend with a pointer asks it.
class HandPolicy {
 public:
  // How far the pointer may move before it is taken for the user's hand.
  static constexpr int kSlackPx = 4;

  // The pointer is at (x, y): true when that is the hand ending the program, the first time.
  bool Moved(int x, int y);
  // A button or the wheel: true the first time.
  bool Pressed() { return End(); }
  // The pointer came onto another screen than the one it first showed on: it moved.
  bool Crossed() { return seen_ && End(); }

 private:
  bool End();
  bool seen_ = false, ended_ = false;
  int x_ = 0, y_ = 0;
};

}  // namespace nl::frontend
