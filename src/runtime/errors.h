#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace nl {

inline constexpr int16_t kErrorIllegalFunctionCall = 5;
inline constexpr int16_t kErrorOutOfMemory = 7;

// Where a failing service was called from: a number for the source file and the line, so the
// report names a place that stays the same from run to run.
struct CallSite {
  uint16_t segment = 0;
  uint16_t offset = 0;
  static CallSite From(const std::source_location& where);
  std::string ToString() const;  // "SSSS:OOOO", upper-case hexadecimal
};

// A service given a bad value raises this; nothing in the program catches it, and the top of the
// program thread ends through the error report.
struct ServiceError {
  int16_t number;
  CallSite site;
};

// Thrown by the end actions once they are done: the program thread unwinds and ends.
struct ProgramExit {
  int code = 0;
};

[[noreturn]] void Raise(int16_t number, const std::source_location& where);

}  // namespace nl
