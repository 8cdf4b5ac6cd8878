#pragma once

#include <string>
#include <string_view>

namespace nl::display {

// Text that came from outside (an option, a path, a variable of the environment, a reason the
// system gave) as it may be echoed to a terminal: every control character, C0 and C1, raw or in
// UTF-8, and every byte that is not part of a UTF-8 character becomes '?', so that no name can
// move the cursor, set a window title or start an escape sequence. Printable UTF-8 stays as is.
std::string Printable(std::string_view text);

}  // namespace nl::display
