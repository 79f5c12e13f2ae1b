// The link to the window system: see display_link.h. Under X11, Xlib reports a lost connection
// to an I/O error handler and then ends the process; the compositor's end under Xwayland first
// destroys the window, which shows as BadWindow or BadDrawable about it. Under Wayland, SDL turns
// a failed connection into a quit event, which the connection's error tells apart; the watch on
// the compositor (a thread of its own) covers the calls that never return to hear it.
#include "platform/display_link.h"

#include <SDL.h>
#include <SDL_syswm.h>  // the window's X11 and Wayland handles, with Xlib's declarations
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>

namespace platform {

namespace {

// Shared by the main thread and the watch's thread, which keeps it alive past the state's reset
// and the process's static destructors.
struct CompositorWatch {
    wl_display* probe = nullptr;      // our own connection to the compositor, for its hang-up alone
    int stopRead = -1;                // closed write end: the watch ends
    std::atomic<bool> told{false};    // the line is on stderr: the process is ending
};

struct DisplayLinkState {
    std::shared_ptr<CompositorWatch> compositor;      // running watch, if any
    int stopWrite = -1;                               // its stop pipe's write end

    bool x11Watched = false;                          // our X error handlers are installed
    Display* x11 = nullptr;                           // SDL's connection to the X server
    Window x11Window = 0;                             // the window's X id, to know errors about it
    XErrorHandler previousErrorHandler = nullptr;     // SDL's, for every other X error
    XIOErrorHandler previousIoErrorHandler = nullptr;
    wl_display* wayland = nullptr;                    // the Wayland connection
};

DisplayLinkState displayLink;

// Xlib ends the process if this returns: it must not go back to a connection that is gone.
int onX11ConnectionLost(Display*) { endProgram(kDisplayLost); }

// The window destroyed under the program is its display going away; any other error goes on to
// SDL's handler as before.
int onX11Error(Display* display, XErrorEvent* error) {
    if (displayLink.x11Window != 0 && error->resourceid == displayLink.x11Window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        endProgram(kDisplayLost);
    return displayLink.previousErrorHandler ? displayLink.previousErrorHandler(display, error) : 0;
}

// The main loop hears of the compositor's end within a frame or two; a program still running this
// long after it waits in a call that will never return.
constexpr int kEndGraceMs = 2000;

// The compositor's sockets all close as it ends, but not at one instant: the hang-up that failed
// SDL's connection may reach ours a little later.
constexpr int kHangUpWaitMs = 250;

void runCompositorWatch(const std::shared_ptr<CompositorWatch> watch) {
    // Events 0: only a hang-up or an error wakes the watch, never what the compositor sends.
    pollfd fds[2] = {{wl_display_get_fd(watch->probe), 0, 0}, {watch->stopRead, POLLIN, 0}};
    int timeout = -1;
    for (;;) {
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents != 0) break;  // unwatched
        if (ready == 0) {
            if (!watch->told.exchange(true)) {
                std::fprintf(stderr, "fraktal: %s\n", kDisplayLost);
                // The stuck main thread may hold stdout's lock: flush it only if it is free.
                if (ftrylockfile(stdout) == 0) {
                    fflush_unlocked(stdout);
                    funlockfile(stdout);
                }
            }
            _exit(1);  // exit() would run the library handlers that may wait for the dead display
        }
        fds[0].fd = -1;  // the compositor is gone: from now on only the stop or the grace's end
        timeout = kEndGraceMs;
    }
    wl_display_disconnect(watch->probe);
    close(watch->stopRead);
}

}  // namespace

void endProgram(const std::string& reason) {
    // The watch may be ending the process with the same line already.
    if (displayLink.compositor && displayLink.compositor->told.exchange(true)) std::_Exit(1);
    // The window is left to the system (see ~ScreenState in sdl_backend.h): its connection may be gone.
    std::fprintf(stderr, "fraktal: %s\n", reason.c_str());
    std::exit(1);
}

void watchCompositor() {
    unwatchCompositor();
    // A connection handed down by the parent serves SDL alone; a new one could reach another compositor.
    if (const char* handed = std::getenv("WAYLAND_SOCKET"); handed && *handed) return;
    auto watch = std::make_shared<CompositorWatch>();
    int stop[2] = {-1, -1};
    watch->probe = wl_display_connect(nullptr);
    if (!watch->probe) return;  // SDL will find no compositor either
    if (pipe2(stop, O_CLOEXEC) != 0) {
        wl_display_disconnect(watch->probe);
        return;
    }
    watch->stopRead = stop[0];
    try {
        std::thread(runCompositorWatch, watch).detach();
    } catch (const std::system_error&) {  // no thread to be had: SDL's own handling alone
        close(stop[0]);
        close(stop[1]);
        wl_display_disconnect(watch->probe);
        return;
    }
    displayLink.stopWrite = stop[1];
    displayLink.compositor = watch;
}

void unwatchCompositor() {
    if (displayLink.stopWrite >= 0) close(displayLink.stopWrite);  // the thread disconnects and ends
    displayLink.stopWrite = -1;
    displayLink.compositor.reset();
}

bool compositorGone() {
    // The watch's thread keeps the connection open until it is told to stop, which only this
    // thread does: its socket can be asked from here.
    if (!displayLink.compositor) return false;
    pollfd fd{wl_display_get_fd(displayLink.compositor->probe), 0, 0};  // woken by a hang-up alone
    for (;;) {
        const int ready = poll(&fd, 1, kHangUpWaitMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (fd.revents & (POLLHUP | POLLERR)) != 0;
    }
}

void watchDisplay(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info)) return;
    if (info.subsystem == SDL_SYSWM_WAYLAND) displayLink.wayland = info.info.wl.display;
    if (info.subsystem != SDL_SYSWM_X11) return;
    displayLink.x11 = info.info.x11.display;
    displayLink.x11Window = info.info.x11.window;
    if (displayLink.x11Watched) return;
    displayLink.x11Watched = true;
    displayLink.previousErrorHandler = XSetErrorHandler(onX11Error);
    displayLink.previousIoErrorHandler = XSetIOErrorHandler(onX11ConnectionLost);
    // A write to the connection after the server has gone would end the process with SIGPIPE
    // (status 141) before Xlib sees the error: the write is to fail, so that the handler above
    // says so and ends the program as a lost display.
    std::signal(SIGPIPE, SIG_IGN);
}

