#pragma once

#include "pc/machine.h"

namespace nl {

using pc::Machine;

// The whole program on a machine: the start, the menu until the end, the error report when a
// service fails. Returns the exit code, always 0.
int RunProgram(Machine& m);

// The --effect mode: the same start and the menu's two mode switches, then the effect whose menu
// key is the digit `number`, as the menu would start it; the key that ends the effect ends the
// program. Any other number runs the menu as RunProgram does. Returns the exit code, always 0.
int RunEffect(Machine& m, int number);

}  // namespace nl
