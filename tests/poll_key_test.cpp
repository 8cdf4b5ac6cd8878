// What the key poll makes of BIOS key words and of redirected input bytes.
#include "runtime/poll_key.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "menu_fixture.h"
#include "program/program.h"
#include "runtime/errors.h"
#include "runtime/lifecycle.h"
#include "runtime/screen.h"
#include "runtime/stats.h"

namespace nl {
namespace {

using test::MenuFixture;

// The keys without a character code that are reported as character 0 and the scan code.
std::map<uint8_t, std::string> TwoCharacterKeys() {
  std::map<uint8_t, std::string> keys;
  auto add = [&](uint8_t scan, const std::string& name) { keys[scan] = name; };
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i + 1);
    add(static_cast<uint8_t>(0x3B + i), "F" + n);
    add(static_cast<uint8_t>(0x54 + i), "Shift+F" + n);
    add(static_cast<uint8_t>(0x5E + i), "Ctrl+F" + n);
    add(static_cast<uint8_t>(0x68 + i), "Alt+F" + n);
  }
  add(0x85, "F11"), add(0x86, "F12"), add(0x87, "Shift+F11"), add(0x88, "Shift+F12");
  add(0x89, "Ctrl+F11"), add(0x8A, "Ctrl+F12"), add(0x8B, "Alt+F11"), add(0x8C, "Alt+F12");
  add(0x48, "Up"), add(0x50, "Down"), add(0x4B, "Left"), add(0x4D, "Right");
  add(0x47, "Home"), add(0x4F, "End"), add(0x49, "PgUp"), add(0x51, "PgDn");
  add(0x52, "Ins"), add(0x53, "Del");
  add(0x73, "Ctrl+Left"), add(0x74, "Ctrl+Right"), add(0x77, "Ctrl+Home"), add(0x75, "Ctrl+End");
  add(0x84, "Ctrl+PgUp"), add(0x76, "Ctrl+PgDn"), add(0x72, "Ctrl+PrtSc");
  add(0x0F, "Shift+Tab"), add(0x03, "Ctrl+2");
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const uint8_t firsts[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i)
      add(static_cast<uint8_t>(firsts[r] + i), std::string("Alt+") + rows[r][i]);
  for (int i = 0; i < 10; ++i)
    add(static_cast<uint8_t>(0x78 + i), "Alt+" + std::to_string((i + 1) % 10));
  add(0x82, "Alt+-"), add(0x83, "Alt+=");
  return keys;
}

TEST(PollKey, NoKeyGivesTheEmptyString) {
  MenuFixture f;
  EXPECT_EQ(PollKey(f.m()), "");
}

TEST(PollKey, TwoCharacterKeys) {
  const auto keys = TwoCharacterKeys();
  EXPECT_EQ(keys.size(), 40u + 8 + 4 + 4 + 2 + 7 + 2 + 26 + 12);
  for (const auto& [scan, name] : keys) {
    MenuFixture f;
    f.Type(0, scan);
    EXPECT_EQ(PollKey(f.m()), std::string({'\0', static_cast<char>(scan)})) << name;
    EXPECT_TRUE(f.m().keyboard.Empty()) << name;
  }
}

// Every other key word with character code 0 is taken from the buffer and yields "".
TEST(PollKey, OtherKeysWithoutACharacterAreDropped) {
  const auto keys = TwoCharacterKeys();
  const std::pair<uint8_t, const char*> named[] = {
      {0x1C, "Alt+Enter"},     {0x00, "Ctrl+Break"}, {0x01, "Alt+Esc"},
      {0x0E, "Alt+Backspace"}, {0xA5, "Alt+Tab"},    {0x94, "Ctrl+Tab"},
      {0x1A, "Alt+["},         {0x27, "Alt+;"},      {0x29, "Alt+`"},
      {0x35, "Alt+/"},         {0x4C, "keypad 5"},   {0x4A, "Alt+keypad -"},
      {0x8D, "Ctrl+Up"},       {0x91, "Ctrl+Down"},  {0x92, "Ctrl+Ins"},
      {0x93, "Ctrl+Del"},      {0x97, "Alt+Home"},   {0x98, "Alt+Up"},
      {0x9B, "Alt+Left"},      {0xA3, "Alt+Del"},    {0xA6, "Alt+keypad Enter"},
  };
  for (auto [scan, name] : named) EXPECT_EQ(keys.count(scan), 0u) << name;
  for (int scan = 0; scan < 256; ++scan) {
    if (keys.count(static_cast<uint8_t>(scan))) continue;
    MenuFixture f;
    f.Type(0, static_cast<uint8_t>(scan));
    f.Type('k', 0x25);
    EXPECT_EQ(PollKey(f.m()), "") << std::hex << scan;
    EXPECT_EQ(PollKey(f.m()), "k") << "the key after " << std::hex << scan;
    EXPECT_EQ(PollKey(f.m()), "");
  }
}

