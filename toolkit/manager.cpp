// The window manager: the per-frame toolkit update (pointer, focus, move, resize, maximise,
// minimise, close, title buttons, animations) and the drawing of every window, active one last.
// Windows are reached by id or by index re-checked against the live list: closing never dangles.
#include "toolkit/manager.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"
#include "textstyle/text.h"
#include "toolkit/animation.h"
#include "toolkit/pointer.h"
#include "toolkit/skin.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/scrollarea.h"
#include "toolkit/widgets/textbox.h"

namespace {

constexpr double kTickMs = 1000.0 / 60.0;
constexpr int16_t kMaxTicksPerUpdate = 4;

// Whole ticks since the previous update, the part of a tick left over carried to the next. The
// first update after a reset takes one tick. A stall (the window dragged by the window system, a
// slow save) yields at most four: time lost that way is dropped, never played back at once.
void countTicks() {
    ToolkitState& t = toolkit;
    const double now = platform::ticks();
    if (!t.lastUpdateTime) {
        t.lastUpdateTime = now;
        t.tickRemainder = 0.0;
        t.updateTicks = 1;
        return;
    }
    // A clock that stands still or goes back gives no tick.
    const double elapsed = std::max(0.0, now - *t.lastUpdateTime) + t.tickRemainder;
    t.lastUpdateTime = now;
    // The small allowance keeps a clock stepping by exactly one tick from landing a hair short.
    const double whole = std::floor(elapsed / kTickMs + 1e-6);
    t.tickRemainder = std::max(0.0, elapsed - whole * kTickMs);
    t.updateTicks = static_cast<int16_t>(std::min(whole, static_cast<double>(kMaxTicksPerUpdate)));
}

// Title-bar measures come from the art, read every time: the skin decides the hit areas.
struct TitleArt {
    int closeW, closeH, minW, minH, maxW, maxH, resizeW, resizeH;
};

TitleArt titleArt() {
    const int close = skinSprite(SlotClose), minimize = skinSprite(SlotMinimize);
    const int maximize = skinSprite(SlotMaximize), resize = skinSprite(SlotResize);
    return {platform::spriteWidth(close),    platform::spriteHeight(close),
            platform::spriteWidth(minimize), platform::spriteHeight(minimize),
            platform::spriteWidth(maximize), platform::spriteHeight(maximize),
            platform::spriteWidth(resize),   platform::spriteHeight(resize)};
}

bool inOuterRect(const GuiWindow& w, int px, int py) {
    const int b = toolkit.windowBorder;
    return insideRect(w.x - b, w.y - b, w.x + w.width + b, w.y + w.height + b, px, py, 0) != 0;
}

bool inTitleBar(const GuiWindow& w, const TitleArt& art, int px, int py) {
    const int b = toolkit.windowBorder;
    return insideRect(w.x - b, w.y - b, w.x + w.width + b, w.y + art.closeH, px, py, 0) != 0;
}

bool inCloseButton(const GuiWindow& w, const TitleArt& art, int px, int py) {
    const int right = w.x + w.width;
    return insideRect(right - art.closeW, w.y, right, w.y + art.closeH, px, py, 0) != 0;
}

// The maximise button's hit area has the minimise art's size, and the minimise button sits
// shifted by the maximise art's width: the layout the title bar has always had.
bool inMaximizeButton(const GuiWindow& w, const TitleArt& art, int px, int py) {
    const int right = w.x + w.width;
    return insideRect(right - art.closeW - art.minW, w.y, right - art.closeW, w.y + art.minH, px, py,
                      0) != 0;
}

bool inMinimizeButton(const GuiWindow& w, const TitleArt& art, int px, int py) {
    const int right = w.x + w.width;
    return insideRect(right - art.closeW - art.minW - art.maxW, w.y, right - art.closeW - art.maxW,
                      w.y + art.minH, px, py, 0) != 0;
}

bool inResizeGrip(const GuiWindow& w, const TitleArt& art, int px, int py) {
    const int b = toolkit.windowBorder;
    return insideRect(w.x + w.width - art.resizeW, w.y + w.height - art.resizeH, w.x + w.width + b,
                      w.y + w.height + b, px, py, 0) != 0;
}

void restoreGeometry(GuiWindow& w) {
    w.width = w.restoreWidth;
    w.height = w.restoreHeight;
    w.x = w.restoreX;
    w.y = w.restoreY;
}

void toggleMaximize(GuiWindow& w) {
    if (!w.maximized) {
        if (w.minimized) {
            w.minimized = false;
            w.height = w.restoreHeight;
        }
        startAnimation(w, toolkit.maximizeAnimation);
        w.maximized = true;
        w.restoreWidth = w.width;
        w.restoreHeight = w.height;
        w.restoreX = w.x;
        w.restoreY = w.y;
        w.x = 0;
        w.y = 0;
        w.width = toolkit.screenWidth;
        w.height = toolkit.screenHeight;
    } else {
        w.maximized = false;
        restoreGeometry(w);
        startAnimation(w, toolkit.maximizeAnimation);
    }
}

void toggleMinimize(GuiWindow& w) {
    if (!w.minimized) {
        if (w.maximized) {
            w.maximized = false;
            restoreGeometry(w);
        }
        startAnimation(w, toolkit.minimizeAnimation);
        w.minimized = true;
        w.restoreHeight = w.height;
        w.height = toolkit.minWindowHeight;
    } else {
        w.minimized = false;
        w.height = w.restoreHeight;
        startAnimation(w, toolkit.minimizeAnimation);
    }
}

int16_t titleButtonState(int16_t current, bool hovered) {
    if (current == -1) return -1;  // disabled for good
    return hovered ? static_cast<int16_t>(toolkit.PointerState + 1) : 0;
}

int titleButtonOpacity(int16_t state) {
    switch (state) {
        case 1: return 200;
        case 3: return 100;
        case -1: return 50;
        default: return 150;
    }
}

void drawArt(int slot, int x, int y, int opacity) {
    const int n = skinSprite(slot);
    // Another painter may have reshaped the quad; title art is always drawn at its own size.
    platform::zoomQuad(n, static_cast<float>(platform::spriteWidth(n)),
                       static_cast<float>(platform::spriteHeight(n)));
    platform::rotateQuad(n, 0.0f);
    platform::drawQuad(n, static_cast<float>(x), static_cast<float>(y), opacity);
}

}  // namespace

