#include "app/modules.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace nl::app {
namespace {

// The folder of the running binary, from the kernel rather than argv[0] or the environment;
// empty when it cannot be read.
std::filesystem::path BinaryFolder() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  return std::filesystem::path(std::string(buffer.data(), n)).parent_path();
}

bool IsFile(const std::filesystem::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Code that another user could have written is not run: the module must be the user's or root's,
// and writable by no one else.
bool Trusted(const std::filesystem::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_uid == 0 || st.st_uid == geteuid()) &&
         (st.st_mode & S_IWOTH) == 0;
}

}  // namespace

const frontend::ModuleHeader* LoadFrontendModule(std::string_view name, uint32_t table_size,
                                                 std::string* error) {
  const std::string file = "nightlights-" + std::string(name) + ".so";
  const std::filesystem::path binary = BinaryFolder();
  if (binary.empty() || !binary.is_absolute()) {
    if (error) *error = "cannot find the " + std::string(name) + " frontend: no binary folder";
    return nullptr;
  }
  const std::filesystem::path installed = (binary / NIGHTLIGHTS_MODULE_DIR).lexically_normal();
  std::filesystem::path path;
  for (const std::filesystem::path& folder : {installed, binary}) {
    if (IsFile(folder / file)) {
      path = folder / file;
      break;
    }
  }
  if (path.empty()) {
    if (error)
      *error = "the " + std::string(name) + " frontend is not installed (no " + file + " in " +
               installed.string() + ")";
    return nullptr;
  }
  if (!Trusted(path)) {
    if (error) *error = path.string() + " is writable by others or another user's: not loaded";
    return nullptr;
  }
  // Every symbol bound now, so that a module that does not fit fails here with a reason, not
  // later inside a call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    if (error)
      *error = "cannot load the " + std::string(name) + " frontend: " + (why ? why : path.string());
    return nullptr;
  }
  const auto entry = reinterpret_cast<frontend::ModuleEntry>(dlsym(handle, frontend::kModuleEntry));
  const frontend::ModuleHeader* header = entry ? entry() : nullptr;
  if (!header || header->interface != frontend::kModuleInterface ||
      header->table_size != table_size || !header->version ||
      std::strcmp(header->version, NIGHTLIGHTS_VERSION) != 0) {
    dlclose(handle);
    if (error)
      *error = path.string() + " is not a " + std::string(name) + " frontend of this build";
    return nullptr;
  }
  return header;
}

}  // namespace nl::app
