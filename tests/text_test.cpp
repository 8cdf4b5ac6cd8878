// The menu's text-screen operations: colours, blanks, and where PrintText puts text.
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>

#include "menu_fixture.h"
#include "runtime/errors.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"

namespace nl {
namespace {

using test::MenuFixture;

// A text screen as the menu has it after its two mode switches.
class TextScreen : public ::testing::Test {
 protected:
  TextScreen() {
    SetScreenMode(m(), 12);
    SetScreenMode(m(), 0);
  }
  Machine& m() { return f_.m(); }
  std::string Row(int row) { return f_.Row(row); }
  pc::TextCell Cell(int row, int col) { return m().adapter.ReadCell(row - 1, col - 1); }
  void ExpectCursor(int row, int col) {
    EXPECT_EQ(m().memory.text_row, row);
    EXPECT_EQ(m().memory.text_col, col);
  }
  MenuFixture f_;
};

TEST(SetTextColor, GivesTheAttribute) {
  struct Case {
    int16_t f, b;
    uint8_t attr;
  };
  const Case cases[] = {
      {15, 9, 0x1F},  // bright white on blue: background 9 is taken mod 8, nothing blinks
      {7, 0, 0x07},  {0, 0, 0x00},  {15, 7, 0x7F},  {0, 8, 0x00},  {1, 15, 0x71}, {16, 0, 0x80},
      {17, 1, 0x91}, {23, 4, 0xC7}, {31, 15, 0xFF}, {31, 0, 0x8F}, {16, 8, 0x80}, {12, 4, 0x4C},
  };
  for (const Case& c : cases) {
    MenuFixture f;
    SetScreenMode(f.m(), 12);
    SetScreenMode(f.m(), 0);
    SetTextColor(f.m(), c.f, c.b);
    EXPECT_EQ(f.m().memory.text_attr, c.attr) << c.f << "," << c.b;
    EXPECT_EQ(f.m().memory.fill_attr, c.attr) << c.f << "," << c.b;
  }
}

TEST(SetTextColor, OutOfRangeRaisesErrorFiveAndKeepsTheColour) {
  const std::pair<int16_t, int16_t> cases[] = {
      {-1, 0}, {32, 0}, {0, -1}, {0, 16}, {-32768, 0}, {32767, 0}, {0, 32767}, {100, 100},
  };
  for (auto [fg, bg] : cases) {
    MenuFixture f;
    SetTextColor(f.m(), 14, 1);
    try {
      SetTextColor(f.m(), fg, bg);
      ADD_FAILURE() << fg << "," << bg << " was taken";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.number, kErrorIllegalFunctionCall);
    }
    EXPECT_EQ(f.m().memory.text_attr, 0x1E);
    EXPECT_EQ(f.m().memory.fill_attr, 0x1E);
  }
}

TEST(Spaces, GivesThatManyBlanks) {
  for (int16_t n : {0, 1, 22, 23, 80, 81, 1000}) {
    const std::string s = Spaces(n);
    EXPECT_EQ(s, std::string(static_cast<size_t>(n), ' '));
  }
}

TEST(Spaces, BelowZeroRaisesErrorFiveWithItsCallSite) {
  for (int16_t n : {-1, -2, -32768}) {
    try {
      Spaces(n, CallSite{0x1234, 0x0056});
      ADD_FAILURE() << n;
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.number, kErrorIllegalFunctionCall);
      EXPECT_EQ(e.site, (CallSite{0x1234, 0x0056}));  // the site of the call
    }
  }
}

TEST_F(TextScreen, ClearScreenBlanksAllRowsInTheFillColour) {
  for (int row = 0; row < 25; ++row) m().adapter.WriteCell(row, 79, {'#', 0x4F});
  m().memory.text_row = 12;
  m().memory.text_col = 40;
  SetTextColor(m(), 14, 1);
  ClearScreen(m());
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(Cell(row, col), (pc::TextCell{' ', 0x1E}));
  ExpectCursor(1, 1);
  EXPECT_EQ(m().adapter.cursor_row(), 0);
  EXPECT_EQ(m().adapter.cursor_col(), 0);
  EXPECT_EQ(m().adapter.cursor_shape(), 0x2707);
}

