// The terminal's key decoder: every sequence it knows, sequences cut off or unknown, random bytes.
#include "display/terminal_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "display/terminal_sequences.h"
#include "pc/cp437.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"

namespace {

using nl::pc::KeyWord;

// The decoder with the PC's keyboard after it: the key words its keys store.
class WordDecoder {
 public:
  explicit WordDecoder(bool utf8 = true) : decoder_(utf8) {}
  void Feed(std::string_view bytes, std::vector<KeyWord>& out) {
    decoder_.Feed(bytes, strokes_);
    Store(out);
  }
  void Expire(std::vector<KeyWord>& out) {
    decoder_.Expire(strokes_);
    Store(out);
  }
  bool pending() const { return decoder_.pending(); }

 private:
  void Store(std::vector<KeyWord>& out) {
    for (const nl::pc::KeyStroke& k : strokes_)
      if (auto word = nl::pc::BiosKeyWord(k)) out.push_back(*word);
    strokes_.clear();
  }
  nl::display::KeyDecoder decoder_;
  std::vector<nl::pc::KeyStroke> strokes_;
};

std::vector<KeyWord> Decode(std::string_view bytes, bool utf8 = true) {
  WordDecoder d(utf8);
  std::vector<KeyWord> keys;
  d.Feed(bytes, keys);
  d.Expire(keys);
  return keys;
}

std::string Show(const std::vector<KeyWord>& keys) {
  std::string s;
  char buf[16];
  for (const KeyWord& k : keys) {
    std::snprintf(buf, sizeof buf, "%02X%02X ", k.scan, k.ch);
    s += buf;
  }
  return s;
}

struct Known {
  const char* bytes;
  KeyWord key;
};

// Each sequence with the key word a PC keyboard stores for that key.
const Known kKnown[] = {
    // Plain keys and control codes.
    {"a", {0x1E, 'a'}},
    {"A", {0x1E, 'A'}},
    {"1", {0x02, '1'}},
    {"!", {0x02, '!'}},
    {" ", {0x39, ' '}},
    {"~", {0x29, '~'}},
    {"\x1b", {0x01, 0x1B}},
    {"\r", {0x1C, 0x0D}},
    {"\t", {0x0F, 0x09}},
    {"\x7f", {0x0E, 0x08}},
    {"\x08", {0x0E, 0x08}},
    {std::string_view("\0", 1).data(), {0x03, 0x00}},  // Ctrl+2 (see the NUL case below)
    {"\x01", {0x1E, 0x01}},
    {"\x03", {0x2E, 0x03}},  // Ctrl+C is a key, not a signal
    {"\x0a", {0x24, 0x0A}},
    {"\x1a", {0x2C, 0x1A}},
    {"\x1c", {0x2B, 0x1C}},
    {"\x1d", {0x1B, 0x1D}},
    {"\x1e", {0x07, 0x1E}},
    {"\x1f", {0x0C, 0x1F}},
    // UTF-8 characters above Latin-1 that code page 437 has, typed as Alt with their code.
    {"\xe2\x96\x91", {0x00, 0xB0}},  // light shade
    {"\xce\xb1", {0x00, 0xE0}},      // alpha
    {"\xe2\x82\xa7", {0x00, 0x9E}},  // peseta sign
    {"\xe2\x8c\x82", {0x00, 0x7F}},  // house, the picture of code 7Fh
    {"\xe2\x98\xba", {0x00, 0x01}},  // smiling face, the picture of code 1
    // Characters that code page 437 lacks come as "?".
    {"\xe2\x82\xac", {0x00, '?'}},      // the euro sign
    {"\xf0\x9f\x98\x80", {0x00, '?'}},  // an emoji
    {"\xc5\x91", {0x00, '?'}},          // o with double acute
    // Latin-1's characters in UTF-8 are the characters typed, as a national keyboard types them,
    // even those that are also xterm's eight-bit Alt of a key sent in UTF-8 (see NOT-BUGS.md).
    {"\xc3\xbc", {0x00, 0x81}},      // u with diaeresis, not Alt+|
    {"\xc3\xa9", {0x00, 0x82}},      // e acute, not Alt+i
    {"\xc2\xa7", {0x00, 0x15}},      // the section sign, the picture of code 15h
    {"\xc2\xb1", {0x00, 0xF1}},      // plus-minus, not Alt+1
    {"\xc2\xa0", {0x00, 0xFF}},      // the no-break space, not Alt+Space
    {"\xc3\xb8", {0x00, '?'}},       // o with stroke, which the code page lacks, not Alt+x
    {"\xc3\x81", {0x00, '?'}},       // A acute, not Alt+Shift+A
    {"\x1b\xc3\xbc", {0x00, 0x81}},  // with the Esc prefix as well
    // xterm's eight-bit Alt of a control key, sent in UTF-8, is a C1 control code: no key types
    // one, so it is still Alt with the key.
    {"\xc2\x81", {0x1E, 0x00}},  // Ctrl+Alt+A
    {"\xc2\x9b", {0x01, 0x00}},  // Alt+Esc
    {"\xc2\x8d", {0x1C, 0x00}},  // Alt+Enter
    // Alt as the Esc prefix.
    {"\x1b"
     "a",
     {0x1E, 0x00}},
    {"\x1b"
     "A",
     {0x1E, 0x00}},
    {"\x1b"
     "1",
     {0x78, 0x00}},
    {"\x1b"
     "0",
     {0x81, 0x00}},
    {"\x1b"
     "-",
     {0x82, 0x00}},
    {"\x1b"
     "=",
     {0x83, 0x00}},
    {"\x1b\r", {0x1C, 0x00}},
    {"\x1b\x7f", {0x0E, 0x00}},
    {"\x1b\t", {0xA5, 0x00}},
    {"\x1b\x03", {0x2E, 0x00}},
    // Cursor keys: xterm normal and application mode, with modifiers.
    {"\x1b[A", {0x48, 0xE0}},
    {"\x1b[B", {0x50, 0xE0}},
    {"\x1b[C", {0x4D, 0xE0}},
    {"\x1b[D", {0x4B, 0xE0}},
    {"\x1b[H", {0x47, 0xE0}},
    {"\x1b[F", {0x4F, 0xE0}},
    {"\x1b[E", {0x4C, 0x00}},
    {"\x1bOA", {0x48, 0xE0}},
    {"\x1bOB", {0x50, 0xE0}},
    {"\x1bOC", {0x4D, 0xE0}},
    {"\x1bOD", {0x4B, 0xE0}},
    {"\x1bOH", {0x47, 0xE0}},
    {"\x1bOF", {0x4F, 0xE0}},
    {"\x1b[1;2A", {0x48, 0xE0}},  // Shift leaves the grey keys alone
    {"\x1b[1;5A", {0x8D, 0xE0}},
    {"\x1b[1;5B", {0x91, 0xE0}},
    {"\x1b[1;5C", {0x74, 0xE0}},
    {"\x1b[1;5D", {0x73, 0xE0}},
    {"\x1b[1;5H", {0x77, 0xE0}},
    {"\x1b[1;5F", {0x75, 0xE0}},
    {"\x1b[1;3A", {0x98, 0x00}},
    {"\x1b[1;3B", {0xA0, 0x00}},
    {"\x1b[1;3C", {0x9D, 0x00}},
    {"\x1b[1;3D", {0x9B, 0x00}},
    {"\x1b[1;9D", {0x9B, 0x00}},  // Meta counts as Alt
    {"\x1b[1;7D", {0x9B, 0x00}},  // Alt wins over Ctrl
    {"\x1b[a", {0x48, 0xE0}},     // rxvt Shift+Up
    {"\x1bOa", {0x8D, 0xE0}},     // rxvt Ctrl+Up
    {"\x1bOd", {0x73, 0xE0}},
    {"\x1b\x1b[A", {0x98, 0x00}},  // rxvt Alt+Up
    // The editing keys.
    {"\x1b[1~", {0x47, 0xE0}},
    {"\x1b[2~", {0x52, 0xE0}},
    {"\x1b[3~", {0x53, 0xE0}},
    {"\x1b[4~", {0x4F, 0xE0}},
    {"\x1b[5~", {0x49, 0xE0}},
    {"\x1b[6~", {0x51, 0xE0}},
    {"\x1b[7~", {0x47, 0xE0}},
    {"\x1b[8~", {0x4F, 0xE0}},
    {"\x1b[2;5~", {0x92, 0xE0}},
    {"\x1b[3;5~", {0x93, 0xE0}},
    {"\x1b[5;5~", {0x84, 0xE0}},
    {"\x1b[6;5~", {0x76, 0xE0}},
    {"\x1b[2;3~", {0xA2, 0x00}},
    {"\x1b[3;3~", {0xA3, 0x00}},
    {"\x1b[5;3~", {0x99, 0x00}},
    {"\x1b[6;3~", {0xA1, 0x00}},
    {"\x1b[3;2~", {0x53, 0xE0}},
    {"\x1b[3^", {0x93, 0xE0}},  // rxvt Ctrl+Del
    {"\x1b[3$", {0x53, 0xE0}},  // rxvt Shift+Del
    {"\x1b[5^", {0x84, 0xE0}},
    {"\x1b[7^", {0x77, 0xE0}},
    // Tab with Shift.
    {"\x1b[Z", {0x0F, 0x00}},
    {"\x1b[1;2Z", {0x0F, 0x00}},
    // F1 to F12, plain.
    {"\x1bOP", {0x3B, 0x00}},
    {"\x1bOQ", {0x3C, 0x00}},
    {"\x1bOR", {0x3D, 0x00}},
    {"\x1bOS", {0x3E, 0x00}},
    {"\x1b[11~", {0x3B, 0x00}},
    {"\x1b[12~", {0x3C, 0x00}},
    {"\x1b[13~", {0x3D, 0x00}},
    {"\x1b[14~", {0x3E, 0x00}},
    {"\x1b[15~", {0x3F, 0x00}},
    {"\x1b[17~", {0x40, 0x00}},
    {"\x1b[18~", {0x41, 0x00}},
    {"\x1b[19~", {0x42, 0x00}},
    {"\x1b[20~", {0x43, 0x00}},
    {"\x1b[21~", {0x44, 0x00}},
    {"\x1b[23~", {0x85, 0x00}},
    {"\x1b[24~", {0x86, 0x00}},
    {"\x1b[[A", {0x3B, 0x00}},  // the Linux console
    {"\x1b[[E", {0x3F, 0x00}},
    // With Shift, Ctrl and Alt.
    {"\x1b[1;2P", {0x54, 0x00}},
    {"\x1b[1;5P", {0x5E, 0x00}},
    {"\x1b[1;3P", {0x68, 0x00}},
    {"\x1b[1;2S", {0x57, 0x00}},
    {"\x1bO2P", {0x54, 0x00}},  // older xterm and konsole put the modifier into SS3
    {"\x1bO5Q", {0x5F, 0x00}},
    {"\x1b[15;2~", {0x58, 0x00}},
    {"\x1b[21;5~", {0x67, 0x00}},
    {"\x1b[21;3~", {0x71, 0x00}},
    {"\x1b[23;2~", {0x87, 0x00}},
    {"\x1b[24;2~", {0x88, 0x00}},
    {"\x1b[23;5~", {0x89, 0x00}},
    {"\x1b[24;5~", {0x8A, 0x00}},
    {"\x1b[23;3~", {0x8B, 0x00}},
    {"\x1b[24;3~", {0x8C, 0x00}},
    {"\x1b[24;8~", {0x8C, 0x00}},
    // F13 and up for Shift with F3 and up (rxvt, the Linux console).
    {"\x1b[25~", {0x56, 0x00}},
    {"\x1b[26~", {0x57, 0x00}},
    {"\x1b[28~", {0x58, 0x00}},
    {"\x1b[29~", {0x59, 0x00}},
    {"\x1b[31~", {0x5A, 0x00}},
    {"\x1b[32~", {0x5B, 0x00}},
    {"\x1b[33~", {0x5C, 0x00}},
    {"\x1b[34~", {0x5D, 0x00}},
    {"\x1b[11^", {0x5E, 0x00}},  // rxvt Ctrl+F1
    {"\x1b[23$", {0x87, 0x00}},  // rxvt Shift+F11
    {"\x1b[24@", {0x8A, 0x00}},  // rxvt Ctrl+Shift+F12: Ctrl wins
    // The keypad in application mode, its digits typing digits.
    {"\x1bOM", {0xE0, 0x0D}},
    {"\x1bOp", {0x52, '0'}},
    {"\x1bOy", {0x49, '9'}},
    {"\x1bOk", {0x4E, '+'}},
    {"\x1bOj", {0x37, '*'}},
    {"\x1bOo", {0xE0, '/'}},
    {"\x1bOn", {0x53, '.'}},
    {"\x1bO5p", {0x92, 0x00}},  // Ctrl with the keypad's 0
    // The fixterms and modifyOtherKeys forms.
    {"\x1b[99;5u", {0x2E, 0x03}},
    {"\x1b[97;3u", {0x1E, 0x00}},
    {"\x1b[27u", {0x01, 0x1B}},
    {"\x1b[13;3u", {0x1C, 0x00}},
    {"\x1b[9;2u", {0x0F, 0x00}},
    {"\x1b[27;5;99~", {0x2E, 0x03}},
    {"\x1b[27;3;49~", {0x78, 0x00}},
    {"\x1b[97;1:3u", {0x1E, 'a'}},  // sub-parameters are ignored
    // Parameters left out take their defaults; leading zeros count for nothing.
    {"\x1b[;5A", {0x8D, 0xE0}},
    {"\x1b[1;A", {0x48, 0xE0}},
    {"\x1b[0000000000097;3u", {0x1E, 0x00}},
    {"\x1b[1;5:99999999999C", {0x74, 0xE0}},
};

TEST(KeyDecoder, EveryKnownSequenceGivesItsKey) {
  for (const Known& k : kKnown) {
    std::string bytes = k.bytes;
    if (bytes.empty()) bytes.assign(1, '\0');
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(Show(Decode(bytes)), Show({k.key}));
  }
}

TEST(KeyDecoder, PiecesGiveTheSameKeysAsTheWhole) {
  // All known sequences back to back, fed in pieces of every size.
  std::string all;
  std::vector<KeyWord> want;
  for (const Known& k : kKnown) {
    // A lone Esc in the stream is only itself with a pause after it.
    const std::string_view b = k.bytes;
    if (b == "\x1b" || b.empty()) continue;
    all += b;
    want.push_back(k.key);
  }
  for (size_t piece = 1; piece <= 7; ++piece) {
    WordDecoder d;
    std::vector<KeyWord> keys;
    for (size_t i = 0; i < all.size(); i += piece)
      d.Feed(std::string_view(all).substr(i, piece), keys);
    d.Expire(keys);
    EXPECT_EQ(Show(keys), Show(want)) << "pieces of " << piece;
  }
}

TEST(KeyDecoder, LoneEscWaitsForThePause) {
  WordDecoder d;
  std::vector<KeyWord> keys;
  d.Feed("\x1b", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(d.pending());
  d.Expire(keys);
  EXPECT_EQ(Show(keys), Show({{0x01, 0x1B}}));
  EXPECT_FALSE(d.pending());
  // The rest of a sequence that arrives before the pause makes it one key.
  keys.clear();
  d.Feed("\x1b", keys);
  d.Feed("[1;5", keys);
  EXPECT_TRUE(keys.empty());
  d.Feed("D", keys);
  EXPECT_EQ(Show(keys), Show({{0x73, 0xE0}}));
}

TEST(KeyDecoder, EscEscIsTwoEscKeys) {
  EXPECT_EQ(Show(Decode("\x1b\x1b")), Show({{0x01, 0x1B}, {0x01, 0x1B}}));
  EXPECT_EQ(Show(Decode("\x1b\x1b"
                        "a")),
            Show({{0x01, 0x1B}, {0x1E, 0x00}}));
}

TEST(KeyDecoder, EscWithBracketOrOAloneIsAnAltKey) {
  EXPECT_EQ(Show(Decode("\x1b[")), Show({{0x1A, 0x00}}));
  EXPECT_EQ(Show(Decode("\x1bO")), Show({{0x18, 0x00}}));
}

TEST(KeyDecoder, CutOffSequencesGiveNoKey) {
  // Every proper prefix of every multi-byte sequence, left without its end, is no key, except
  // the prefixes that are keys themselves: Esc, Alt+[ and Alt+O. A character of UTF-8 cut off
  // is read byte by byte, as an eight-bit terminal's characters.
  for (const Known& k : kKnown) {
    const std::string_view b = k.bytes;
    for (size_t len = 1; len < b.size(); ++len) {
      const std::string_view prefix = b.substr(0, len);
      SCOPED_TRACE(testing::PrintToString(std::string(prefix)));
      std::vector<KeyWord> want;
      if (prefix == "\x1b")
        want = {{0x01, 0x1B}};
      else if (prefix == "\x1b\x1b")
        want = {{0x01, 0x1B}, {0x01, 0x1B}};
      else if (prefix == "\x1b[" || prefix == "\x1b\x1b[")
        want = {{0x1A, 0x00}};
      else if (prefix == "\x1bO" || prefix == "\x1b\x1bO")
        want = {{0x18, 0x00}};
      else if (static_cast<uint8_t>(prefix.back()) >= 0x80)
        continue;  // the bytes of a cut-off character: see the test below
      EXPECT_EQ(Show(Decode(prefix)), Show(want));
    }
  }
}

TEST(KeyDecoder, CutOffCharacterIsReadByteByByte) {
  for (const Known& k : kKnown) {
    const std::string_view b = k.bytes;
    const size_t start = b.starts_with("\x1b") ? 1 : 0;  // Alt with the character
    if (b.size() < start + 2 || static_cast<uint8_t>(b[start]) < 0xC2) continue;
    for (size_t len = start + 1; len < b.size(); ++len) {
      const std::string_view prefix = b.substr(0, len);
      SCOPED_TRACE(testing::PrintToString(std::string(prefix)));
      std::vector<KeyWord> want;
      for (size_t i = start; i < len; ++i) {
        // Each byte alone is the Latin-1 character, the meta form of an ASCII key.
        std::vector<KeyWord> one = Decode(prefix.substr(i, 1));
        ASSERT_EQ(one.size(), 1u);
        want.push_back(one[0]);
      }
      EXPECT_EQ(Show(Decode(prefix)), Show(want));
    }
  }
}

TEST(KeyDecoder, BytesOfAnEightBitTerminalAreItsLatin1Characters) {
  // In a UTF-8 locale a byte with bit 7 set that is no character of UTF-8 comes from a terminal
  // in eight-bit mode, xterm's eight-bit Alt: the key's character with bit 7 set.
  const Known cases[] = {
      {"\xf8", {0x2D, 0x00}},      // Alt+x
      {"\xe3", {0x2E, 0x00}},      // Alt+c
      {"\xc1", {0x1E, 0x00}},      // Alt+Shift+A
      {"\x81", {0x1E, 0x00}},      // Ctrl+Alt+A
      {"\xb4", {0x7B, 0x00}},      // Alt+4
      {"\xa0", {0x39, 0x20}},      // Alt+Space
      {"\xff", {0x0E, 0x00}},      // Alt+Backspace
      {"\x1b\xe1", {0x1E, 0x00}},  // Alt+a with the Esc prefix as well
  };
  for (const Known& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(Show(Decode(c.bytes)), Show({c.key}));
    EXPECT_EQ(Show(Decode(std::string(c.bytes) + "x")), Show({c.key, {0x2D, 'x'}}));
  }
  // A lead byte of UTF-8 that the next byte does not continue, overlong forms and surrogates.
  EXPECT_EQ(Show(Decode("\xc3"
                        "a")),
            Show({{0x2E, 0x00}, {0x1E, 'a'}}));
  EXPECT_EQ(Show(Decode("\xc0\xaf")), Show({{0x79, 0x00}, {0x35, 0x00}}));
  EXPECT_EQ(Show(Decode("\xed\xa0\x80")), Show({{0x32, 0x00}, {0x39, 0x20}, {0x79, 0x00}}));
}

// In a locale of eight-bit characters (Latin-1) a byte from A0h up is the character typed; from
// 80h to 9Fh, a C1 code no key types, it is still xterm's eight-bit Alt of a control key.
TEST(KeyDecoder, InALatin1LocaleEachByteIsTheCharacterTyped) {
  const Known cases[] = {
      {"\xfc", {0x00, 0x81}},      // u with diaeresis
      {"\xe9", {0x00, 0x82}},      // e acute
      {"\xa3", {0x00, 0x9C}},      // the pound sign
      {"\xa0", {0x00, 0xFF}},      // the no-break space
      {"\xf8", {0x00, '?'}},       // o with stroke, which the code page lacks
      {"\x1b\xfc", {0x00, 0x81}},  // with the Esc prefix as well
      {"\x81", {0x1E, 0x00}},      // Ctrl+Alt+A
      {"\x9b", {0x01, 0x00}},      // Alt+Esc
      {"a", {0x1E, 'a'}},         {"\x1b[A", {0x48, 0xE0}},
  };
  for (const Known& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(Show(Decode(c.bytes, false)), Show({c.key}));
    EXPECT_EQ(Show(Decode(std::string(c.bytes) + "x", false)), Show({c.key, {0x2D, 'x'}}));
  }
  // What would be UTF-8 is two characters.
  EXPECT_EQ(Show(Decode("\xc3\xbc", false)), Show({{0x00, '?'}, {0x00, 0xAC}}));  // A tilde, 1/4
}

// Every printable character of Latin-1, sent in UTF-8 or, in a Latin-1 locale, as its byte, is
// one key with its character (its code in code page 437, or "?") that the program's key poll
// reports, so that it ends an effect as it does on the PC with a national keyboard's driver.
// Nineteen of them (u with diaeresis as Alt+|, and so on) were once read as xterm's eight-bit
// Alt with a key that the PC's services drop.
TEST(KeyDecoder, EveryPrintableLatin1CharacterIsAKeyThePollReports) {
  for (char32_t ch = 0xA0; ch <= 0xFF; ++ch) {
    uint8_t code = '?';
    for (int c = 1; c < 256; ++c)
      if (nl::pc::Cp437ToUnicode(static_cast<uint8_t>(c)) == ch) {
        code = static_cast<uint8_t>(c);
        break;
      }
    const std::string utf8 = {static_cast<char>(0xC0 | (ch >> 6)),
                              static_cast<char>(0x80 | (ch & 0x3F))};
    const std::string latin1(1, static_cast<char>(ch));
    for (const auto& [bytes, in_utf8] : {std::pair{utf8, true}, std::pair{latin1, false}}) {
      SCOPED_TRACE(testing::PrintToString(bytes));
      const std::vector<KeyWord> keys = Decode(bytes, in_utf8);
      ASSERT_EQ(Show(keys), Show({{0x00, code}}));
      EXPECT_NE(nl::KeyString(keys[0]), "");
    }
  }
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  const char* unknown[] = {
      "\x1b[?1;2c",        // device attributes reply
      "\x1b[12;40R",       // cursor position report
      "\x1b[<0;10;20M",    // SGR mouse report
      "\x1b[I",            // focus in
      "\x1b[200~",         // bracketed paste start
      "\x1b[99~",          // no such key
      "\x1b[1;5x",         // no such final byte
      "\x1b[1 q",          // with an intermediate byte
      "\x1b[?2026;2$y",    // mode report
      "\x1b[[Z",           // no such console key
      "\x1bOz",            // no such SS3 key
      "\x1b[27;5;57441~",  // a private-use code in the modifyOtherKeys form
      "\x1b[57399u",       // kitty's private key codes
  };
  for (const char* u : unknown) {
    SCOPED_TRACE(testing::PrintToString(std::string(u)));
    EXPECT_EQ(Show(Decode(u)), "");
    // And the key after it still comes through.
    EXPECT_EQ(Show(Decode(std::string(u) + "x")), Show({{0x2D, 'x'}}));
  }
}

TEST(KeyDecoder, AByteThatCannotBelongEndsTheSequenceAndCounts) {
  EXPECT_EQ(Show(Decode("\x1b[1;\x03")), Show({{0x2E, 0x03}}));
  EXPECT_EQ(Show(Decode("\x1b[1;5\x1b[A")), Show({{0x48, 0xE0}}));
  EXPECT_EQ(Show(Decode("\x1b[1;5\xf8")), Show({{0x2D, 0x00}}));
}

TEST(KeyDecoder, OverlongSequenceIsSkippedToItsEnd) {
  std::string s = "\x1b[";
  s += std::string(200, '1');
  s += "~b";
  EXPECT_EQ(Show(Decode(s)), Show({{0x30, 'b'}}));
}

TEST(KeyDecoder, KeysThatThePollReportsMatchThePcsServices) {
  // What the program's key poll makes of the decoded keys: Alt+Enter is no key.
  EXPECT_EQ(nl::KeyString(Decode("\x1b\r")[0]), "");
  EXPECT_EQ(nl::KeyString(Decode("\x1b[A")[0]), std::string("\0\x48", 2));
  EXPECT_EQ(nl::KeyString(Decode("\x1b[24;3~")[0]), std::string("\0\x8C", 2));
  EXPECT_EQ(nl::KeyString(Decode("\x1b[1;5D")[0]), std::string("\0\x73", 2));
  EXPECT_EQ(nl::KeyString(Decode("\x03")[0]), "\x03");
  EXPECT_EQ(nl::KeyString(Decode("\x1b")[0]), "\x1b");
}

// Random bytes: nothing crashes, and pieces never change what comes out.
TEST(KeyDecoder, RandomBytes) {
  std::mt19937 rng(12345);
  const std::string alphabet = "\x1b[O;~^$@0123456789ABCDPQRSZuHF\x7f\x03\xc3\xa9\xe2\x80\xff a";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int len = static_cast<int>(rng() % 40);
    for (int i = 0; i < len; ++i) {
      bytes +=
          (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    const std::vector<KeyWord> whole = Decode(bytes);
    WordDecoder d;
    std::vector<KeyWord> pieces;
    for (size_t i = 0; i < bytes.size();) {
      const size_t n = 1 + rng() % 5;
      d.Feed(std::string_view(bytes).substr(i, n), pieces);
      i += n;
    }
    d.Expire(pieces);
    EXPECT_EQ(Show(pieces), Show(whole)) << testing::PrintToString(bytes);
    EXPECT_FALSE(d.pending());
  }
}

// Garbage that is only unknown sequences around known keys gives exactly the known keys: nothing
// undecoded becomes a key.
TEST(KeyDecoder, GarbageAroundKeysGivesOnlyTheKeys) {
  std::mt19937 rng(777);
  const char* garbage[] = {"\x1b[?1;2c", "\x1b[<0;1;1M", "\x1b[99~", "\x1b[1 q", "\x1bOz", "\x1b[I",
                           "\x1b[12;40R", "\x1b[57399u",
                           // Cut to seven digits, 1114112: past the last character.
                           "\x1b[11141120u", "\x1b[99999999999999999999;5u"};
  for (int round = 0; round < 500; ++round) {
    std::string bytes;
    std::vector<KeyWord> want;
    for (int i = 0; i < 8; ++i) {
      bytes += garbage[rng() % std::size(garbage)];
      const Known& k = kKnown[rng() % std::size(kKnown)];
      const std::string_view b = k.bytes;
      if (b == "\x1b" || b.empty()) continue;
      bytes += b;
      want.push_back(k.key);
    }
    EXPECT_EQ(Show(Decode(bytes)), Show(want)) << testing::PrintToString(bytes);
  }
}

// The one reader of CSI parameters, with the key decoder's and the answers' settings.
TEST(CsiParameters, FieldsLeftOutCutAndSubParameters) {
  struct Case {
    const char* params;
    int omitted, limit;
    std::vector<int> want;
  } const cases[] = {
      {"", -1, 1'000'000, {-1}},
      {"", 0, 100'000, {0}},
      {"4;;80", 0, 100'000, {4, 0, 80}},
      {";5", -1, 1'000'000, {-1, 5}},
      {"1;2;", -1, 1'000'000, {1, 2, -1}},
      {"0", -1, 1'000'000, {0}},  // a zero given is no number left out
      {"1;5:3", -1, 1'000'000, {1, 5}},
      {"97:65:66;2", -1, 1'000'000, {97, 2}},
      {":3;4", -1, 1'000'000, {-1, 4}},
      {"?2026;2", 0, 100'000, {2026, 2}},  // bytes other than digits are passed over
      {"123456789", -1, 1'000'000, {1234567}},
      {"123456789", 0, 100'000, {123456}},
      {"0000000000012", -1, 1'000'000, {12}},
      {"99999999999999999999;1", -1, 1'000'000, {9999999, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nl::display::CsiParameters(c.params, c.omitted, c.limit), c.want)
        << '"' << c.params << '"';
}

}  // namespace