TEST(PollKey, KeysWithACharacterCodeGiveThatCharacter) {
  const struct {
    pc::KeyWord key;
    std::string expected;
  } cases[] = {
      {{0x1E, 'a'}, "a"},     {{0x1E, 'A'}, "A"},     {{0x01, 0x1B}, "\x1b"},
      {{0x1C, '\r'}, "\r"},   {{0x1C, '\n'}, "\n"},   {{0x0E, 0x08}, "\b"},
      {{0x0F, '\t'}, "\t"},   {{0x39, ' '}, " "},     {{0x02, '1'}, "1"},
      {{0x4F, '1'}, "1"},     {{0x4C, '5'}, "5"},     {{0x1E, 0x01}, "\x01"},
      {{0x00, 0xFF}, "\xFF"}, {{0x00, 0xE0}, "\xE0"}, {{0x00, 0x80}, "\x80"},
      {{0xE0, '/'}, "/"},     {{0xE0, '\r'}, "\r"},   {{0x35, '/'}, "/"},
      {{0x03, '2'}, "2"},     {{0x2E, 0x03}, "\x03"},  // Ctrl+C is a key like any other
  };
  for (const auto& c : cases) {
    MenuFixture f;
    f.Type(c.key.ch, c.key.scan);
    EXPECT_EQ(PollKey(f.m()), c.expected) << std::hex << int{c.key.scan} << " " << int{c.key.ch};
  }
}

// The grey keys of the enhanced keyboard come with 0E0h: they count as the keys they stand for.
TEST(PollKey, GreyKeysAreTheKeysTheyStandFor) {
  const auto keys = TwoCharacterKeys();
  for (int scan = 1; scan < 256; ++scan) {
    MenuFixture f;
    f.Type(0xE0, static_cast<uint8_t>(scan));
    const std::string expected =
        keys.count(static_cast<uint8_t>(scan)) ? std::string({'\0', static_cast<char>(scan)}) : "";
    EXPECT_EQ(PollKey(f.m()), expected) << std::hex << scan;
    EXPECT_TRUE(f.m().keyboard.Empty());
  }
}

TEST(PollKey, KeysComeInTheOrderTyped) {
  MenuFixture f;
  f.Type('1');
  f.Type(0, 0x48);
  f.Type(0, 0x1C);  // Alt+Enter, dropped
  f.Type(27);
  EXPECT_EQ(PollKey(f.m()), "1");
  EXPECT_EQ(PollKey(f.m()), std::string("\0H", 2));
  EXPECT_EQ(PollKey(f.m()), "");
  EXPECT_EQ(PollKey(f.m()), "\x1b");
  EXPECT_EQ(PollKey(f.m()), "");
}

// Redirected standard input: every byte is one key, 0 and 255 included; the keyboard is not read.
TEST(PollKey, RedirectedInputBytesAreKeys) {
  MenuFixture f(false, true);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  f.handles().Feed(all);
  f.Type('k');
  for (int b = 0; b < 256; ++b) EXPECT_EQ(PollKey(f.m()), std::string(1, static_cast<char>(b)));
  // Nothing has arrived yet: no key, and the program goes on.
  EXPECT_EQ(PollKey(f.m()), "");
  EXPECT_FALSE(f.m().keyboard.Empty());
  f.handles().Feed(std::string("\0", 1));
  EXPECT_EQ(PollKey(f.m()), std::string("\0", 1));
}

// At the end of redirected input the program ends, through the end actions.
TEST(PollKey, EndOfRedirectedInputEndsTheProgram) {
  MenuFixture f(false, true);
  StartProgram(f.m());
  EXPECT_FALSE(f.handles().break_checking());
  SetScreenMode(f.m(), 12);
  f.handles().Feed("z");
  f.handles().End();
  EXPECT_EQ(PollKey(f.m()), "z");
  EXPECT_THROW(PollKey(f.m()), ProgramExit);
  EXPECT_TRUE(f.handles().break_checking());
  EXPECT_EQ(f.m().adapter.mode().bios_mode, pc::kBiosText80x25);
  EXPECT_EQ(f.m().adapter.cursor_shape(), pc::kDefaultCursorShape);
}

// Inside an effect the end of input ends the program from the effect's mode.
TEST(PollKey, EndOfInputInsideAnEffect) {
  MenuFixture f(false, false);
  f.handles().Feed("2");
  f.handles().End();
  EXPECT_EQ(RunProgram(f.m()), 0);
  ASSERT_EQ(nl::Stats(f.m()).runs.size(), 1u);
  EXPECT_EQ(nl::Stats(f.m()).runs[0].passes, 1);
  ASSERT_TRUE(f.m().final_screen);
  EXPECT_EQ(f.m().final_screen->mode.bios_mode, pc::kBios640x480x16);
  EXPECT_EQ(f.m().adapter.mode().bios_mode, pc::kBiosText80x25);
  EXPECT_FALSE(f.m().timer.player_running());
  EXPECT_FALSE(f.m().timer.speaker_on());
  EXPECT_TRUE(f.handles().break_checking());
  EXPECT_EQ(f.handles().output().size(), 257u);  // the menu once, nothing after it
}

}  // namespace
}  // namespace nl
