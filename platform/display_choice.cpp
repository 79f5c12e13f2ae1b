// The choice of window system from the environment; see display_choice.h.
#include "platform/display_choice.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The socket a Wayland client connects to without WAYLAND_DISPLAY: "wayland-0" in the runtime
// folder. Only a relative runtime folder or none at all leaves no place to look.
bool defaultWaylandSocket(const DisplayEnvironment& env, const std::function<bool(const std::string&)>& socketExists) {
    if (env.runtimeDir.empty() || env.runtimeDir.front() != '/') return false;
    return socketExists(env.runtimeDir + "/wayland-0");
}

}  // namespace

DisplayEnvironment displayEnvironment() {
    return {variable("SDL_VIDEODRIVER"), variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("WAYLAND_SOCKET"),
            variable("XDG_RUNTIME_DIR")};
}

bool isSocket(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

VideoChoice chooseVideoDrivers(const DisplayEnvironment& env,
                               const std::function<bool(const std::string&)>& socketExists) {
    if (!env.videoDriver.empty()) return {};
    std::string drivers;
    if (!env.x11Display.empty()) drivers = "x11";
    // A named display or a handed-down connection is tried (and its failure told); without them
    // only a socket that is there.
    if (!env.waylandDisplay.empty() || !env.waylandSocket.empty() || defaultWaylandSocket(env, socketExists))
        drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) return {"", kNoDisplayProblem};
    return {drivers, ""};
}

}  // namespace platform
