// The left-button state machine, pointer movement, wheel and the strict hit test.
#pragma once

#include <cstdint>
#include <string>

enum PointerStateValue : int16_t {
    PointerUp = 0,
    PointerPressed = 1,
    PointerHeld = 2,
    PointerReleased = 3,
    PointerDoublePressed = 4,
};

// The pointer's part of the toolkit state (the one instance is `toolkit`, window.h).
struct PointerGlobals {
    int16_t PointerState = PointerUp;
    int16_t doubleClickTimer = 0;  // ticks left in which a press is a double press
    int16_t lastMouseX = 0, lastMouseY = 0;
    int16_t mouseDeltaX = 0, mouseDeltaY = 0;
    int16_t mouseWheel = 0;
    std::string dragTarget;  // "", "pos", "resize", "scrollarea_<id>"
};

void updatePointer();
int insideRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t px, int32_t py,
               int32_t margin);
