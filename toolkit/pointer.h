// The left-button state machine, pointer movement, wheel and the strict hit test.
#pragma once

#include <cstdint>

enum PointerStateValue : int16_t {
    PointerUp = 0,
    PointerPressed = 1,
    PointerHeld = 2,
    PointerReleased = 3,
    PointerDoublePressed = 4,
};

// What the pointer is dragging: nothing, the active window by its title bar (pos) or by its
// resize grip (resize), or the bar of one scroll area (scrollarea, with that area's id).
enum class DragKind : uint8_t { none, pos, resize, scrollarea };

struct DragTarget {
    DragKind kind = DragKind::none;
    int32_t scrollArea = 0;  // the scroll area's id with DragKind::scrollarea; else 0
    bool operator==(const DragTarget&) const = default;
};

// The pointer's part of the toolkit state (the one instance is `toolkit`, window.h).
struct PointerGlobals {
    int16_t PointerState = PointerUp;
    int16_t doubleClickTimer = 0;  // ticks left in which a press is a double press
    int16_t lastMouseX = 0, lastMouseY = 0;
    int16_t mouseDeltaX = 0, mouseDeltaY = 0;
    int16_t mouseWheel = 0;
    DragTarget dragTarget;
};

void updatePointer();
int insideRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t px, int32_t py,
               int32_t margin);
