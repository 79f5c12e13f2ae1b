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
void unwatchDisplay();                  // before the video ends; back to SDL's own handling
bool displayConnectionLost();           // Wayland: the connection has failed (asked on a quit event)

}  // namespace platform
