#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace nl::test {

// A new folder in the system's temporary folder, removed with all it holds when this goes.
class TempFolder {
 public:
  TempFolder() : path_(::testing::TempDir() + "nightlights-XXXXXX") {
    made_ = mkdtemp(path_.data()) != nullptr;
    EXPECT_TRUE(made_) << "no temporary folder: " << std::strerror(errno);
    path_ += "/";
  }
  ~TempFolder() {
    std::error_code ignored;
    if (made_) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path, ending in a slash.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
};

}  // namespace nl::test
