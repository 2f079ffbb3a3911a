#pragma once
// Files that hold secrets in plain text or sealed (exports, share files):
// created with mode 0600 from their first byte.
#include <string>
#include <string_view>

namespace PrivateFile {

// Writes `data` to `path`. A new file is created 0600; an existing one is
// refused with CommandFailure unless `replace`, in which case it is replaced
// atomically by a 0600 file. Other failures are CommandFailure naming `path`
// and the system's reason.
void write(const std::string& path, std::string_view data, bool replace);

// CommandFailure when `path` exists and may not be replaced; lets a command
// refuse before asking for any password.
void checkWritable(const std::string& path, bool replace);

}  // namespace PrivateFile
