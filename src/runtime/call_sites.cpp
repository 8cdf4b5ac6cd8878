/*
 * Gives each fixed call address a readable name, so that an address from an error report can be
 * traced to its call. CallSites() returns a view of a constant table, which stays valid for the
 * whole run.
 */
#include "runtime/call_sites.h"

namespace nl {
namespace {

// The names are plain text that the compiler does not compare with the calls: new arguments in a
// call, or a new site in the header, need a change here too.
constexpr NamedCallSite kCallSites[] = {
    {"MainMenu SetScreenMode(12)", site::kMenuGraphicsMode},
    {"MainMenu SetScreenMode(0)", site::kMenuTextMode},
    {"MainMenu SetTextColor(15, 9)", site::kMenuTitleColour},
    {"MainMenu Spaces(23)", site::kMenuSpacesBefore},
    {"MainMenu Spaces(22)", site::kMenuSpacesAfter},
    {"MainMenu SetTextColor(7, 0)", site::kMenuTextColour},
    {"GradientDiscs SetScreenMode(13)", site::kGradientMode},
    {"GradientDiscs DrawCircle(x, y)", site::kGradientRing},
    {"GradientDiscs DrawCircle(x, y + 1)", site::kGradientRingBelow},
    {"ScatterCircles SetScreenMode(12)", site::kScatterMode},
    {"ScatterCircles DrawCircle", site::kScatterCircle},
    {"RippleRings SetScreenMode(12)", site::kRippleMode},
    {"RippleRings DrawCircle", site::kRippleRing},
    {"SpotDiscs SetScreenMode(8)", site::kSpotMode},
    {"SpotDiscs DrawCircle", site::kSpotCircle},
    {"PacingTone Sound(30000, 0.1)", site::kPacingToneSound},
    {"RunEffect SetScreenMode(12)", site::kEffectGraphicsMode},
    {"RunEffect SetScreenMode(0)", site::kEffectTextMode},
};

}  // namespace

std::span<const NamedCallSite> CallSites() { return kCallSites; }

}  // namespace nl
