// The start, the end actions and the error report.
#include "program/program.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "menu_fixture.h"
#include "program/effects.h"
#include "runtime/call_sites.h"
#include "runtime/errors.h"
#include "runtime/lifecycle.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"
#include "runtime/stats.h"
#include "runtime/text.h"

namespace nl {
namespace {

using test::kMs;
using test::MenuFixture;

// The location written after " at address ".
const std::regex kReport(
    "\r\nIllegal function call in module NOCTURA  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

TEST(Start, FillsTheStartUpRecordAndSwitchesBreakCheckingOff) {
  struct Case {
    bool in, out, break_checking;
    uint8_t bios_mode;
    uint16_t shape;
  };
  const Case cases[] = {
      {true, true, true, pc::kBiosText80x25, 0x0607},
      {false, true, true, pc::kBiosText40x25, 0x0E0F},
      {true, false, false, pc::kBiosText80x25, 0x2000},
      {false, false, true, pc::kBios640x480x16, 0x0607},
  };
  for (const Case& c : cases) {
    MenuFixture f(c.in, c.out);
    f.m().adapter.SetMode(c.bios_mode);
    f.m().adapter.SetCursorShape(c.shape);
    f.handles().SetBreakChecking(c.break_checking);
    f.m().adapter.WriteCell(0, 0, {'$', 0x07});
    StartProgram(f.m());
    const pc::StartupRecord& r = f.m().memory.startup;
    const pc::ModeInfo* mode = pc::FindMode(c.bios_mode);
    EXPECT_EQ(r.bios_mode, c.bios_mode);
    EXPECT_EQ(r.graphics, mode->graphics);
    EXPECT_EQ(r.columns, mode->columns);
    EXPECT_EQ(r.rows, mode->rows);
    EXPECT_EQ(r.cursor_shape, c.shape);
    EXPECT_EQ(r.break_checking, c.break_checking);
    EXPECT_EQ(r.input_console, c.in);
    EXPECT_EQ(r.output_console, c.out);
    EXPECT_FALSE(f.handles().break_checking());
    EXPECT_TRUE(f.m().memory.tones.reserved);
    // The display is taken over as found.
    EXPECT_EQ(f.m().adapter.mode().bios_mode, c.bios_mode);
    EXPECT_EQ(f.m().adapter.cursor_shape(), c.shape);
    if (!mode->graphics) {
      EXPECT_EQ(f.m().adapter.ReadCell(0, 0).ch, '$');
    }
  }
}

TEST(Start, BreakCheckingIsOffWhileTheProgramRunsAndPutBackAtTheEnd) {
  for (bool at_start : {true, false}) {
    MenuFixture f;
    f.handles().SetBreakChecking(at_start);
    bool during = true;
    f.At(2 * kMs, [&] {
      during = f.handles().break_checking();
      f.Type(27);
    });
    EXPECT_EQ(RunProgram(f.m()), 0);
    EXPECT_FALSE(during);
    EXPECT_EQ(f.handles().break_checking(), at_start);
  }
}

// The start-up mode is set again only when its kind, columns or rows differ.
TEST(End, SetsTheStartUpModeAgainOnlyWhenItDiffers) {
  // Esc in the menu ends from 80x25 text; the start-up mode is set again unless it is that one.
  const uint8_t cases[] = {pc::kBiosText80x25, pc::kBiosText40x25, pc::kBios640x200x16,
                           pc::kBios640x480x16, pc::kBios320x200x256};
  for (uint8_t start : cases) {
    MenuFixture f;
    f.m().adapter.SetMode(start);
    const uint64_t sets_before = f.m().adapter.TakeSnapshot().mode_sets;
    f.Type(27);
    EXPECT_EQ(RunProgram(f.m()), 0);
    const pc::Snapshot s = f.m().adapter.TakeSnapshot();
    const bool differs = start != pc::kBiosText80x25;
    // The menu's switches: to 12 (none when the display is in 12 already) and to 0.
    const uint64_t menu_sets = start == pc::kBios640x480x16 ? 1 : 2;
    EXPECT_EQ(s.mode_sets - sets_before, menu_sets + (differs ? 1 : 0)) << std::hex << int{start};
    EXPECT_EQ(s.mode.bios_mode, start);
    EXPECT_EQ(s.cursor_shape, pc::kDefaultCursorShape);
    if (!differs) {
      // The menu stays on the screen.
      EXPECT_EQ(f.Row(1).substr(23), "Quorbel Nightlights 5.0 - Main Menu");
      EXPECT_EQ(s.cursor_row, 8);
    } else if (s.mode.graphics) {
      for (uint8_t p : s.pixels) ASSERT_EQ(p, 0);
    } else {
      for (const pc::TextCell& cell : s.cells) ASSERT_EQ(cell, (pc::TextCell{' ', 0x07}));
      EXPECT_EQ(s.cursor_row, 0);
      EXPECT_EQ(s.cursor_col, 0);
    }
  }
}

// The cursor is shown at the end with the start-up shape; a hidden one (start line above end
// line) comes back as scan lines 7 to 7.
TEST(End, CursorShapeRule) {
  const std::pair<uint16_t, uint16_t> cases[] = {
      {0x0607, 0x0607}, {0x0E0F, 0x0E0F}, {0x0D0E, 0x0D0E}, {0x0707, 0x0707}, {0x0007, 0x0007},
      {0x2707, 0x0707}, {0x2000, 0x0707}, {0x0700, 0x0707}, {0x2607, 0x0707}, {0x0F0E, 0x0707},
  };
  for (auto [start, end] : cases) {
    MenuFixture f;
    f.m().adapter.SetCursorShape(start);
    f.Type(27);
    EXPECT_EQ(RunProgram(f.m()), 0);
    EXPECT_EQ(f.m().adapter.cursor_shape(), end) << std::hex << start;
    EXPECT_TRUE(f.m().adapter.TakeSnapshot().CursorVisible()) << std::hex << start;
  }
}

TEST(End, StopsTheTonePlayerAndReleasesTheQueue) {
  MenuFixture f;
  f.Type('2');
  f.TypeAt(100 * kMs, 'x');
  bool running_after_effect = false;
  // Right after the effect's return its last tones still play; Esc comes then.
  f.At(100 * kMs + 1, [&] {
    running_after_effect = f.m().timer.player_running();
    f.Type(27);
  });
  EXPECT_EQ(RunProgram(f.m()), 0);
  EXPECT_TRUE(running_after_effect);
  EXPECT_FALSE(f.m().timer.player_running());
  EXPECT_FALSE(f.m().timer.speaker_on());
  EXPECT_FALSE(f.m().memory.tones.reserved);
}

TEST(End, ARequestToStopEndsThroughTheEndActions) {
  MenuFixture f;
  f.At(3 * kMs, [&] { f.m().RequestStop(); });
  EXPECT_EQ(RunProgram(f.m()), 0);
  EXPECT_TRUE(f.handles().break_checking());
  EXPECT_EQ(f.m().adapter.cursor_shape(), pc::kDefaultCursorShape);
  EXPECT_EQ(f.Row(3), " Which screenaver? [1-4, ESC]");
}

struct HandlesCase {
  bool in, out;
  const char* name;
};

class ErrorReport : public ::testing::TestWithParam<HandlesCase> {};

// On an EGA the menu's first mode switch fails: the report, a key wait only when both handles are
// the console, and the display as it was found.
TEST_P(ErrorReport, FromTheMenusFirstStep) {
  const HandlesCase c = GetParam();
  MenuFixture f(c.in, c.out, pc::AdapterKind::kEga);
  f.Type('a');  // typed ahead: not the key the wait takes
  f.TypeAt(1000 * kMs, 'b');
  EXPECT_EQ(RunProgram(f.m()), 0);
  const bool waits = c.in && c.out;
  EXPECT_EQ(f.clock().NowNs() >= 1000 * kMs, waits);
  EXPECT_EQ(f.m().keyboard.Empty(), waits);
  const pc::Snapshot s = f.m().adapter.TakeSnapshot();
  EXPECT_EQ(s.mode_sets, 0u);
  EXPECT_EQ(s.mode.bios_mode, pc::kBiosText80x25);
  EXPECT_EQ(s.cursor_shape, pc::kDefaultCursorShape);
  EXPECT_TRUE(nl::Stats(f.m()).runs.empty());
  EXPECT_EQ(f.m().memory.startup.cursor_shape, pc::kDefaultCursorShape);
  EXPECT_TRUE(f.handles().break_checking());
  if (c.out) {
    EXPECT_EQ(f.handles().output(), "");
    EXPECT_EQ(f.Row(1), "");
    EXPECT_TRUE(std::regex_match("\r\n" + f.Row(2) + "\r\n", kReport)) << f.Row(2);
    EXPECT_EQ(f.Row(3), "");
    EXPECT_EQ(f.Row(4), waits ? "Hit any key to return to system" : "");
    EXPECT_EQ(f.Row(5), "");
    EXPECT_EQ(s.cursor_row, waits ? 4 : 2);
    EXPECT_EQ(s.cursor_col, 0);
  } else {
    EXPECT_TRUE(std::regex_match(f.handles().output(), kReport)) << f.handles().output();
    for (const pc::TextCell& cell : s.cells) ASSERT_EQ(cell, (pc::TextCell{' ', 0x07}));
  }
}

INSTANTIATE_TEST_SUITE_P(Handles, ErrorReport,
                         ::testing::Values(HandlesCase{true, true, "Console"},
                                           HandlesCase{true, false, "OutputRedirected"},
                                           HandlesCase{false, true, "InputRedirected"},
                                           HandlesCase{false, false, "BothRedirected"}),
                         [](const ::testing::TestParamInfo<HandlesCase>& p) {
                           return std::string(p.param.name);
                         });

// Every adapter without mode 12 fails at the same place, before the display changes.
TEST(ErrorReport, EveryAdapterWithoutMode12) {
  std::string first;
  for (pc::AdapterKind kind : {pc::AdapterKind::kEga, pc::AdapterKind::kMcga, pc::AdapterKind::kCga,
                               pc::AdapterKind::kMono}) {
    MenuFixture f(false, false, kind);
    EXPECT_EQ(RunProgram(f.m()), 0);
    EXPECT_TRUE(std::regex_match(f.handles().output(), kReport)) << f.handles().output();
    EXPECT_EQ(f.m().adapter.TakeSnapshot().mode_sets, 0u);
    if (first.empty()) first = f.handles().output();
    EXPECT_EQ(f.handles().output(), first);  // the same call site, the same location
  }
  MenuFixture vga(false, false);
  vga.handles().End();
  EXPECT_EQ(RunProgram(vga.m()), 0);
  EXPECT_EQ(vga.handles().output().size(), 257u);
}

// The report's text for each error number, written through console output.
TEST(ErrorReport, MessageText) {
  const std::pair<int16_t, const char*> cases[] = {{5, "Illegal function call"},
                                                   {7, "Out of memory"}};
  for (auto [number, message] : cases) {
    MenuFixture f(false, false);
    StartProgram(f.m());
    EXPECT_THROW(ReportFatalError(f.m(), ServiceError{number, {0x1A2B, 0x00CD}}), ProgramExit);
    EXPECT_EQ(f.handles().output(),
              std::string("\r\n") + message + " in module NOCTURA  at address 1A2B:00CD\r\n");
  }
}

// An error in a graphics mode: the report is drawn there with the font, the key wait follows,
// and the end actions set the start-up text mode again.
TEST(ErrorReport, FromAGraphicsMode) {
  MenuFixture f;
  StartProgram(f.m());
  SetScreenMode(f.m(), 12);
  pc::Snapshot waiting;
  f.At(500 * kMs, [&] {
    waiting = f.m().adapter.TakeSnapshot();
    f.Type('k');
  });
  try {
    DrawCircle(f.m(), 10, 10, -1, 4);
    FAIL() << "drew a negative radius";
  } catch (const ServiceError& e) {
    EXPECT_THROW(ReportFatalError(f.m(), e), ProgramExit);
  }
  EXPECT_GE(f.clock().NowNs(), 500 * kMs);
  const pc::Snapshot& shown = waiting;
  EXPECT_EQ(shown.mode.bios_mode, pc::kBios640x480x16);
  // Character rows of 16 scan lines: the message on the second, "Hit any key" on the fourth.
  auto lit_rows = [&](int text_row) {
    int lit = 0;
    for (int y = text_row * 16; y < text_row * 16 + 16; ++y)
      for (int x = 0; x < 640; ++x) lit += shown.pixels[static_cast<size_t>(y) * 640 + x] != 0;
    return lit;
  };
  EXPECT_EQ(lit_rows(0), 0);
  EXPECT_GT(lit_rows(1), 0);
  EXPECT_EQ(lit_rows(2), 0);
  EXPECT_GT(lit_rows(3), 0);
  EXPECT_EQ(lit_rows(4), 0);
  const pc::Snapshot after = f.m().adapter.TakeSnapshot();
  EXPECT_EQ(after.mode.bios_mode, pc::kBiosText80x25);
  for (const pc::TextCell& cell : after.cells) ASSERT_EQ(cell, (pc::TextCell{' ', 0x07}));
  EXPECT_EQ(after.cursor_shape, pc::kDefaultCursorShape);
}

// Every call of the program that can fail has its own address; a change of one is a deliberate
// edit of this table.
TEST(CallSites, EveryAddressIsPinned) {
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"MainMenu SetScreenMode(12)", "11C4:0016"},
      {"MainMenu SetScreenMode(0)", "11C4:0021"},
      {"MainMenu SetTextColor(15, 9)", "11C4:0031"},
      {"MainMenu Spaces(23)", "11C4:003C"},
      {"MainMenu Spaces(22)", "11C4:0052"},
      {"MainMenu SetTextColor(7, 0)", "11C4:0062"},
      {"GradientDiscs SetScreenMode(13)", "11C4:0149"},
      {"GradientDiscs DrawCircle(x, y)", "11C4:0212"},
      {"GradientDiscs DrawCircle(x, y + 1)", "11C4:0233"},
      {"ScatterCircles SetScreenMode(12)", "11C4:0289"},
      {"ScatterCircles DrawCircle", "11C4:02F4"},
      {"RippleRings SetScreenMode(12)", "11C4:0329"},
      {"RippleRings DrawCircle", "11C4:03A1"},
      {"SpotDiscs SetScreenMode(8)", "11C4:03E9"},
      {"SpotDiscs DrawCircle", "11C4:044E"},
      {"PacingTone Sound(30000, 0.1)", "11C4:0494"},
      {"RunEffect SetScreenMode(12)", "11C4:04C6"},
      {"RunEffect SetScreenMode(0)", "11C4:04D1"},
  };
  const auto sites = CallSites();
  ASSERT_EQ(sites.size(), std::size(expected));
  for (size_t i = 0; i < sites.size(); ++i) {
    EXPECT_EQ(sites[i].name, expected[i].first);
    EXPECT_EQ(sites[i].site.ToString(), expected[i].second) << sites[i].name;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(sites[i].site, sites[j].site) << sites[i].name;
  }
  EXPECT_EQ((CallSite{0xABCD, 0x0012}).ToString(), "ABCD:0012");
  EXPECT_EQ(CallSite{}.ToString(), "0000:0000");
}

// The address of a failing call, or "no error".
template <typename F>
std::string SiteOf(F&& call) {
  try {
    call();
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.number, kErrorIllegalFunctionCall);
    return e.site.ToString();
  }
  return "no error";
}

