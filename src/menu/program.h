#pragma once

#include "menu/errors.h"
#include "pc/machine.h"

namespace nl {

using pc::Machine;

// The whole program on a machine: the start, the menu until the end, the error report when a
// service fails. Returns the exit code, always 0.
int RunProgram(Machine& m);

// Saver mode: the same start and the menu's two mode switches, then effect 1 to 4 as its menu key
// would start it; the key that ends the effect ends the program. Any other number runs the menu as
// RunProgram does. Returns the exit code, always 0.
int RunSaver(Machine& m, int effect);

// The start: fills the start-up record, switches the break keys off, reserves the tone queue.
void StartProgram(Machine& m);

// The end actions, then the program ends with exit code 0 (by throwing ProgramExit).
[[noreturn]] void EndProgram(Machine& m);

// Writes the report of a failed service, waits for a key on the console, then ends as EndProgram.
[[noreturn]] void ReportFatalError(Machine& m, const ServiceError& error);

// The message of an error number.
const char* ErrorMessage(int16_t number);

}  // namespace nl
