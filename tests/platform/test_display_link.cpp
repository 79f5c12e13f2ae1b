// The compositor's end noticed on the program's own connection to it: where SDL fails to start or
// to open the window, the failure is told as the display gone only when the compositor really is.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/display_link.h"
#include "support/harness.h"

namespace {

// An environment variable set for the scope, then put back as it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A listening socket where a Wayland client looks for its compositor; it speaks no protocol, which
// the watch never needs: it only hears the hang-up.
int listenAt(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return close(fd), -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0)
        return close(fd), -1;
    return fd;
}

TEST(DisplayLink, CompositorGoneOnlyWhenItHangsUp) {
    harness::TempDir dir;
    ScopedVariable runtime("XDG_RUNTIME_DIR", dir.path.c_str());
    ScopedVariable display("WAYLAND_DISPLAY", "fake-compositor");
    ScopedVariable handed("WAYLAND_SOCKET", nullptr);

    EXPECT_FALSE(platform::compositorGone()) << "nothing watched";

    const int listener = listenAt(dir.path + "/fake-compositor");
    ASSERT_GE(listener, 0);
    platform::watchCompositor();
    const int client = accept(listener, nullptr, nullptr);
    ASSERT_GE(client, 0);
    EXPECT_FALSE(platform::compositorGone()) << "the compositor still there (a window failure of its own)";

    // Its end: every socket of it closed. The watch ends the process a while after a hang-up it
    // hears, so it is stopped as soon as the answer is had.
    close(client);
    close(listener);
    const bool gone = platform::compositorGone();
    platform::unwatchCompositor();
    EXPECT_TRUE(gone);
    EXPECT_FALSE(platform::compositorGone()) << "unwatched";
}

}  // namespace
