#include "pc/keyboard_layout.h"

#include <iterator>

namespace nl::pc {
namespace {

// A key word as scan code << 8 | character code; 0 where the interrupt stores nothing.
constexpr uint16_t W(uint8_t scan, uint8_t ch = 0) { return static_cast<uint16_t>(scan << 8 | ch); }
constexpr uint16_t kNone = 0;
// The enhanced keyboard stores its grey keys with character code 0E0h, and the keypad's Enter
// and slash with 0E0h as their scan code, so that programs can tell them from the old keys.
constexpr uint8_t kGrey = 0xE0;

// Which lock turns Shift round for a key.
enum class Lock : uint8_t { kNoLock, kCaps, kNum };

struct Row {
  Key key;
  uint16_t normal, shift, ctrl, alt;
  Lock lock = Lock::kNoLock;
};

// Letters: the character, its capital, its control code, and Alt gives the scan code alone.
constexpr Row Letter(Key key, uint8_t scan, char lower) {
  const auto ch = static_cast<uint8_t>(lower);
  return {key,
          W(scan, ch),
          W(scan, static_cast<uint8_t>(ch - 0x20)),
          W(scan, static_cast<uint8_t>(ch & 0x1F)),
          W(scan),
          Lock::kCaps};
}

// F1 to F10 and F11, F12 run in separate series of scan codes.
constexpr Row Function(Key key, int n) {
  const int i = n - 1;
  if (n <= 10) {
    return {key, W(static_cast<uint8_t>(0x3B + i)), W(static_cast<uint8_t>(0x54 + i)),
            W(static_cast<uint8_t>(0x5E + i)), W(static_cast<uint8_t>(0x68 + i))};
  }
  const int j = n - 11;
  return {key, W(static_cast<uint8_t>(0x85 + j)), W(static_cast<uint8_t>(0x87 + j)),
          W(static_cast<uint8_t>(0x89 + j)), W(static_cast<uint8_t>(0x8B + j))};
}

// The grey cursor block: Shift leaves it as it is; Alt gives its own scan codes.
constexpr Row Grey(Key key, uint8_t scan, uint8_t ctrl, uint8_t alt) {
  return {key, W(scan, kGrey), W(scan, kGrey), W(ctrl, kGrey), W(alt)};
}

// The keypad's digits and point: cursor keys, or with Num Lock (or Shift) the characters. With
// Alt they type a character code digit by digit instead (Key::kAltCode).
constexpr Row Keypad(Key key, uint16_t cursor, uint8_t scan, char ch, uint8_t ctrl) {
  return {key, cursor, W(scan, static_cast<uint8_t>(ch)), W(ctrl), kNone, Lock::kNum};
}

// One row a key, in the order of the enum.
constexpr Row kRows[] = {
    {Key::kEsc, W(0x01, 0x1B), W(0x01, 0x1B), W(0x01, 0x1B), W(0x01)},
    {Key::k0, W(0x0B, '0'), W(0x0B, ')'), kNone, W(0x81)},
    {Key::k1, W(0x02, '1'), W(0x02, '!'), kNone, W(0x78)},
    {Key::k2, W(0x03, '2'), W(0x03, '@'), W(0x03), W(0x79)},  // Ctrl+2 is the PC's NUL key
    {Key::k3, W(0x04, '3'), W(0x04, '#'), kNone, W(0x7A)},
    {Key::k4, W(0x05, '4'), W(0x05, '$'), kNone, W(0x7B)},
    {Key::k5, W(0x06, '5'), W(0x06, '%'), kNone, W(0x7C)},
    {Key::k6, W(0x07, '6'), W(0x07, '^'), W(0x07, 0x1E), W(0x7D)},
    {Key::k7, W(0x08, '7'), W(0x08, '&'), kNone, W(0x7E)},
    {Key::k8, W(0x09, '8'), W(0x09, '*'), kNone, W(0x7F)},
    {Key::k9, W(0x0A, '9'), W(0x0A, '('), kNone, W(0x80)},
    Letter(Key::kA, 0x1E, 'a'),
    Letter(Key::kB, 0x30, 'b'),
    Letter(Key::kC, 0x2E, 'c'),
    Letter(Key::kD, 0x20, 'd'),
    Letter(Key::kE, 0x12, 'e'),
    Letter(Key::kF, 0x21, 'f'),
    Letter(Key::kG, 0x22, 'g'),
    Letter(Key::kH, 0x23, 'h'),
    Letter(Key::kI, 0x17, 'i'),
    Letter(Key::kJ, 0x24, 'j'),
    Letter(Key::kK, 0x25, 'k'),
    Letter(Key::kL, 0x26, 'l'),
    Letter(Key::kM, 0x32, 'm'),
    Letter(Key::kN, 0x31, 'n'),
    Letter(Key::kO, 0x18, 'o'),
    Letter(Key::kP, 0x19, 'p'),
    Letter(Key::kQ, 0x10, 'q'),
    Letter(Key::kR, 0x13, 'r'),
    Letter(Key::kS, 0x1F, 's'),
    Letter(Key::kT, 0x14, 't'),
    Letter(Key::kU, 0x16, 'u'),
    Letter(Key::kV, 0x2F, 'v'),
    Letter(Key::kW, 0x11, 'w'),
    Letter(Key::kX, 0x2D, 'x'),
    Letter(Key::kY, 0x15, 'y'),
    Letter(Key::kZ, 0x2C, 'z'),
    {Key::kMinus, W(0x0C, '-'), W(0x0C, '_'), W(0x0C, 0x1F), W(0x82)},
    {Key::kEquals, W(0x0D, '='), W(0x0D, '+'), kNone, W(0x83)},
    {Key::kBackspace, W(0x0E, 0x08), W(0x0E, 0x08), W(0x0E, 0x7F), W(0x0E)},
    {Key::kTab, W(0x0F, 0x09), W(0x0F), W(0x94), W(0xA5)},
    {Key::kLeftBracket, W(0x1A, '['), W(0x1A, '{'), W(0x1A, 0x1B), W(0x1A)},
    {Key::kRightBracket, W(0x1B, ']'), W(0x1B, '}'), W(0x1B, 0x1D), W(0x1B)},
    {Key::kEnter, W(0x1C, 0x0D), W(0x1C, 0x0D), W(0x1C, 0x0A), W(0x1C)},
    {Key::kSemicolon, W(0x27, ';'), W(0x27, ':'), kNone, W(0x27)},
    {Key::kQuote, W(0x28, '\''), W(0x28, '"'), kNone, W(0x28)},
    {Key::kBackquote, W(0x29, '`'), W(0x29, '~'), kNone, W(0x29)},
    {Key::kBackslash, W(0x2B, '\\'), W(0x2B, '|'), W(0x2B, 0x1C), W(0x2B)},
    {Key::kComma, W(0x33, ','), W(0x33, '<'), kNone, W(0x33)},
    {Key::kPeriod, W(0x34, '.'), W(0x34, '>'), kNone, W(0x34)},
    {Key::kSlash, W(0x35, '/'), W(0x35, '?'), kNone, W(0x35)},
    // The space bar keeps its character with every modifier: Alt+Space is 3920h.
    {Key::kSpace, W(0x39, ' '), W(0x39, ' '), W(0x39, ' '), W(0x39, ' ')},
    Function(Key::kF1, 1),
    Function(Key::kF2, 2),
    Function(Key::kF3, 3),
    Function(Key::kF4, 4),
    Function(Key::kF5, 5),
    Function(Key::kF6, 6),
    Function(Key::kF7, 7),
    Function(Key::kF8, 8),
    Function(Key::kF9, 9),
    Function(Key::kF10, 10),
    Function(Key::kF11, 11),
    Function(Key::kF12, 12),
    // PrtSc prints the screen and stores nothing; Ctrl makes it a key, Alt makes it SysRq.
    {Key::kPrintScreen, kNone, kNone, W(0x72), kNone},
    Grey(Key::kInsert, 0x52, 0x92, 0xA2),
    Grey(Key::kDelete, 0x53, 0x93, 0xA3),
    Grey(Key::kHome, 0x47, 0x77, 0x97),
    Grey(Key::kEnd, 0x4F, 0x75, 0x9F),
    Grey(Key::kPageUp, 0x49, 0x84, 0x99),
    Grey(Key::kPageDown, 0x51, 0x76, 0xA1),
    Grey(Key::kUp, 0x48, 0x8D, 0x98),
    Grey(Key::kDown, 0x50, 0x91, 0xA0),
    Grey(Key::kLeft, 0x4B, 0x73, 0x9B),
    Grey(Key::kRight, 0x4D, 0x74, 0x9D),
    Keypad(Key::kKeypad0, W(0x52), 0x52, '0', 0x92),
    Keypad(Key::kKeypad1, W(0x4F), 0x4F, '1', 0x75),
    Keypad(Key::kKeypad2, W(0x50), 0x50, '2', 0x91),
    Keypad(Key::kKeypad3, W(0x51), 0x51, '3', 0x76),
    Keypad(Key::kKeypad4, W(0x4B), 0x4B, '4', 0x73),
    // The keypad's 5 is no cursor key: the enhanced keyboard stores its scan code alone, which
    // the old services drop.
    Keypad(Key::kKeypad5, W(0x4C), 0x4C, '5', 0x8F),
    Keypad(Key::kKeypad6, W(0x4D), 0x4D, '6', 0x74),
    Keypad(Key::kKeypad7, W(0x47), 0x47, '7', 0x77),
    Keypad(Key::kKeypad8, W(0x48), 0x48, '8', 0x8D),
    Keypad(Key::kKeypad9, W(0x49), 0x49, '9', 0x84),
    Keypad(Key::kKeypadPeriod, W(0x53), 0x53, '.', 0x93),
    {Key::kKeypadSlash, W(kGrey, '/'), W(kGrey, '/'), W(0x95), W(0xA4)},
    {Key::kKeypadStar, W(0x37, '*'), W(0x37, '*'), W(0x96), W(0x37)},
    {Key::kKeypadMinus, W(0x4A, '-'), W(0x4A, '-'), W(0x8E), W(0x4A)},
    {Key::kKeypadPlus, W(0x4E, '+'), W(0x4E, '+'), W(0x90), W(0x4E)},
    {Key::kKeypadEnter, W(kGrey, 0x0D), W(kGrey, 0x0D), W(kGrey, 0x0A), W(0xA6)},
};

static_assert(std::size(kRows) == kKeyCount, "one row for every key");
constexpr bool InEnumOrder() {
  for (int i = 0; i < kKeyCount; ++i)
    if (static_cast<int>(kRows[i].key) != i) return false;
  return true;
}
static_assert(InEnumOrder(), "the rows follow the enum");

constexpr int kLastMainBlockKey = static_cast<int>(Key::kSpace);

}  // namespace

std::optional<KeyWord> BiosKeyWord(const KeyStroke& stroke) {
  if (stroke.key == Key::kAltCode) {
    // Alt with keypad digits that add up to 0 stores nothing.
    if (stroke.code == 0) return std::nullopt;
    return KeyWord{0, stroke.code};
  }
  const auto index = static_cast<size_t>(stroke.key);
  if (index >= std::size(kRows)) return std::nullopt;
  const Row& row = kRows[index];
  const Modifiers& m = stroke.mods;
  bool shift = m.shift;
  if (row.lock == Lock::kCaps && m.caps_lock) shift = !shift;
  if (row.lock == Lock::kNum && m.num_lock) shift = !shift;
  const uint16_t word = m.alt ? row.alt : m.ctrl ? row.ctrl : shift ? row.shift : row.normal;
  if (word == kNone) return std::nullopt;
  return KeyWord{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
}

std::optional<KeyStroke> KeyTyping(char32_t ch) {
  if (ch < 0x20 || ch > 0x7E) return std::nullopt;
  // The main block only: the keypad's characters are on it too.
  for (int i = 0; i <= kLastMainBlockKey; ++i) {
    const Row& row = kRows[i];
    if ((row.normal & 0xFF) == ch) return KeyStroke{row.key, {}};
    if ((row.shift & 0xFF) == ch) return KeyStroke{row.key, {.shift = true}};
  }
  return std::nullopt;
}

bool PressKey(KeyBuffer& buffer, const KeyStroke& stroke) {
  const std::optional<KeyWord> word = BiosKeyWord(stroke);
  return word && buffer.Push(*word);
}

}  // namespace nl::pc