void updateToolkit() {
    countTicks();
    updatePointer();
    updateFocus();
    updateWindowManager();
    // Index walk against the live list: nothing here may outlive a change of windowList.
    for (size_t i = 0; i < toolkit.windowList.size(); ++i) updateTitleButtons(*toolkit.windowList[i]);
    if (toolkit.animationsEnabled) updateAnimations();
}

void updateFocus() {
    const int px = platform::mouseX(), py = platform::mouseY();
    const GuiWindow* active = activeWindowRecord();
    const bool inActive = active != nullptr && inOuterRect(*active, px, py);
    // A double press belongs to the window that took the first press. One that begins anywhere
    // else is a single press and moves the focus, or a quick click on another window is lost.
    if (toolkit.PointerState == PointerDoublePressed && !inActive) toolkit.PointerState = PointerPressed;
    if (toolkit.PointerState != PointerPressed || inActive) return;
    toolkit.activeWindow = 0;
    for (const auto& window : toolkit.windowList) {
        if (inOuterRect(*window, px, py)) toolkit.activeWindow = window->id;
    }
}

void updateWindowManager() {
    GuiWindow* w = activeWindowRecord();
    if (w == nullptr) return;
    const int32_t id = w->id;
    const TitleArt art = titleArt();
    const int px = platform::mouseX(), py = platform::mouseY();
    const int prevX = px - toolkit.mouseDeltaX, prevY = py - toolkit.mouseDeltaY;

    if (toolkit.PointerState == PointerPressed && w->closeButtonState != 1 &&
        w->minimizeButtonState != 1 && w->maximizeButtonState != 1 && !w->maximized &&
        inTitleBar(*w, art, prevX, prevY)) {
        toolkit.dragTarget = {DragKind::pos};
    }
    if (toolkit.dragTarget.kind == DragKind::pos) {
        w->x = static_cast<int16_t>(w->x + toolkit.mouseDeltaX);
        w->y = static_cast<int16_t>(w->y + toolkit.mouseDeltaY);
    }
    if (w->closeButtonState == 4) {
        closeWindow(id);  // the record is gone: nothing below may touch it
        return;
    }
    if (w->maximizeButtonState == 4) toggleMaximize(*w);
    if (w->minimizeButtonState == 4) toggleMinimize(*w);
    if (w->minimized) return;

    if (toolkit.PointerState == PointerPressed && !w->maximized &&
        inResizeGrip(*w, art, prevX, prevY)) {
        toolkit.dragTarget = {DragKind::resize};
    }
    if (toolkit.dragTarget.kind == DragKind::resize) {
        w->width = static_cast<int16_t>(w->width + toolkit.mouseDeltaX);
        w->height = static_cast<int16_t>(w->height + toolkit.mouseDeltaY);
    }

    // Widget updates call into other code; look the window up again before each.
    updateButtons(*w);
    if ((w = findWindow(id)) == nullptr) return;
    updateScrollAreas(*w);
    if ((w = findWindow(id)) == nullptr) return;
    updateTextBoxes(*w);
}

