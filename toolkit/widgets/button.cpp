// Push buttons and static labels of a window: adding them to the window's tables, their
// pointer behaviour (updateButtons) and their painting (drawButtons, drawLabels).
#include "toolkit/widgets/button.h"

#include "platform/platform.h"
#include "textstyle/text.h"
#include "toolkit/pointer.h"
#include "toolkit/skin.h"

namespace {

// A widget is drawn only when it fits wholly inside its window: never clipped.
bool fitsInWindow(const GuiWindow& w, int left, int top, int right, int bottom) {
    return insideRect(0, 0, w.width, w.height, right, bottom, 0) != 0 &&
           insideRect(0, 0, w.width, w.height, left, top, 0) != 0;
}

int buttonOpacity(const GuiWindow& window, const Button& button) {
    if (!isActiveWindow(window)) return 50;
    if (button.state == PointerHeld) return 100;
    if (button.state == -1) return 250;
    return 150;
}

}  // namespace

int32_t addButton(GuiWindow& window, int x, int y, int width, int height, const std::string& text,
                  int32_t sprite) {
    Button* added = window.buttons.add();
    if (added == nullptr) return toolkit.buttonCounter;
    Button& b = *added;
    toolkit.buttonCounter += 1;
    b.id = toolkit.buttonCounter;
    b.x = static_cast<int16_t>(x);
    b.y = static_cast<int16_t>(y);
    b.width = static_cast<int16_t>(width);
    b.height = static_cast<int16_t>(height);
    b.text = text;
    b.sprite = sprite == -1 ? skinSprite(SlotBlank) : sprite;
    b.state = 0;
    return toolkit.buttonCounter;
}

int32_t addLabel(GuiWindow& window, int x, int y, const std::string& text) {
    Label* added = window.labels.add();
    if (added == nullptr) return toolkit.labelCounter;
    Label& l = *added;
    toolkit.labelCounter += 1;
    l.id = toolkit.labelCounter;
    l.x = static_cast<int16_t>(x);
    l.y = static_cast<int16_t>(y);
    l.text = text;
    l.red = l.green = l.blue = 255;
    return toolkit.labelCounter;
}

void drawButtons(GuiWindow& window) {
    const int border = toolkit.buttonBorder;
    for (const Button& b : window.buttons) {
        if (!fitsInWindow(window, b.x - border, b.y - border, b.x + b.width + border,
                          b.y + b.height + border)) {
            continue;
        }
        const int left = window.x + b.x, top = window.y + b.y;
        drawFrame(left, top, b.width, b.height, border, skinSprite(SlotButtonFill),
                  skinSprite(SlotButtonCorner), skinSprite(SlotButtonSide), buttonOpacity(window, b));
        // Each half truncates on its own, so odd sizes place the caption as they always have.
        drawText(left + b.width / 2 - textWidth(b.text) / 2, top + b.height / 2 - textHeight(b.text) / 2,
                 b.text);
    }
}

void drawLabels(GuiWindow& window) {
    for (const Label& l : window.labels) {
        if (!fitsInWindow(window, l.x, l.y, l.x + textWidth(l.text), l.y + textHeight(l.text))) continue;
        drawText(window.x + l.x, window.y + l.y, l.text);
    }
}

void updateButtons(GuiWindow& window) {
    const int border = toolkit.buttonBorder;
    const int px = platform::mouseX(), py = platform::mouseY();
    for (Button& b : window.buttons) {
        const int left = window.x + b.x, top = window.y + b.y;
        // Hidden buttons still take their state: the hit area does not depend on fitting.
        if (insideRect(left - border, top - border, left + b.width + border, top + b.height + border, px,
                       py, 0)) {
            b.state = toolkit.PointerState != PointerUp ? toolkit.PointerState : int16_t{-1};
        } else {
            b.state = 0;
        }
    }
}
