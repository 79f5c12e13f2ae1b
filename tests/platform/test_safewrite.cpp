// Whole-file writes that never damage a file: what a write replaces and what it must leave alone
// (other files, links, permission bits, unwritable files), and failures that leave no trace
// (missing folder, folder or device in the way, full disk).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/safewrite.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string kOld = "old picture";
const std::string kNew = "new picture";

bool writeNew(const std::string& path) { return platform::writeFileSafely(path, kNew.data(), kNew.size()); }

void put(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A file as its mode and bytes (a long one by its start and size), readable in a failure.
std::string fileEntry(const std::string& bytes, mode_t mode) {
    const std::string shown = bytes.size() <= 32 ? bytes : bytes.substr(0, 32) + "... " + std::to_string(bytes.size());
    char octal[16];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    return std::string("file ") + octal + " " + shown;
}

// Everything under a folder, links not followed: name -> what it is and holds.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& folder) {
    Snapshot all;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        const auto status = entry.symlink_status();
        if (fs::is_symlink(status))
            all[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_directory(status))
            all[name] = "folder";
        else if (fs::is_regular_file(status))
            all[name] = fileEntry(bytesOf(entry.path()), modeOf(entry.path()));
        else
            all[name] = "other";
    }
    return all;
}


// Runs body in a child process, as an ordinary user when the tests run as root (who may write
// anything). Returns the body's result as 0 or 1, or -1 when the child was ended by a signal.
int inChild(bool asOrdinaryUser, const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (asOrdinaryUser && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        }
        _exit(body() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder the ordinary user of inChild owns.
void giveToOrdinaryUser(const std::string& path) {
    if (geteuid() == 0) (void)!chown(path.c_str(), 65534, 65534);
}

}  // namespace

// A save replaces the named file, or the file a link leads to; it keeps the permission bits and
// touches nothing else in the folder, not even a file named like an old-style temporary.
TEST(SafeWrite, ReplacesOnlyTheFileItNames) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> setUp;
        std::string save;     // the name written
        std::string changed;  // the entry that gets the new bytes
        mode_t mode;          // its mode afterwards; 0: that of a new file
    };
    const Case cases[] = {
        {"a new file", [](const std::string&) {}, "x.bmp", "x.bmp", 0},
        {"an existing file keeps its bits",
         [](const std::string& d) { put(d + "/x.bmp", kOld, 0640); }, "x.bmp", "x.bmp", 0640},
        {"neighbours named like temporaries stay",
         [](const std::string& d) {
             put(d + "/x.bmp", kOld);
             put(d + "/x.bmp.part", "keep me");
             put(d + "/.x.bmp.tmp", "keep me too");
         },
         "x.bmp", "x.bmp", 0644},
        {"a link stays and its file gets the picture",
         [](const std::string& d) {
             put(d + "/pic.bmp", kOld, 0600);
             fs::create_symlink("pic.bmp", d + "/link.bmp");
         },
         "link.bmp", "pic.bmp", 0600},
        {"a chain of links through a subfolder",
         [](const std::string& d) {
             fs::create_directory(d + "/sub");
             put(d + "/sub/pic.bmp", kOld, 0640);
             fs::create_symlink("sub/hop.bmp", d + "/link.bmp");
             fs::create_symlink("../sub/./pic.bmp", d + "/sub/hop.bmp");
         },
         "link.bmp", "sub/pic.bmp", 0640},
        {"an absolute link",
         [](const std::string& d) {
             put(d + "/pic.bmp", kOld, 0640);
             fs::create_symlink(d + "/pic.bmp", d + "/link.bmp");
         },
         "link.bmp", "pic.bmp", 0640},
        {"a link to nothing creates the file it names",
         [](const std::string& d) { fs::create_symlink("made.bmp", d + "/link.bmp"); }, "link.bmp", "made.bmp", 0},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        c.setUp(dir.path);
        Snapshot expected = snapshot(dir.path);
        expected[c.changed] = fileEntry(kNew, c.mode ? c.mode : newFileMode());
        EXPECT_TRUE(writeNew(dir.path + "/" + c.save)) << c.what;
        EXPECT_EQ(snapshot(dir.path), expected) << c.what;
    }
}

