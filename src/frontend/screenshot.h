#pragma once

#include <ctime>
#include <string>

#include "display/render.h"
#include "pc/machine.h"

namespace nl::frontend {

// The name of a print-screen file taken at local time `t`: nightlights-YYYYMMDD-HHMMSS.png, and
// for `attempt` 1, 2, ... the same with -1, -2, ... before the extension.
std::string ScreenshotName(const std::tm& t, int attempt);

// Saves `image` in `folder` under the first ScreenshotName that names no file yet; never
// overwrites. The path written, or empty with a reason.
std::string SaveNewScreenshot(const display::IndexedImage& image, const std::string& folder,
                              const std::tm& t, std::string* error);

// Whether a screenshot can be saved at `path` at the end: its folder exists and may be written
// and it is no folder. False with a reason.
bool CheckScreenshotPath(const std::string& path, std::string* error);

// Saves `image` at `path`, as host::SaveFile() saves bytes: a regular file (or none yet) is
// replaced whole or not at all; anything else (a device, a FIFO, a descriptor of /proc) is
// written to directly and never removed. False with a reason.
bool SaveScreenshotAt(const display::IndexedImage& image, const std::string& path,
                      std::string* error);

// Saves the screen as --screenshot writes it in the current folder, and says where on stderr:
// a window's PrtSc.
void SaveScreenshot(pc::Machine& m);

}  // namespace nl::frontend
