// Which window system the window opens on, decided from the environment before the video
// starts: only drivers that show a window are tried, and none whose display is plainly absent (a
// probe of a Wayland display that does not exist makes its library print a warning). SDL-free.
#pragma once

#include <functional>
#include <string>

namespace platform {

// The variables that name a display; an empty value counts as not set.
struct DisplayEnvironment {
    std::string videoDriver;     // SDL_VIDEODRIVER: the user's own choice of drivers, comma-separated
    std::string x11Display;      // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY: a socket name, or an absolute path
    std::string waylandSocket;   // WAYLAND_SOCKET: a connection handed down by the parent
    std::string runtimeDir;      // XDG_RUNTIME_DIR: the folder of named Wayland sockets
};

struct VideoChoice {
    std::string drivers;  // for SDL's driver hint, in order; empty: SDL_VIDEODRIVER decides, or nothing to try
    std::string problem;  // when there is nothing to try: the reason, told to the user
};

constexpr const char* kNoDisplayProblem =
    "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)";

DisplayEnvironment displayEnvironment();  // read from the process environment
bool isSocket(const std::string& path);   // a Unix socket exists there

// X11 first (its window surface is the back buffer itself), then Wayland; the user's
// SDL_VIDEODRIVER is taken as it is. socketExists is asked about the default Wayland socket.
VideoChoice chooseVideoDrivers(const DisplayEnvironment& env,
                               const std::function<bool(const std::string&)>& socketExists);

}  // namespace platform
