// Writing a file so that a failure never damages what was there: the bytes go to a fresh
// temporary file beside the target, which then replaces the target in one rename. Host paths
// ("/" separators); plain POSIX, no SDL. The sprite save and the windowless render are its users.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/picturefile.h"

namespace platform {

// A file being written: opened (the target checked, the temporary file created) before any work,
// so a target that cannot be written is known at once; bytes appended or placed at an offset;
// then finished (on disk) and published (renamed over the target). Until it is published, the
// target is untouched; destroying it unpublished removes the temporary file. On failure errno
// tells why.
class SafeFile final : public ByteSink {
public:
    SafeFile() = default;
    ~SafeFile() override { abandon(); }
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Refuses (false) a missing folder, a folder or device in the way, a file the user could not
    // write in place, an unwritable folder; creates the temporary file otherwise.
    bool open(const std::string& path);
    bool write(const void* data, size_t size) override;                    // at the end
    bool writeAt(uint64_t offset, const void* data, size_t size) override;  // anywhere
    // Sets aside size bytes of disk, so a full disk is found before the work; false only when the
    // disk is full, not when the file system cannot reserve.
    bool reserve(uint64_t size);
    // On disk, with the replaced file's permission bits and (where allowed) owner; the file closed.
    bool finish();
    bool publish();  // the rename over the target; after finish
    void abandon();  // the temporary file removed; the target as it was

private:
    int fd_ = -1;
    std::string target_;
    std::string temporary_;
    bool replacing_ = false;
    struct stat existing_ {};
    uint64_t end_ = 0;
};

// The temporary file of a target: beside it, named after it, ".NAME.fraktal-" then a random tag
// and ".tmp" (the name cut to 200 bytes), so a file left by a killed job says whose it was and a
// job runner can remove it ("rm -f .band-3.png.fraktal-*.tmp"). This returns the part up to the tag.
std::string temporaryPrefix(const std::string& target);

// Writes size bytes to path, replacing the file there. An existing file is replaced only if the
// running user could open it for writing, and keeps its permission bits; a symbolic link stays and
// the file it leads to gets the bytes. Anything but a regular file (a folder, a device) is left
// alone. On failure (missing folder, full disk, file-size limit ...) it returns false, removes the
// temporary file and leaves the target exactly as it was.
bool writeFileSafely(const std::string& path, const void* data, size_t size);

}  // namespace platform
