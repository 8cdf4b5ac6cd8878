#pragma once

#include "pc/machine.h"

namespace nl {

using pc::Machine;

// The program's top level: draws the menu, polls, runs the effect of keys 1 to 4, ends on Esc.
// Never returns; the program ends inside it.
[[noreturn]] void MainMenu(Machine& m);

}  // namespace nl
