// Whole-file writes that never damage the file they replace: a uniquely named temporary file is
// created exclusively in the target's folder, written, flushed to disk and renamed over the target.
#include "platform/safewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <random>

namespace platform {

namespace {

constexpr int kMaxLinks = 40;          // as many links as the system itself follows in one path
constexpr int kMaxNameAttempts = 100;  // temporary names tried before giving up
constexpr char kTagCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// The folder part of a path with its trailing "/", or "" for a bare name.
std::string folderPrefix(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links at the end of the path until it names something else or nothing, so the
// rename lands on the file a link leads to and the link itself stays.
bool followLinks(std::string& path) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;  // a new file
        if (!S_ISLNK(info.st_mode)) return true;
        std::string target(4096, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) return false;
        target.resize(static_cast<size_t>(length));
        path = target.front() == '/' ? target : folderPrefix(path) + target;
    }
    return false;  // a loop of links
}

std::string randomTag() {
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kTagCharacters) - 2);
    std::string tag;
    for (int i = 0; i < 12; ++i) tag.push_back(kTagCharacters[pick(device)]);
    return tag;
}

// Opens a new file of a name nobody else holds; O_EXCL never reuses (or follows a link at) an
// existing name. Mode 0666 lets the user's umask decide, as for any new file.
int createTemporary(const std::string& folder, std::string& name) {
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        name = folder + ".fraktal-" + randomTag() + ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;  // full disk (ENOSPC), file-size limit (EFBIG), I/O error
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool writeFileSafely(const std::string& path, const void* data, size_t size) {
    if (path.empty() || path.back() == '/') return false;
    // Past a file-size limit the system would end the program with SIGXFSZ; the write is to fail
    // instead, so the save reports it and the program goes on.
    std::signal(SIGXFSZ, SIG_IGN);

    std::string target = path;
    if (!followLinks(target)) return false;
    struct stat existing {};
    const bool replacing = lstat(target.c_str(), &existing) == 0;
    if (replacing) {
        if (!S_ISREG(existing.st_mode)) return false;
        // The test the user would face writing it in place; nothing is truncated or written.
        const int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) return false;
        close(probe);
    }

    std::string temporary;
    const int fd = createTemporary(folderPrefix(target), temporary);
    if (fd < 0) return false;
    bool ok = writeAll(fd, static_cast<const unsigned char*>(data), size);
    if (ok && replacing) {
        // The owner is kept where the system allows it (running as root, say); the bits always.
        struct stat fresh {};
        if (fstat(fd, &fresh) == 0 && (fresh.st_uid != existing.st_uid || fresh.st_gid != existing.st_gid))
            (void)!fchown(fd, existing.st_uid, existing.st_gid);
        ok = fchmod(fd, existing.st_mode & 07777) == 0;
    }
    // On disk before the rename, so a crash cannot leave the new name with no picture behind it.
    if (ok) ok = fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

}  // namespace platform