// A relative name is written in the working folder, its temporary beside it.
TEST(SafeWrite, ABareNameLandsInTheWorkingFolder) {
    harness::TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path);
    put("x.bmp", kOld);
    const bool written = writeNew("x.bmp");
    fs::current_path(previous);
    EXPECT_TRUE(written);
    EXPECT_EQ(snapshot(dir.path), (Snapshot{{"x.bmp", fileEntry(kNew, 0644)}}));
}

// Every failure returns false and leaves the folder exactly as it was: no temporary file behind,
// no existing file changed or replaced.
TEST(SafeWrite, FailuresChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> setUp;
        std::string save;
    };
    const Case cases[] = {
        {"missing folder", [](const std::string&) {}, "missing/x.bmp"},
        {"a file where a folder should be", [](const std::string& d) { put(d + "/f", kOld); }, "f/x.bmp"},
        {"names a folder", [](const std::string& d) { fs::create_directory(d + "/x.bmp"); }, "x.bmp"},
        {"ends in a separator", [](const std::string& d) { fs::create_directory(d + "/sub"); }, "sub/"},
        {"a pipe is not replaced (nor waited on)",
         [](const std::string& d) { mkfifo((d + "/x.bmp").c_str(), 0666); }, "x.bmp"},
        {"a link to a folder",
         [](const std::string& d) {
             fs::create_directory(d + "/sub");
             fs::create_symlink("sub", d + "/x.bmp");
         },
         "x.bmp"},
        {"a loop of links",
         [](const std::string& d) {
             fs::create_symlink("b.bmp", d + "/a.bmp");
             fs::create_symlink("a.bmp", d + "/b.bmp");
         },
         "a.bmp"},
        {"a name too long", [](const std::string&) {}, std::string(300, 'n') + ".bmp"},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        c.setUp(dir.path);
        const Snapshot before = snapshot(dir.path);
        EXPECT_FALSE(writeNew(dir.path + "/" + c.save)) << c.what;
        EXPECT_EQ(snapshot(dir.path), before) << c.what;
    }
}

// What an ordinary user may not write stays as it is: a read-only file, and a writable file in a
// folder where no new file may be made.
TEST(SafeWrite, WhatTheUserMayNotWriteIsLeftAlone) {
    harness::TempDir dir;
    const std::string open = dir.path + "/open", closed = dir.path + "/closed";
    fs::create_directory(open);
    fs::create_directory(closed);
    put(open + "/readonly.bmp", kOld, 0444);
    put(closed + "/writable.bmp", kOld, 0666);
    for (const std::string& path : {open, open + "/readonly.bmp", closed + "/writable.bmp"})
        giveToOrdinaryUser(path);
    chmod(closed.c_str(), 0555);
    const Snapshot before = snapshot(dir.path);

    EXPECT_EQ(inChild(true, [&] { return writeNew(open + "/readonly.bmp"); }), 0);
    EXPECT_EQ(inChild(true, [&] { return writeNew(closed + "/writable.bmp"); }), 0);
    EXPECT_EQ(inChild(true, [&] { return writeNew(open + "/fresh.bmp"); }), 1) << "the user can write here at all";
    Snapshot expected = before;
    expected["open/fresh.bmp"] = fileEntry(kNew, newFileMode());
    EXPECT_EQ(snapshot(dir.path), expected);
    chmod(closed.c_str(), 0755);  // so the folder can be removed
}

