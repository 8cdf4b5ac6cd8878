// The PC keyboard's one table: the characters its keys type, the order in which the keyboard
// interrupt looks at the modifiers, the locks, and the interrupt storing into the buffer.
#include "pc/keyboard_layout.h"

#include <gtest/gtest.h>

namespace {

using nl::pc::BiosKeyWord;
using nl::pc::Key;
using nl::pc::KeyStroke;
using nl::pc::Modifiers;

Key KeyAt(int i) { return static_cast<Key>(i); }

// Both range tests rely on the order of the Key enumerators: a key inserted inside a range would
// count as one of its members.
bool IsLetter(Key k) { return k >= Key::kA && k <= Key::kZ; }
bool IsKeypadDigitOrPoint(Key k) { return k >= Key::kKeypad0 && k <= Key::kKeypadPeriod; }

TEST(KeyboardLayout, EveryPrintableCharacterHasTheKeyThatTypesIt) {
  for (char32_t ch = 0x20; ch <= 0x7E; ++ch) {
    SCOPED_TRACE(static_cast<char>(ch));
    const std::optional<KeyStroke> stroke = nl::pc::KeyTyping(ch);
    ASSERT_TRUE(stroke);
    EXPECT_LT(stroke->key, Key::kF1) << "a key of the main block";
    const std::optional<nl::pc::KeyWord> word = BiosKeyWord(*stroke);
    ASSERT_TRUE(word);
    // The key must give back the character it was looked up by; the scan code must not be 0, which
    // is what an Alt+keypad character code carries.
    EXPECT_EQ(word->ch, ch);
    EXPECT_NE(word->scan, 0);
  }
  // Esc and DEL are control codes just outside the printable range, and é is beyond ASCII, so the
  // lookup yields no key.
  EXPECT_FALSE(nl::pc::KeyTyping(0x1B));
  EXPECT_FALSE(nl::pc::KeyTyping(0x7F));
  EXPECT_FALSE(nl::pc::KeyTyping(U'é'));
  // The digits and the signs on them come from the main block, not the keypad.
  EXPECT_EQ(nl::pc::KeyTyping('5')->key, Key::k5);
  EXPECT_EQ(nl::pc::KeyTyping('+')->key, Key::kEquals);
  EXPECT_TRUE(nl::pc::KeyTyping('+')->mods.shift);
}

TEST(KeyboardLayout, AltComesFirstThenCtrlThenShift) {
  for (int i = 0; i < nl::pc::kKeyCount; ++i) {
    const Key k = KeyAt(i);
    SCOPED_TRACE(i);
    for (bool lock : {false, true}) {
      const Modifiers locks{.caps_lock = lock, .num_lock = lock};
      // Starts from the locks of this round, so each combination is compared with both locks off
      // and then with both on.
      auto with = [&](bool shift, bool ctrl, bool alt) {
        Modifiers m = locks;
        m.shift = shift;
        m.ctrl = ctrl;
        m.alt = alt;
        return BiosKeyWord({k, m});
      };
      // The results are optional, so a key that stores nothing with Alt alone must also store
      // nothing when Ctrl or Shift is added.
      EXPECT_EQ(with(true, true, true), with(false, false, true));
      EXPECT_EQ(with(false, true, true), with(false, false, true));
      EXPECT_EQ(with(true, false, true), with(false, false, true));
      EXPECT_EQ(with(true, true, false), with(false, true, false));
    }
  }
}

TEST(KeyboardLayout, CapsLockTurnsShiftForLettersAndNumLockForTheKeypad) {
  for (int i = 0; i < nl::pc::kKeyCount; ++i) {
    const Key k = KeyAt(i);
    SCOPED_TRACE(i);
    for (bool shift : {false, true}) {
      const auto word = [&](bool caps, bool num, bool shifted) {
        return BiosKeyWord({k, {.shift = shifted, .caps_lock = caps, .num_lock = num}});
      };
      // A lock is expected to act as an inverted Shift on its own keys and to do nothing
      // elsewhere: Q with Caps Lock and Shift must equal plain Q.
      EXPECT_EQ(word(true, false, shift), word(false, false, IsLetter(k) ? !shift : shift));
      EXPECT_EQ(word(false, true, shift),
                word(false, false, IsKeypadDigitOrPoint(k) ? !shift : shift));
      // Ctrl and Alt do not look at the locks.
      EXPECT_EQ(BiosKeyWord({k, {.ctrl = true, .caps_lock = true, .num_lock = true}}),
                BiosKeyWord({k, {.ctrl = true}}));
      EXPECT_EQ(BiosKeyWord({k, {.alt = true, .caps_lock = true, .num_lock = true}}),
                BiosKeyWord({k, {.alt = true}}));
    }
  }
  // Fixed words pin down what the comparisons above cannot, since those would also hold if both
  // sides were wrong in the same way.
  EXPECT_EQ(BiosKeyWord({Key::kQ, {.caps_lock = true}}), (nl::pc::KeyWord{0x10, 'Q'}));
  EXPECT_EQ(BiosKeyWord({Key::kKeypad7, {.num_lock = true}}), (nl::pc::KeyWord{0x47, '7'}));
  EXPECT_EQ(BiosKeyWord({Key::kKeypad7, {}}), (nl::pc::KeyWord{0x47, 0x00}));
}

TEST(KeyboardLayout, CharacterCodesTypedWithAltOnTheKeypad) {
  EXPECT_FALSE(BiosKeyWord(KeyStroke::AltCode(0)));
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 1; code < 256; ++code)
    EXPECT_EQ(BiosKeyWord(KeyStroke::AltCode(static_cast<uint8_t>(code))),
              (nl::pc::KeyWord{0, static_cast<uint8_t>(code)}));
}

TEST(KeyboardLayout, TheInterruptStoresWordsOnlyAndDropsWhenFull) {
  nl::pc::KeyBuffer buffer;
  EXPECT_FALSE(nl::pc::PressKey(buffer, {Key::k1, {.ctrl = true}}));  // Ctrl+1 stores nothing
  EXPECT_FALSE(nl::pc::PressKey(buffer, {Key::kPrintScreen, {}}));    // PrtSc prints the screen
  EXPECT_TRUE(buffer.Empty());
  // The buffer is empty here, so exactly kCapacity presses must fit.
  for (size_t i = 0; i < nl::pc::KeyBuffer::kCapacity; ++i)
    EXPECT_TRUE(nl::pc::PressKey(buffer, {Key::kSpace, {.alt = true}}));
  EXPECT_FALSE(nl::pc::PressKey(buffer, {Key::kA, {}}));
  // The oldest word is still in front, so the refused A has not overwritten it; Alt+Space keeps
  // its character 0x20.
  EXPECT_EQ(buffer.Pop(), (nl::pc::KeyWord{0x39, 0x20}));
}

}  // namespace
