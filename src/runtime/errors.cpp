/*
 * Turns a call address into text, such as 11C4:0016, and throws the errors of failing services.
 */
#include "runtime/errors.h"

#include <cstdio>

namespace nl {

std::string CallSite::ToString() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", segment, offset);
  return buf;
}

void Raise(int16_t number, const CallSite& where) { throw ServiceError{number, where}; }

}  // namespace nl
