#pragma once

#include <ctime>
#include <string>

#include "frontend/render.h"

namespace nl::frontend {

// The name of a print-screen file taken at local time `t`: nightlights-YYYYMMDD-HHMMSS.png, and
// for `attempt` 1, 2, ... the same with -1, -2, ... before the extension.
std::string ScreenshotName(const std::tm& t, int attempt);

// Saves `image` in `folder` under the first ScreenshotName that names no file yet; never
// overwrites. The path written, or empty with a reason.
std::string SaveNewScreenshot(const IndexedImage& image, const std::string& folder,
                              const std::tm& t, std::string* error);

}  // namespace nl::frontend
