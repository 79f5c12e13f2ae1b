// The link to the window system under the SDL window: its loss noticed alike under every driver
// (one line, status 1), and the one way the platform ends the program when the window system
// fails it. Kept apart because the window systems' own headers define names like None and Window.
#pragma once

#include <string>

struct SDL_Window;

namespace platform {

constexpr const char* kDisplayLost = "the display has gone away";

[[noreturn]] void endProgram(const std::string& reason);  // "fraktal: <reason>" on stderr, status 1

void watchDisplay(SDL_Window* window);  // after the window or its window-system window changed
void unwatchDisplay();                  // before the video ends; back to SDL's own handling, no watch
bool displayConnectionLost();           // Wayland: the connection has failed (asked on a quit event)

// Wayland: SDL waits for the compositor in loops that never end once its connection has failed
// (the first configure of a new window spins on the dead socket), where no quit event can reach
// the program. A connection of our own, watched from a thread, tells that the compositor is gone;
// a program that has not ended by itself soon after is ended from there, with the same line.
void watchCompositor();    // before the video starts, when it may start on Wayland
void unwatchCompositor();  // the video started on another window system
// Whether the watched compositor has gone: asked where starting the video or opening the window
// failed, since a compositor that dies then fails SDL's calls with reasons of their own (EGL not
// initialized and the like). Waits a moment for the hang-up, which may reach our own connection
// just after SDL's. False when no compositor is watched.
bool compositorGone();

// The mouse buttons as the window system itself holds them (bit 0 left, bit 1 right), asked of the
// X server; -1 where it cannot be asked (not X11). SDL's own button state is a cache of the events
// it saw, and misses a release made over another window.
int windowSystemButtons();
// Sends SDL, through the window system, the release of these buttons (same bits) over the window,
// so that its cache lets the next real press through. False where that cannot be done.
bool sendButtonRelease(int buttons);

}  // namespace platform
