// Inside the platform: how events reach the input model. The SDL window file turns the window
// system's events into these calls; the headless backend (headless.cpp) replays a script through
// applyEvent. Nothing above the platform floor includes this.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform::input_model {

// Events, as the window system or a script reports them.
void keyDown(int key, const std::string& text, bool fromLayout);  // fromLayout: the text comes later
void keyUp(int key);
void layoutText(const std::string& text);  // the layout's text for the key pressed last (UTF-8)
void moveBy(int dx, int dy);                // relative motion; the pointer stays on the screen
void button(int b, bool down);              // 1 left, 2 right; ignored without the focus
void wheel(long long notches);              // ignored without the focus
void setFocus(bool focused);
void takeButtons(int held);                 // the buttons as they really are: bit 0 left, bit 1 right
void applyEvent(const InputEvent& e);       // one scripted event

// Resets.
void resetInput();  // keys, buttons, pointer and pending motion
void resetAll();    // the input, the clock, the script and its feeder (shutdown)

// The headless backend (headless.cpp).
WindowEvent pollScript();  // the next scripted event, None between frames and when the script is empty
void resetScript();        // no queued frames, no feeder
void dropQueuedFrames();   // no queued frames; the feeder stays

}  // namespace platform::input_model