TEST_F(TextScreen, WritesAtTheCursorInTheTextColour) {
  SetTextColor(m(), 15, 9);
  PrintText(m(), "ab", LineEnd::kNo);
  SetTextColor(m(), 7, 0);
  PrintText(m(), "cd", LineEnd::kNo);
  EXPECT_EQ(Cell(1, 1), (pc::TextCell{'a', 0x1F}));
  EXPECT_EQ(Cell(1, 2), (pc::TextCell{'b', 0x1F}));
  EXPECT_EQ(Cell(1, 3), (pc::TextCell{'c', 0x07}));
  EXPECT_EQ(Cell(1, 4), (pc::TextCell{'d', 0x07}));
  ExpectCursor(1, 5);
  EXPECT_EQ(m().adapter.cursor_row(), 0);
  EXPECT_EQ(m().adapter.cursor_col(), 4);
  EXPECT_EQ(m().adapter.cursor_shape(), 0x2707);
  PrintText(m(), "e", LineEnd::kYes);
  ExpectCursor(2, 1);
  EXPECT_EQ(m().adapter.cursor_row(), 1);
  EXPECT_EQ(m().adapter.cursor_col(), 0);
  PrintText(m(), "", LineEnd::kYes);
  ExpectCursor(3, 1);
  PrintText(m(), "", LineEnd::kNo);
  ExpectCursor(3, 1);
}

// A text longer than the room left ends the line first, unless the cursor is in column 1.
TEST_F(TextScreen, RoomRule) {
  struct Case {
    int start_col;  // after text of start_col - 1 characters
    int length;
    int row, col;  // where the text begins
  };
  const Case cases[] = {
      {1, 80, 1, 1},   // fills row 1 exactly
      {1, 100, 1, 1},  // from column 1 it runs on into row 2
      {11, 70, 1, 11}, {11, 71, 2, 1}, {80, 1, 1, 80}, {80, 2, 2, 1},
      {2, 79, 1, 2},   {2, 80, 2, 1},  {41, 0, 1, 41},
  };
  for (const Case& c : cases) {
    SetScreenMode(m(), 12);
    SetScreenMode(m(), 0);
    PrintText(m(), std::string(static_cast<size_t>(c.start_col - 1), '-'), LineEnd::kNo);
    ExpectCursor(1, c.start_col);
    PrintText(m(), std::string(static_cast<size_t>(c.length), 'x'), LineEnd::kNo);
    const std::string where = std::to_string(c.start_col) + "+" + std::to_string(c.length);
    if (c.length > 0) {
      EXPECT_EQ(Cell(c.row, c.col).ch, 'x') << where;
      if (c.col > 1) {
        EXPECT_EQ(Cell(c.row, c.col - 1).ch, c.row == 1 ? '-' : ' ') << where;
      }
    }
    // The text ends where its length says, and nothing else moved.
    const int end = (c.row - 1) * 80 + c.col - 1 + c.length;  // cells from the top left
    const int expected_row = end == 0 ? 1 : (end - 1) / 80 + 1;
    const int expected_col = end == 0 ? 1 : (end - 1) % 80 + 2;
    ExpectCursor(expected_row, expected_col);
    if (c.row == 2) {
      EXPECT_EQ(Row(1), std::string(static_cast<size_t>(c.start_col - 1), '-')) << where;
    }
  }
}

// After the 80th column the cursor waits past the end of the row; a line end then leads to the
// next row without an empty row between, and so does a further character.
TEST_F(TextScreen, FullRowWaitsAtColumn81) {
  PrintText(m(), std::string(80, 'a'), LineEnd::kNo);
  ExpectCursor(1, 81);
  PrintText(m(), "", LineEnd::kNo);
  ExpectCursor(1, 81);
  PrintText(m(), "", LineEnd::kYes);
  ExpectCursor(2, 1);

  PrintText(m(), std::string(80, 'b'), LineEnd::kNo);
  PrintText(m(), "c", LineEnd::kNo);
  EXPECT_EQ(Cell(3, 1).ch, 'c');
  ExpectCursor(3, 2);

  // The menu's title bar: 23 + 35 + 22 characters and a line end.
  SetScreenMode(m(), 12);
  SetScreenMode(m(), 0);
  PrintText(m(), Spaces(23), LineEnd::kNo);
  PrintText(m(), std::string(35, 't'), LineEnd::kNo);
  ExpectCursor(1, 59);
  PrintText(m(), Spaces(22), LineEnd::kYes);
  ExpectCursor(2, 1);
  EXPECT_EQ(Row(2), "");
}

