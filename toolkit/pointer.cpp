// The pointer state machine: turns the frame's mouse snapshot into PointerState, the movement
// deltas, the wheel and the drag lifetime (all per frame; only the double-press timer counts
// ticks); and insideRect, the one strict hit test of the toolkit.
#include "toolkit/pointer.h"

#include <algorithm>

#include "platform/platform.h"
#include "toolkit/window.h"

void updatePointer() {
    ToolkitState& t = toolkit;
    // The timer runs in ticks, so a double press takes the same time at any frame rate: a press
    // is a double press when it begins at most 17 ticks (about 283 ms) after the previous one.
    t.doubleClickTimer = static_cast<int16_t>(std::max(0, t.doubleClickTimer - t.updateTicks));

    const bool down = platform::mouseButton(1);
    if (down && t.PointerState == PointerUp) {
        t.PointerState = t.doubleClickTimer != 0 ? PointerDoublePressed : PointerPressed;
        t.doubleClickTimer = 18;
    } else if (down) {
        // Also right after a release: the button came back too soon to count as a new press.
        t.PointerState = PointerHeld;
    }
    if (!down) t.PointerState = t.PointerState == PointerHeld ? PointerReleased : PointerUp;

    const int16_t px = static_cast<int16_t>(platform::mouseX());
    const int16_t py = static_cast<int16_t>(platform::mouseY());
    t.mouseDeltaX = static_cast<int16_t>(px - t.lastMouseX);
    t.mouseDeltaY = static_cast<int16_t>(py - t.lastMouseY);
    t.lastMouseX = px;
    t.lastMouseY = py;

    // A drag survives its PointerReleased frame, so owners still see what was dragged.
    if (t.PointerState == PointerUp) t.dragTarget = {};

    t.mouseWheel = static_cast<int16_t>(platform::mouseWheel());
}

int insideRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t px, int32_t py,
               int32_t margin) {
    // 64-bit so that a margin never wraps an extreme bound around.
    const int64_t m = margin;
    return (px > int64_t{left} - m && py > int64_t{top} - m && px < int64_t{right} + m &&
            py < int64_t{bottom} + m)
               ? 1
               : 0;
}
