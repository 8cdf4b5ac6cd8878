#pragma once

#include <span>
#include <string_view>

#include "runtime/errors.h"

namespace nl {

// The address that the error report gives for each call of the program that can fail: fixed
// here, in the program's order, so that no edit elsewhere moves one (a test pins them all).
namespace site {

inline constexpr uint16_t kProgramSegment = 0x11C4;

inline constexpr CallSite kMenuGraphicsMode{kProgramSegment, 0x0016};    // MainMenu: mode 12
inline constexpr CallSite kMenuTextMode{kProgramSegment, 0x0021};        // MainMenu: mode 0
inline constexpr CallSite kMenuTitleColour{kProgramSegment, 0x0031};     // MainMenu: 15 on 9
inline constexpr CallSite kMenuSpacesBefore{kProgramSegment, 0x003C};    // MainMenu: 23 blanks
inline constexpr CallSite kMenuSpacesAfter{kProgramSegment, 0x0052};     // MainMenu: 22 blanks
inline constexpr CallSite kMenuTextColour{kProgramSegment, 0x0062};      // MainMenu: 7 on 0
inline constexpr CallSite kGradientMode{kProgramSegment, 0x0149};        // GradientDiscs: mode 13
inline constexpr CallSite kGradientRing{kProgramSegment, 0x0212};        // GradientDiscs: the ring
inline constexpr CallSite kGradientRingBelow{kProgramSegment, 0x0233};   // and its copy below
inline constexpr CallSite kScatterMode{kProgramSegment, 0x0289};         // ScatterCircles: mode 12
inline constexpr CallSite kScatterCircle{kProgramSegment, 0x02F4};       // ScatterCircles: circle
inline constexpr CallSite kRippleMode{kProgramSegment, 0x0329};          // RippleRings: mode 12
inline constexpr CallSite kRippleRing{kProgramSegment, 0x03A1};          // RippleRings: a ring
inline constexpr CallSite kSpotMode{kProgramSegment, 0x03E9};            // SpotDiscs: mode 8
inline constexpr CallSite kSpotCircle{kProgramSegment, 0x044E};          // SpotDiscs: a circle
inline constexpr CallSite kPacingToneSound{kProgramSegment, 0x0494};     // PacingTone: its tone
inline constexpr CallSite kEffectGraphicsMode{kProgramSegment, 0x04C6};  // --effect: mode 12
inline constexpr CallSite kEffectTextMode{kProgramSegment, 0x04D1};      // --effect: mode 0

}  // namespace site

struct NamedCallSite {
  std::string_view name;
  CallSite site;
};

// Every call site above with its name, in the program's order.
std::span<const NamedCallSite> CallSites();

}  // namespace nl
