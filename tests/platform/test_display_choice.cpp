// Which window system the window opens on, from the environment: X11 first, Wayland only where a
// display of it can be there, the user's SDL_VIDEODRIVER as it is, and a reason when there is none.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/display_choice.h"
#include "support/harness.h"

namespace {

using platform::DisplayEnvironment;

// Each row gives the five variables, the sockets that exist, and the answer expected from them.
// The lookup handed to chooseVideoDrivers answers from the row's set, so the outcome depends on
// neither the machine's display nor its files.
TEST(DisplayChoice, DriversFromTheEnvironment) {
    struct Case {
        const char* name;
        // SDL_VIDEODRIVER, DISPLAY, WAYLAND_DISPLAY, WAYLAND_SOCKET, XDG_RUNTIME_DIR ("" not set)
        const char *videoDriver, *x11, *wayland, *socket, *runtime;
        std::set<std::string> sockets;  // Unix sockets that exist
        // Names in the order they are to be tried, joined by commas. An empty list has two
        // meanings, told apart by noDisplay: the user's own choice stands, or there is nothing to
        // open on.
        std::string drivers;
        bool noDisplay;
    };
    const std::string none = platform::kNoDisplayProblem;
    const Case cases[] = {
        {"nothing set (ssh)", "", "", "", "", "", {}, "", true},
        {"a runtime folder without a socket", "", "", "", "", "/run/user/1", {}, "", true},
        {"X only", "", ":0", "", "", "", {}, "x11", false},
        {"X, no Wayland socket in the runtime folder", "", ":0", "", "", "/run/user/1", {}, "x11", false},
        {"Wayland by name", "", "", "wayland-1", "", "/run/user/1", {}, "wayland", false},
        {"Wayland by name, no runtime folder: tried, so its failure is told", "", "", "wayland-1", "", "", {},
         "wayland", false},
        {"Wayland by absolute path", "", "", "/tmp/w/sock", "", "", {}, "wayland", false},
        {"a handed-down Wayland connection", "", "", "", "5", "", {}, "wayland", false},
        {"the default Wayland socket", "", "", "", "", "/run/user/1", {"/run/user/1/wayland-0"}, "wayland", false},
        {"a relative runtime folder is not looked in", "", "", "", "", "run", {"run/wayland-0"}, "", true},
        {"both: X first", "", ":1", "wayland-0", "", "/r", {}, "x11,wayland", false},
        {"X and the default socket", "", ":1", "", "", "/r", {"/r/wayland-0"}, "x11,wayland", false},
        {"the user's choice is taken as it is", "wayland", ":1", "", "", "", {}, "", false},
        {"the user's choice, even with nothing set", "offscreen", "", "", "", "", {}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayEnvironment env{c.videoDriver, c.x11, c.wayland, c.socket, c.runtime};
        // Records each path the code asks about, so the test can check where it looked as well as
        // what it chose.
        std::set<std::string> asked;
        const platform::VideoChoice choice = platform::chooseVideoDrivers(env, [&](const std::string& path) {
            asked.insert(path);
            return c.sockets.count(path) > 0;
        });
        EXPECT_EQ(choice.drivers, c.drivers);
        EXPECT_EQ(choice.problem, c.noDisplay ? none : "");
        // With the runtime folder "run", the row's set does hold "run/wayland-0", so asking for it
        // would change the answer; this check also catches a relative lookup that leaves the
        // answer unchanged.
        for (const std::string& path : asked) EXPECT_EQ(path.front(), '/') << "looked at " << path;
    }
}

TEST(DisplayChoice, SocketsAreToldFromOtherFiles) {
    harness::TempDir dir;
    const std::string path = dir.path + "/wayland-0";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below takes size() + 1 bytes to bring the terminating NUL
    // along.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Binding creates the socket's name on disk. Nothing listens on it, so isSocket has to answer
    // without needing a connection.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_TRUE(platform::isSocket(path));
    close(fd);
    EXPECT_FALSE(platform::isSocket(dir.path));          // a folder
    EXPECT_FALSE(platform::isSocket("CMakeLists.txt"));  // a file
    EXPECT_FALSE(platform::isSocket(dir.path + "/none"));
}

}  // namespace
