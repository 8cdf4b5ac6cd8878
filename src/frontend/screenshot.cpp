#include "frontend/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nl::frontend {

std::string ScreenshotName(const std::tm& t, int attempt) {
  char name[64];
  std::snprintf(name, sizeof name, "nightlights-%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string result = name;
  if (attempt > 0) result += "-" + std::to_string(attempt);
  return result + ".png";
}

std::string SaveNewScreenshot(const IndexedImage& image, const std::string& folder,
                              const std::tm& t, std::string* error) {
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = prefix + ScreenshotName(t, attempt);
    // Creating the file exclusively claims the name, even against another program saving now.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (error) *error = path + ": " + std::strerror(errno);
      return "";
    }
    close(fd);
    if (!WritePng(image, path, error)) {
      unlink(path.c_str());
      return "";
    }
    return path;
  }
  if (error) *error = "too many screenshots taken in the same second";
  return "";
}

}  // namespace nl::frontend