// A full disk, here a file-size limit smaller than the picture: the write fails (the process is
// not ended by the limit's signal), nothing is left and the old file keeps its bytes.
TEST(SafeWrite, AFullDiskFailsWithoutATrace) {
    harness::TempDir dir;
    put(dir.path + "/x.bmp", kOld);
    const Snapshot before = snapshot(dir.path);
    const std::string picture(100000, 'P');
    const int result = inChild(false, [&] {
        const rlimit limit{1024, 1024};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
               platform::writeFileSafely(dir.path + "/x.bmp", picture.data(), picture.size());
    });
    EXPECT_EQ(result, 0) << "-1: ended by a signal";
    EXPECT_EQ(snapshot(dir.path), before);
}

namespace {

// A file written in pieces: opened before anything is known of its bytes, written by offset and
// at its end, its room reserved; only publish makes it appear, and every other ending leaves the
// folder as it was.
TEST(SafeFile, AppearsOnlyWhenPublished) {
    harness::TempDir dir;
    put(dir.path + "/x.bmp", kOld, 0640);
    {
        platform::SafeFile file;
        ASSERT_TRUE(file.open(dir.path + "/x.bmp"));
        ASSERT_TRUE(file.reserve(1000));
        ASSERT_TRUE(file.writeAt(4, "tail", 4));
        ASSERT_TRUE(file.writeAt(0, "head", 4));
        ASSERT_TRUE(file.write("!", 1));
        ASSERT_TRUE(file.finish());
        EXPECT_EQ(bytesOf(dir.path + "/x.bmp"), kOld);  // finished, not yet published
        ASSERT_TRUE(file.publish());
    }
    EXPECT_EQ(bytesOf(dir.path + "/x.bmp"), "headtail!");  // the reservation past the end is gone
    EXPECT_EQ(modeOf(dir.path + "/x.bmp"), 0640u);
    EXPECT_EQ(snapshot(dir.path).size(), 1u);

    put(dir.path + "/x.bmp", kOld, 0644);
    const Snapshot again = snapshot(dir.path);
    for (const bool finishFirst : {false, true}) {
        platform::SafeFile file;
        ASSERT_TRUE(file.open(dir.path + "/x.bmp"));
        ASSERT_TRUE(file.write(kNew.data(), kNew.size()));
        if (finishFirst) {
            ASSERT_TRUE(file.finish());
        }
        file.abandon();
        EXPECT_EQ(snapshot(dir.path), again);
        EXPECT_FALSE(file.publish());
    }
    {
        platform::SafeFile dropped;  // neither finished nor published
        ASSERT_TRUE(dropped.open(dir.path + "/new.png"));
        ASSERT_TRUE(dropped.write(kNew.data(), kNew.size()));
    }
    EXPECT_EQ(snapshot(dir.path), again);
}

// What cannot be written is refused by open itself, with the reason in errno and no trace.
TEST(SafeFile, RefusesAtOpen) {
    harness::TempDir dir;
    fs::create_directory(dir.path + "/folder.png");
    const Snapshot before = snapshot(dir.path);
    const std::pair<std::string, int> refused[] = {
        {dir.path + "/missing/x.png", ENOENT},
        {dir.path + "/folder.png", EISDIR},
        {dir.path + "/", EISDIR},
        {"", EISDIR},
    };
    for (const auto& [path, error] : refused) {
        SCOPED_TRACE(path);
        platform::SafeFile file;
        errno = 0;
        EXPECT_FALSE(file.open(path));
        EXPECT_EQ(errno, error);
        EXPECT_FALSE(file.write("x", 1));
    }
    EXPECT_EQ(snapshot(dir.path), before);
}

// A full disk, here a file-size limit, is found by the reservation, before any work.
TEST(SafeFile, AReservationFindsAFullDisk) {
    harness::TempDir dir;
    const Snapshot before = snapshot(dir.path);
    const int result = inChild(false, [&] {
        const rlimit limit{4096, 4096};
        platform::SafeFile file;
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 && file.open(dir.path + "/big.bmp") && !file.reserve(1 << 20) &&
               errno == EFBIG;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(snapshot(dir.path), before);
}

}  // namespace
