/*
 * Checks that KeyForByte turns each of the 256 byte values into a key whose string is that byte,
 * or two characters for byte 0.
 */
#include "frontend/headless.h"

#include <gtest/gtest.h>

#include "runtime/poll_key.h"
#include "runtime/screen.h"

namespace {

TEST(HeadlessKeys, EveryByteIsOneKey) {
  for (int b = 0; b < 256; ++b) {
    const std::string key = nl::KeyString(nl::frontend::KeyForByte(static_cast<uint8_t>(b)));
    ASSERT_FALSE(key.empty()) << "byte " << b;
    if (b == 0)
      EXPECT_EQ(key, std::string("\0\x03", 2));
    else
      EXPECT_EQ(key, std::string(1, static_cast<char>(b)));
  }
}

}  // namespace
