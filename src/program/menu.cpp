/*
 * Shows the menu in text mode and turns key presses into effect calls. The outer loop redraws the
 * whole screen, since an effect leaves its own mode behind; the inner loop polls until a key it
 * knows arrives. The way out is an exception thrown while the program ends, not a return.
 */
#include "program/menu.h"

#include "program/effects.h"
#include "runtime/call_sites.h"
#include "runtime/lifecycle.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"
#include "runtime/text.h"

namespace nl {

void MainMenu(Machine& m) {
  static constexpr std::string_view kTitle = "Quorbel Nightlights 5.0 - Main Menu";
  static constexpr std::string_view kPrompt = " Which screenaver? [1-4, ESC]";
  static constexpr std::string_view kOptions[] = {
      "   1.  VGA 320*200, 256 colors (Best looking)",
      "   2.  VGA 640*480, 16 colors",
      "   3.  VGA 640*480, 16 colors",
      "   4.  EGA 640*200, 16 colors",
  };
  const std::string esc(1, '\x1b');
  for (;;) {
    // Through mode 12 first: mode 0 then takes its 80 columns, whatever the effect left.
    SetScreenMode(m, 12, site::kMenuGraphicsMode);
    SetScreenMode(m, 0, site::kMenuTextMode);
    ClearScreen(m);
    SetTextColor(m, 15, 9, site::kMenuTitleColour);
    // 23 blanks, the 35 characters of the title and 22 blanks make 80, so the title's background
    // fills the whole row.
    PrintText(m, Spaces(23, site::kMenuSpacesBefore), LineEnd::kNo);
    PrintText(m, kTitle, LineEnd::kNo);
    PrintText(m, Spaces(22, site::kMenuSpacesAfter), LineEnd::kYes);
    SetTextColor(m, 7, 0, site::kMenuTextColour);
    PrintText(m, "", LineEnd::kYes);
    PrintText(m, kPrompt, LineEnd::kYes);
    PrintText(m, "", LineEnd::kYes);
    for (std::string_view option : kOptions) PrintText(m, option, LineEnd::kYes);

    for (;;) {
      m.memory.menu_key = PollKey(m);
      const std::string& key = m.memory.menu_key;
      if (key == "1") {
        GradientDiscs(m);
      } else if (key == "2") {
        ScatterCircles(m);
      } else if (key == "3") {
        RippleRings(m);
      } else if (key == "4") {
        SpotDiscs(m);
      } else if (key == esc) {
        EndProgram(m);
      } else {
        // Goes back to polling without a redraw; only a finished effect reaches the break below.
        continue;
      }
      break;
    }
  }
}

}  // namespace nl
