#pragma once

#include <string>
#include <string_view>

// Saving bytes in files: whole or not at all, through to devices and FIFOs, or under a new name.
namespace nl::host {

// Whether a file can be saved at `path` at the end: its folder exists and may be written and it
// is no folder. False with a reason.
bool CheckSavePath(const std::string& path, std::string* error);

// Saves `bytes` at `path`, at the end of its symbolic links (which stay links). A regular file
// (or none yet) is replaced whole or not at all: the bytes are written beside it under a
// temporary name, which is removed again on failure, and renamed into place. Anything else (a
// device, a FIFO, a descriptor of /proc) is written to directly and never removed; a FIFO waits
// for its reader for a while. No wait outlasts an ending signal. False with a reason.
bool SaveFile(const std::string& path, std::string_view bytes, std::string* error);

enum class NewFile { kWritten, kExists, kFailed };
// Creates `path` and writes `bytes` into it. The name is claimed exclusively, even against
// another program creating it now: kExists when there is a file of that name already, and
// nothing is touched. A file that could not be filled is removed again. kFailed with a reason.
NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace nl::host
