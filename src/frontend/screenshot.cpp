/*
 * Encodes a screen image as PNG and writes it to disk by one of two routes. The print-screen route
 * renders the machine's snapshot, names the file from the local time, tries numbered names until
 * one is free and reports the outcome on stderr. The other route writes to the exact path its
 * caller gives. Both encode the whole image in memory before touching a file, so a failed encoding
 * leaves the disk as it was.
 */
#include "frontend/screenshot.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "display/png.h"
#include "display/printable.h"
#include "host/files.h"

namespace nl::frontend {
namespace {

// Only a view: the vector must outlive it and stay unchanged meanwhile.
std::string_view Bytes(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string ScreenshotName(const std::tm& t, int attempt) {
  char name[64];
  // The tm fields count years from 1900 and months from 0, so tm_year 124 with tm_mon 0 prints as
  // 202401.
  std::snprintf(name, sizeof name, "nightlights-%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string result = name;
  if (attempt > 0) result += "-" + std::to_string(attempt);
  return result + ".png";
}

std::string SaveNewScreenshot(const display::IndexedImage& image, const std::string& folder,
                              const std::tm& t, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!display::EncodePng(image, bytes, error)) return "";
  // An empty folder leaves the path relative to the current one; "shots" becomes "shots/".
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = prefix + ScreenshotName(t, attempt);
    switch (host::WriteNewFile(path, Bytes(bytes), error)) {
      case host::NewFile::kWritten:
        return path;
      case host::NewFile::kExists:
        // Goes on with the for loop, so a taken name leads to the next suffix.
        continue;
      case host::NewFile::kFailed:
        return "";
    }
  }
  if (error) *error = "too many screenshots taken in the same second";
  return "";
}

bool CheckScreenshotPath(const std::string& path, std::string* error) {
  return host::CheckSavePath(path, error);
}

bool SaveScreenshotAt(const display::IndexedImage& image, const std::string& path,
                      std::string* error) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!display::EncodePng(image, bytes, &why)) {
    if (error) *error = path + ": " + why;
    return false;
  }
  return host::SaveFile(path, Bytes(bytes), error);
}

void SaveScreenshot(pc::Machine& m) {
  // The screen as --screenshot writes it: no blink phase, no cursor.
  display::IndexedImage image;
  display::RenderScreen(m.adapter.TakeSnapshot(), image);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string error;
  const std::string path = SaveNewScreenshot(image, "", local, &error);
  if (path.empty()) {
    std::fprintf(stderr, "nightlights: cannot save the screenshot: %s\n",
                 display::Printable(error).c_str());
    return;
  }
  char cwd[4096];
  // When getcwd fails, the message gives the bare file name.
  const std::string where = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
  std::fprintf(stderr, "nightlights: screenshot saved to %s\n", display::Printable(where).c_str());
}

}  // namespace nl::frontend