// The calls that a display can make fail report their own addresses: the mode switches on an
// adapter without the mode, the circles once the screen is in text mode under the effect.
TEST(CallSites, EachFailingCallReportsItsOwnAddress) {
  for (bool effect_mode : {false, true}) {
    MenuFixture f(false, false, pc::AdapterKind::kEga);
    EXPECT_EQ(effect_mode ? RunEffect(f.m(), 2) : RunProgram(f.m()), 0);
    const std::string out = f.handles().output();
    ASSERT_GE(out.size(), 11u);
    EXPECT_EQ(out.substr(out.size() - 11, 9), effect_mode ? "11C4:04C6" : "11C4:0016");
  }
  struct Case {
    void (*effect)(Machine&);
    pc::AdapterKind lacking;
    const char* mode_site;
    const char* circle_site;
  };
  const Case cases[] = {
      {GradientDiscs, pc::AdapterKind::kEga, "11C4:0149", "11C4:0212"},
      {ScatterCircles, pc::AdapterKind::kEga, "11C4:0289", "11C4:02F4"},
      {RippleRings, pc::AdapterKind::kEga, "11C4:0329", "11C4:03A1"},
      {SpotDiscs, pc::AdapterKind::kCga, "11C4:03E9", "11C4:044E"},
  };
  for (const Case& c : cases) {
    MenuFixture lacking(true, true, c.lacking);
    EXPECT_EQ(SiteOf([&] { c.effect(lacking.m()); }), c.mode_site);
    MenuFixture f;
    // Between two passes something puts the adapter in text mode; the next circle fails.
    f.At(100 * kMs, [&] { f.m().adapter.SetMode(pc::kBiosText80x25); });
    EXPECT_EQ(SiteOf([&] { c.effect(f.m()); }), c.circle_site);
  }
  // Through the error report, as the user reads it.
  MenuFixture f(false, false);
  f.handles().Feed("3");
  f.At(100 * kMs, [&] { f.m().adapter.SetMode(pc::kBiosText80x25); });
  EXPECT_EQ(RunProgram(f.m()), 0);
  EXPECT_TRUE(f.handles().output().ends_with(
      "\r\nIllegal function call in module NOCTURA  at address 11C4:03A1\r\n"))
      << f.handles().output();
}

}  // namespace
}  // namespace nl
