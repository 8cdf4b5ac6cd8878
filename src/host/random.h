#pragma once

#include <cstdint>

namespace nl::host {

// Bits from the kernel's random source, different for every process and every call: for the
// choices of the platform around the program (never for the program's own generator, which is
// seeded by the time of day as on the PC).
uint64_t RandomWord();

}  // namespace nl::host
