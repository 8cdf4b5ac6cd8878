#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"
#include "runtime/errors.h"

namespace nl {

using pc::Machine;

// Text-screen operations of the menu. Rows and columns count from 1; rows 1 to 24 scroll and row 25
// never moves.

// Blanks all 25 rows in the fill colour; the cursor goes to row 1, column 1.
void ClearScreen(Machine& m);

// Text and fill colour become (b mod 8) * 16 + (f mod 16), plus 128 (blink) for f of 16 or more.
// Error 5 for f outside 0 to 31 or b outside 0 to 15.
void SetTextColor(Machine& m, int16_t foreground, int16_t background, const CallSite& where = {});

// n blanks; error 5 for n below 0.
std::string Spaces(int16_t n, const CallSite& where = {});

enum class LineEnd { kNo, kYes };

// Writes the text at the cursor in the text colour, or to standard output when it is redirected.
void PrintText(Machine& m, std::string_view text, LineEnd line_end);

}  // namespace nl
