// Writing a whole file so that a failure never damages what was there: the bytes go to a fresh
// temporary file beside the target, which then replaces the target in one rename. Host paths
// ("/" separators); plain POSIX, no SDL. The sprite save is its user.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Writes size bytes to path, replacing the file there. An existing file is replaced only if the
// running user could open it for writing, and keeps its permission bits; a symbolic link stays and
// the file it leads to gets the bytes. Anything but a regular file (a folder, a device) is left
// alone. On failure (missing folder, full disk, file-size limit ...) it returns false, removes the
// temporary file and leaves the target exactly as it was.
bool writeFileSafely(const std::string& path, const void* data, size_t size);

}  // namespace platform
