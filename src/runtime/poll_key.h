#pragma once

#include <string>

#include "pc/machine.h"

namespace nl {

using pc::Machine;

// The key waiting, removed from the buffer: "" for none, one character, or 0 and the scan code.
// Returns at once, except in a loop that does nothing but poll: that rests until a key or a byte
// comes, the program is asked to stop or the tone player's next period is due, and then answers
// as at once. With standard input redirected, its next byte; at its end the program ends.
std::string PollKey(Machine& m);

// What PollKey makes of a BIOS key word: "" for keys the old keyboard services drop.
std::string KeyString(pc::KeyWord key);

// The key test of the effects: true when a key was waiting; the key is consumed and discarded.
bool KeyTest(Machine& m);

}  // namespace nl