// Line ends on row 24 scroll rows 1 to 24 up by one; row 25 never moves.
TEST_F(TextScreen, ScrollsRowsOneTo24AndLeavesRow25) {
  for (int col = 0; col < 80; ++col) m().adapter.WriteCell(24, col, {'=', 0x4E});
  for (int i = 1; i <= 24; ++i) PrintText(m(), "line " + std::to_string(i), LineEnd::kYes);
  // The 24th line end scrolled once: line 1 is gone, row 24 is blank, the cursor stays on it.
  EXPECT_EQ(Row(1), "line 2");
  EXPECT_EQ(Row(23), "line 24");
  EXPECT_EQ(Row(24), "");
  ExpectCursor(24, 1);
  SetTextColor(m(), 7, 1);
  PrintText(m(), "more", LineEnd::kYes);
  EXPECT_EQ(Row(1), "line 3");
  EXPECT_EQ(Row(23), "more");
  ExpectCursor(24, 1);
  // The new row 24 is blank in the fill colour.
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(Cell(24, col), (pc::TextCell{' ', 0x17}));
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(Cell(25, col), (pc::TextCell{'=', 0x4E}));
  EXPECT_EQ(m().adapter.cursor_row(), 23);
  EXPECT_EQ(m().adapter.cursor_col(), 0);
}

// A full row 24 followed by a further character scrolls as a line end does.
TEST_F(TextScreen, WrapOnRow24Scrolls) {
  for (int i = 1; i <= 23; ++i) PrintText(m(), std::to_string(i), LineEnd::kYes);
  ExpectCursor(24, 1);
  PrintText(m(), std::string(80, 'w'), LineEnd::kNo);
  ExpectCursor(24, 81);
  EXPECT_EQ(Row(1), "1");
  PrintText(m(), std::string(20, 'v'), LineEnd::kNo);
  EXPECT_EQ(Row(1), "2");
  EXPECT_EQ(Row(23), std::string(80, 'w'));
  EXPECT_EQ(Row(24), std::string(20, 'v'));
  ExpectCursor(24, 21);
  EXPECT_EQ(Row(25), "");
}

// From row 25 a line end scrolls rows 1 to 24 too and leads to row 24; row 25 keeps its text.
TEST_F(TextScreen, LineEndFromRow25GoesToRow24) {
  PrintText(m(), "top", LineEnd::kNo);
  m().memory.text_row = 25;
  m().memory.text_col = 1;
  PrintText(m(), "bottom", LineEnd::kYes);
  EXPECT_EQ(Row(25), "bottom");
  EXPECT_EQ(Row(1), "");  // "top" scrolled away
  ExpectCursor(24, 1);
}

// Redirected output gets the characters and CR LF; the screen keeps its cells and cursor.
TEST(PrintText, RedirectedOutputGetsTheBytes) {
  MenuFixture f(true, false);
  Machine& m = f.m();
  SetScreenMode(m, 12);
  SetScreenMode(m, 0);
  m.memory.startup.output_console = false;
  SetTextColor(m, 15, 9);
  PrintText(m, "abc", LineEnd::kNo);
  PrintText(m, std::string(80, 'd'), LineEnd::kYes);
  PrintText(m, "", LineEnd::kYes);
  PrintText(m, std::string("\xB0\xFF", 2), LineEnd::kNo);
  EXPECT_EQ(f.handles().output(), "abc" + std::string(80, 'd') + "\r\n\r\n\xB0\xFF");
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col)
      ASSERT_EQ(m.adapter.ReadCell(row, col), (pc::TextCell{' ', 0x07}));
  EXPECT_EQ(m.adapter.cursor_row(), 0);
  EXPECT_EQ(m.adapter.cursor_col(), 0);
}

}  // namespace
}  // namespace nl
