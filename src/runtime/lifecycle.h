#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "runtime/errors.h"

namespace nl {

using pc::Machine;

// The start: fills the start-up record, switches the break keys off, reserves the tone queue.
void StartProgram(Machine& m);

// The end actions, then the program ends with exit code 0 (by throwing ProgramExit).
[[noreturn]] void EndProgram(Machine& m);

// Writes the report of a failed service, waits for a key on the console, then ends as EndProgram.
[[noreturn]] void ReportFatalError(Machine& m, const ServiceError& error);

// The message of an error number.
const char* ErrorMessage(int16_t number);

}  // namespace nl
