#pragma once

#include <cstdint>
#include <string>

namespace nl {

inline constexpr int16_t kErrorIllegalFunctionCall = 5;
inline constexpr int16_t kErrorOutOfMemory = 7;

// Where a failing service was called from, as the error report writes it. Each call of the
// program that can fail has an address of its own in the table of runtime/call_sites.h; a call
// from elsewhere (a test, a tool) is 0000:0000.
struct CallSite {
  uint16_t segment = 0;
  uint16_t offset = 0;
  std::string ToString() const;  // "SSSS:OOOO", upper-case hexadecimal
  friend bool operator==(const CallSite&, const CallSite&) = default;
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

[[noreturn]] void Raise(int16_t number, const CallSite& where);

}  // namespace nl