void updateTitleButtons(GuiWindow& window) {
    if (window.width < toolkit.minWindowWidth) window.width = toolkit.minWindowWidth;
    if (window.height < toolkit.minWindowHeight) window.height = toolkit.minWindowHeight;
    const TitleArt art = titleArt();
    const int px = platform::mouseX(), py = platform::mouseY();
    window.closeButtonState = titleButtonState(window.closeButtonState, inCloseButton(window, art, px, py));
    window.maximizeButtonState =
        titleButtonState(window.maximizeButtonState, inMaximizeButton(window, art, px, py));
    window.minimizeButtonState =
        titleButtonState(window.minimizeButtonState, inMinimizeButton(window, art, px, py));
}

void drawWindows() {
    for (size_t i = 0; i < toolkit.windowList.size(); ++i) {
        GuiWindow& window = *toolkit.windowList[i];
        if (!animationFor(window.id) && !isActiveWindow(window)) drawWindow(window);
    }
    if (GuiWindow* active = activeWindowRecord(); active != nullptr && !animationFor(active->id)) {
        drawWindow(*active);
    }
    if (toolkit.animationsEnabled) drawAnimations();
}

void drawWindow(GuiWindow& window) {
    drawWindowFrame(window);
    drawButtons(window);
    drawLabels(window);
    drawScrollAreas(window);
    drawTextBoxes(window);
}

void drawWindowFrame(GuiWindow& window) {
    const GuiWindow& w = window;
    const TitleArt art = titleArt();
    int opacity = 255;
    if (toolkit.translucentWindows) opacity = isActiveWindow(w) ? 200 : 100;
    drawFrame(w.x, w.y, w.width, w.height, toolkit.windowBorder, skinSprite(SlotFill),
              skinSprite(SlotCorner), skinSprite(SlotSide), opacity);

    const int right = w.x + w.width;
    drawArt(SlotClose, right - art.closeW, w.y, titleButtonOpacity(w.closeButtonState));
    drawArt(SlotMaximize, right - art.closeW - art.minW, w.y, titleButtonOpacity(w.maximizeButtonState));
    drawArt(SlotMinimize, right - art.closeW - art.minW - art.maxW, w.y,
            titleButtonOpacity(w.minimizeButtonState));

    // A title that does not fit is not cut: the whole of it gives way to "...".
    if (textWidth(w.title) + 5 < w.width - art.closeW - art.minW - art.maxW) {
        drawText(w.x + 5, w.y, w.title);
    } else {
        drawText(w.x + 5, w.y, "...");
    }

    if (!w.minimized) drawArt(SlotResize, right - art.resizeW, w.y + w.height - art.resizeH, 150);
}
