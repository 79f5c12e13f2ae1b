// Writes that never damage the file they replace: a uniquely named temporary file is created
// exclusively in the target's folder, written, flushed to disk and renamed over the target.
#include "platform/safewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <random>

namespace platform {

namespace {

constexpr int kMaxLinks = 40;          // as many links as the system itself follows in one path
constexpr int kMaxNameAttempts = 100;  // temporary names tried before giving up
constexpr size_t kMaxTargetNameBytes = 200;  // of the target's name kept in the temporary one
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
int createTemporary(const std::string& target, std::string& name) {
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        name = temporaryPrefix(target) + randomTag() + ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const unsigned char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t written = pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;  // full disk (ENOSPC), file-size limit (EFBIG), I/O error
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

}  // namespace

std::string temporaryPrefix(const std::string& target) {
    const std::string folder = folderPrefix(target);
    std::string name = target.substr(folder.size());
    // A name of 255 bytes must leave room for the dot, the tag and the ending.
    if (name.size() > kMaxTargetNameBytes) name.resize(kMaxTargetNameBytes);
    return folder + "." + name + ".fraktal-";
}

bool SafeFile::open(const std::string& path) {
    abandon();
    if (path.empty() || path.back() == '/') {
        errno = EISDIR;
        return false;
    }
    // Past a file-size limit the system would end the program with SIGXFSZ; the write is to fail
    // instead, so the failure is reported and the program goes on.
    std::signal(SIGXFSZ, SIG_IGN);

    target_ = path;
    if (!followLinks(target_)) {
        if (errno == 0 || errno == ENOENT) errno = ELOOP;
        return false;
    }
    replacing_ = lstat(target_.c_str(), &existing_) == 0;
    if (replacing_) {
        if (!S_ISREG(existing_.st_mode)) {
            errno = S_ISDIR(existing_.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        // The test the user would face writing it in place; nothing is truncated or written.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) return false;
        close(probe);
    }
    fd_ = createTemporary(target_, temporary_);
    end_ = 0;
    return fd_ >= 0;
}

bool SafeFile::write(const void* data, size_t size) {
    if (!writeAt(end_, data, size)) return false;
    return true;
}

bool SafeFile::writeAt(uint64_t offset, const void* data, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (!writeAll(fd_, static_cast<const unsigned char*>(data), size, static_cast<off_t>(offset))) return false;
    end_ = std::max<uint64_t>(end_, offset + size);
    return true;
}

bool SafeFile::reserve(uint64_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const int error = posix_fallocate(fd_, 0, static_cast<off_t>(size));
    if (error == 0) return true;
    errno = error;
    // A full disk, a file-size limit or the user's quota (EDQUOT, the usual limit on clusters) are
    // told now; EOPNOTSUPP and the like: the writes will tell.
    return error != ENOSPC && error != EFBIG && error != EDQUOT;
}

bool SafeFile::finish() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    bool ok = true;
    // A reservation larger than what was written would leave zeros at the end.
    struct stat now {};
    if (fstat(fd_, &now) == 0 && static_cast<uint64_t>(now.st_size) != end_)
        ok = ftruncate(fd_, static_cast<off_t>(end_)) == 0;
    if (ok && replacing_) {
        // The owner is kept where the system allows it (running as root, say); the bits always.
        if (now.st_uid != existing_.st_uid || now.st_gid != existing_.st_gid)
            (void)!fchown(fd_, existing_.st_uid, existing_.st_gid);
        ok = fchmod(fd_, existing_.st_mode & 07777) == 0;
    }
    // On disk before the rename, so a crash cannot leave the new name with no picture behind it.
    if (ok) ok = fsync(fd_) == 0;
    const int error = errno;
    ok = close(fd_) == 0 && ok;
    if (!ok && errno == 0) errno = error;
    fd_ = -1;
    if (!ok) abandon();
    return ok;
}

bool SafeFile::publish() {
    if (temporary_.empty() || fd_ >= 0) {
        errno = EBADF;
        return false;
    }
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        abandon();
        errno = error;
        return false;
    }
    temporary_.clear();
    return true;
}

void SafeFile::abandon() {
    const int error = errno;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    errno = error;
}

bool writeFileSafely(const std::string& path, const void* data, size_t size) {
    SafeFile file;
    return file.open(path) && file.write(data, size) && file.finish() && file.publish();
}

}  // namespace platform
