#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/ending.h"
#include "host/writes.h"

namespace nl::host {
namespace {

// How long a FIFO is given to find a reader.
constexpr auto kFifoReaderWait = std::chrono::seconds(2);

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a path names at the end of its symbolic links, so that the bytes replace that file
// and the link stays a link, as a shell's redirection writes through it: the path itself when it
// is no link, and the link's target when that names nothing yet. Empty for a loop of links.
std::string Target(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (stat(path.c_str(), &st) == 0) {
    // A magic link of /proc (a pipe's descriptor) names no path: it is written through itself.
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
  }
  // A link to nothing yet: followed by hand to the name it ends at, which is then created. As
  // many links as the kernel follows in one path.
  constexpr int kMostLinks = 40;
  std::string at = path;
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char link[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
    if (n <= 0) return at;
    const std::string to(link, static_cast<size_t>(n));
    // A relative target is relative to the link's folder.
    at = to.front() == '/' || at.find('/') == std::string::npos ? to : Folder(at) + "/" + to;
  }
  return "";
}

std::string Reason(const std::string& path, const std::string& why) { return path + ": " + why; }

bool WriteDirect(std::string_view bytes, const std::string& target, const std::string& path,
                 std::string* error) {
  // Non-blocking, so that a FIFO without a reader cannot hold the open forever.
  const auto deadline = std::chrono::steady_clock::now() + kFifoReaderWait;
  int fd = -1;
  for (;;) {
    fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO) break;
    if (Ending() || std::chrono::steady_clock::now() > deadline) {
      if (error) *error = Reason(path, "nobody reads it");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (fd < 0) {
    if (error) *error = Reason(path, std::strerror(errno));
    return false;
  }
  const bool written = WriteUnlessEnding(fd, bytes);
  const int write_errno = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    if (error) *error = Reason(path, written ? std::strerror(errno) : std::strerror(write_errno));
    return false;
  }
  return true;
}

bool WriteReplacing(std::string_view bytes, const std::string& target, const std::string& shown,
                    std::string* error) {
  const std::string& path = target;
  const std::string folder = Folder(path);
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "/." + name + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = Reason(shown, std::strerror(errno));
    return false;
  }
  // The mode a new file would get, or the one of the file replaced.
  struct stat st {};
  mode_t mode = 0;
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  bool ok = WriteUnlessEnding(fd, bytes);
  int failed = ok ? 0 : (errno ? errno : EIO);
  // A full disk may only say so when the data reaches it.
  if (ok && fsync(fd) != 0) {
    ok = false;
    failed = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    failed = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    failed = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    if (error) *error = Reason(shown, std::strerror(failed));
  }
  return ok;
}

}  // namespace

bool CheckSavePath(const std::string& path, std::string* error) {
  const std::string target = Target(path);
  if (target.empty()) {
    if (error) *error = Reason(path, std::strerror(ELOOP));
    return false;
  }
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      if (error) *error = Reason(path, "is a folder");
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      if (access(target.c_str(), W_OK) != 0) {
        if (error) *error = Reason(path, std::strerror(errno));
        return false;
      }
      return true;
    }
  }
  const std::string folder = Folder(target);
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = Reason(path, "no such folder " + folder);
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    if (error) *error = Reason(path, "cannot write in " + folder + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool SaveFile(const std::string& path, std::string_view bytes, std::string* error) {
  const std::string target = Target(path);
  if (target.empty()) {
    if (error) *error = Reason(path, std::strerror(ELOOP));
    return false;
  }
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return WriteDirect(bytes, target, path, error);
  return WriteReplacing(bytes, target, path, error);
}

NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return NewFile::kExists;
    if (error) *error = Reason(path, std::strerror(errno));
    return NewFile::kFailed;
  }
  const bool written = WriteUnlessEnding(fd, bytes);
  int failed = written ? 0 : (errno ? errno : EIO);
  if (close(fd) != 0 && written) failed = errno;
  if (failed == 0) return NewFile::kWritten;
  unlink(path.c_str());
  if (error) *error = Reason(path, std::strerror(failed));
  return NewFile::kFailed;
}

}  // namespace nl::host
