#pragma once

// What the browser build's C++ library (emscripten 3.1.6's libc++) lacks of C++20, given to every
// file of that build only.
#include <version>

#if !defined(__cpp_lib_bit_cast)
#include <cstring>
#include <type_traits>

namespace std {

template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) To bit_cast(const From& from)
noexcept {
  To to;
  memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace std
#endif
