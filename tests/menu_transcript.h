#pragma once

#include <string>

// The menu's texts as they reach a redirected standard output: eight lines ended by CR LF.
inline const std::string kMenuTranscript =
    std::string(23, ' ') + "Quorbel Nightlights 5.0 - Main Menu" + std::string(22, ' ') +
    "\r\n"
    "\r\n"
    " Which screenaver? [1-4, ESC]\r\n"
    "\r\n"
    "   1.  VGA 320*200, 256 colors (Best looking)\r\n"
    "   2.  VGA 640*480, 16 colors\r\n"
    "   3.  VGA 640*480, 16 colors\r\n"
    "   4.  EGA 640*200, 16 colors\r\n";
