// What the program echoes of names, paths and variables from outside: no control character, C0
// or C1, raw or in UTF-8, reaches the terminal; printable UTF-8 does.
#include "display/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nl::display::Printable;

TEST(Printable, ControlsBecomeQuestionMarksAndPrintableTextStays) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain /path/shot.png", "plain /path/shot.png"},
      {"/nope/\x1b]0;pwned\a.png", "/nope/?]0;pwned?.png"},  // a title set by OSC
      {std::string("a\0b", 3), "a?b"},
      {"tab\tnew\nline\r\x7f", "tab?new?line??"},
      {"\x9b"
       "31m",
       "?31m"},  // CSI of an 8-bit terminal, raw
      {"\xc2\x9b"
       "31m",
       "?31m"},                                                            // the same in UTF-8
      {"\xc2\x85\xc2\x9f", "??"},                                          // NEL and APC in UTF-8
      {"\xc2\xa0\xc3\xa9\xc3\xbc", "\xc2\xa0\xc3\xa9\xc3\xbc"},            // no-break space, é, ü
      {"\xe2\x82\xac \xf0\x9f\x8c\x99", "\xe2\x82\xac \xf0\x9f\x8c\x99"},  // € and a moon
      {"\xe9t\xe9", "?t?"},          // Latin-1 bytes are no UTF-8
      {"\xe2\x82", "??"},            // cut short
      {"\xc0\x9b", "??"},            // an overlong form of CSI
      {"\xe0\x82\x9b", "???"},       // another
      {"\xed\xa0\x80", "???"},       // a surrogate
      {"\xf4\x90\x80\x80", "????"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << testing::PrintToString(c.in);
}

// Whatever the bytes, nothing below 0x20, DEL or a C1 control comes out.
TEST(Printable, NoByteSequenceLetsAControlThrough) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      const std::string out = Printable(in);
      for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        ASSERT_TRUE(c >= 0x20 && c != 0x7f) << testing::PrintToString(in);
        // Two bytes in: at most one character out, so a byte from 80 to 9F can only follow its
        // lead byte, which is not C2 (that would be a C1 control).
        if (c >= 0x80 && c < 0xa0) {
          ASSERT_EQ(i, 1u) << testing::PrintToString(in);
          ASSERT_GT(static_cast<unsigned char>(out[0]), 0xc2) << testing::PrintToString(in);
        }
      }
    }
}

}  // namespace