void unwatchDisplay() {
    unwatchCompositor();
    if (displayLink.x11Watched) {
        XSetErrorHandler(displayLink.previousErrorHandler);
        XSetIOErrorHandler(displayLink.previousIoErrorHandler);
    }
    displayLink = DisplayLinkState{};
}

int windowSystemButtons() {
    if (!displayLink.x11 || displayLink.x11Window == 0) return -1;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    // False only means the pointer is on another screen; the mask holds either way.
    XQueryPointer(displayLink.x11, displayLink.x11Window, &root, &child, &rootX, &rootY, &x, &y, &mask);
    return ((mask & Button1Mask) ? 1 : 0) | ((mask & Button3Mask) ? 2 : 0);
}

bool sendButtonRelease(int buttons) {
    if (!displayLink.x11 || displayLink.x11Window == 0) return false;
    // An event the window selected, sent to it alone: SDL reads it as a release like any other.
    // A fake release from the server's input extension would reach whatever window is under the
    // pointer, and SDL's own state has no public setter.
    for (const auto& [bit, xButton, xMask] : {std::tuple{1, Button1, Button1Mask}, std::tuple{2, Button3, Button3Mask}}) {
        if ((buttons & bit) == 0) continue;
        XEvent release{};
        release.xbutton.type = ButtonRelease;
        release.xbutton.display = displayLink.x11;
        release.xbutton.window = displayLink.x11Window;
        release.xbutton.root = DefaultRootWindow(displayLink.x11);
        release.xbutton.time = CurrentTime;
        release.xbutton.state = static_cast<unsigned>(xMask);
        release.xbutton.button = static_cast<unsigned>(xButton);
        release.xbutton.same_screen = True;
        if (XSendEvent(displayLink.x11, displayLink.x11Window, False, ButtonReleaseMask, &release) == 0) return false;
    }
    XFlush(displayLink.x11);
    return true;
}

bool displayConnectionLost() { return displayLink.wayland && wl_display_get_error(displayLink.wayland) != 0; }

}  // namespace platform
