#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pc/machine.h"

namespace nl {

using pc::Machine;

// The four effects. Each switches to its own mode, draws until a key is pressed, consumes the key
// and returns.
void GradientDiscs(Machine& m);   // mode 13: discs with a palette gradient
void ScatterCircles(Machine& m);  // mode 12: single outlines
void RippleRings(Machine& m);     // mode 12: six shrinking rings
void SpotDiscs(Machine& m);       // mode 8: small solid spots

// One DAC entry through ports 3C8h and 3C9h: index, then red, green and blue.
void SetDacColor(Machine& m, const int16_t& index, const int16_t& red, const int16_t& green,
                 const int16_t& blue);

// An effect as the rest of the system knows it: the menu key that starts it, its name and its
// procedure (which sets its own screen mode).
struct Effect {
  char menu_key;
  std::string_view name;
  void (*run)(Machine& m);
};

// Every effect, in the order of the menu.
std::span<const Effect> Effects();
// The effect of a menu key, or nullptr.
const Effect* FindEffect(char menu_key);

}  // namespace nl
