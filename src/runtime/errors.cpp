#include "runtime/errors.h"

#include <cstdio>
#include <string_view>

namespace nl {

CallSite CallSite::From(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;  // FNV-1a of the file's own name, not of the build's path
  for (char c : file) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return {static_cast<uint16_t>(hash ^ (hash >> 16)), static_cast<uint16_t>(where.line())};
}

std::string CallSite::ToString() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", segment, offset);
  return buf;
}

void Raise(int16_t number, const std::source_location& where) {
  throw ServiceError{number, CallSite::From(where)};
}

}  // namespace nl
