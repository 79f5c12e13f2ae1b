// Scroll-area lists: a framed list of text rows 16 pixels high with a highlight band for the
// selected item, wheel scrolling and a draggable thumb. Owns each area's list of items.
#include "toolkit/widgets/scrollarea.h"

#include <cmath>
#include <string>

#include "platform/platform.h"
#include "textstyle/text.h"
#include "toolkit/pointer.h"
#include "toolkit/skin.h"

namespace {

constexpr int kRowHeight = 16;
const std::string kNoText;  // what an item number outside the list reads as

DragTarget barDrag(const ScrollArea& area) { return {DragKind::scrollarea, area.id}; }

// Places a quad by its four corners in screen coordinates and draws it at the origin.
void drawQuadAt(int slot, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int opacity) {
    const int n = skinSprite(slot);
    platform::transformQuad(n, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                            static_cast<float>(y2), static_cast<float>(x3), static_cast<float>(y3),
                            static_cast<float>(x4), static_cast<float>(y4));
    platform::drawQuad(n, 0.0f, 0.0f, opacity);
}

}  // namespace

int32_t addScrollArea(GuiWindow& window, int x, int y, int width, int height) {
    if (ScrollArea* added = window.scrollAreas.add()) {
        ScrollArea& area = *added;
        toolkit.scrollAreaCounter += 1;
        area.id = toolkit.scrollAreaCounter;
        area.x = static_cast<int16_t>(x);
        area.y = static_cast<int16_t>(y);
        area.width = static_cast<int16_t>(width);
        area.height = static_cast<int16_t>(height);
        area.showBar = true;
    }
    return 0;
}

bool addListItem(ScrollArea& area, const std::string& text) {
    // The list ends at item 1000; a longer listing keeps its first 1000 entries.
    if (area.itemCount() >= kMaxListItems) return false;
    area.items.push_back(ListItem{text});
    return true;
}

void clearListItems(ScrollArea& area) {
    // Swapped out rather than cleared, so a long listing gives its memory back.
    std::vector<ListItem>().swap(area.items);
}

const std::string& itemText(const ScrollArea& area, int item) {
    return item >= 1 && item <= area.itemCount() ? area.items[static_cast<size_t>(item - 1)].text : kNoText;
}

int scrollPixels(const ScrollArea& area) {
    const int overflow = area.itemCount() * kRowHeight - area.height + 3;
    if (overflow <= 0) return 0;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return static_cast<int>(std::nearbyint(static_cast<double>(overflow) * static_cast<double>(area.scroll) / 100.0));
}

int rowTop(const ScrollArea& area, int item) { return (item - 1) * kRowHeight - scrollPixels(area) + 1; }

bool itemInView(const ScrollArea& area, int item) {
    const int top = rowTop(area, item);
    return top > 0 && top < area.height - kRowHeight;
}

void drawScrollAreas(GuiWindow& window) {
    const bool active = isActiveWindow(window);
    for (const ScrollArea& area : window.scrollAreas) {
        if (!insideRect(0, 0, window.width, window.height, area.x + area.width, area.y + area.height, 0)) continue;
        const int left = window.x + area.x;
        const int top = window.y + area.y;
        const int right = left + area.width;
        const int bottom = top + area.height;

        if (insideRect(0, 0, window.width, window.height, area.x, area.y, 0)) {
            const int opacity = active ? 200 : 100;
            drawFrame(left, top, area.width, area.height, toolkit.scrollAreaBorder, skinSprite(SlotScrollFill),
                      skinSprite(SlotScrollCorner), skinSprite(SlotScrollSide), opacity);
            if (area.showBar) {
                drawQuadAt(SlotScrollLine, right - 8, top + 5, right - 3, top, right - 3, bottom, right - 8,
                           bottom - 5, opacity);
            }
            const int thumbOpacity = toolkit.dragTarget == barDrag(area) ? 100 : opacity;
            const int offset = static_cast<int>(std::nearbyint(
                static_cast<double>(area.scroll) * (area.height - 12) * 0.01 + 6.0));
            if (area.showBar) {
                drawQuadAt(SlotScrollBar, right - 10, top + offset - 5, right - 1, top + offset - 5, right - 1,
                           top + offset + 5, right - 10, top + offset + 5, thumbOpacity);
            }
        }

        if (area.selected > 0 && itemInView(area, area.selected)) {
            const int rowY = top + rowTop(area, area.selected);
            drawQuadAt(SlotScrollSelected, left, rowY, right, rowY, right, rowY + kRowHeight, left, rowY + kRowHeight,
                       125);
        }
        for (int item = 1; item <= area.itemCount(); ++item) {
            if (itemInView(area, item)) drawText(left, top + rowTop(area, item) - 3, itemText(area, item));
        }
    }
}

void updateScrollArea(ScrollArea& area, int left, int top, int px, int py) {
    const int e = toolkit.scrollAreaBorder;
    const int right = left + area.width;
    const int bottom = top + area.height;

    if (insideRect(left - e, top - e, right + e, bottom + e, px, py, 0)) {
        area.state = toolkit.PointerState != PointerUp ? toolkit.PointerState : static_cast<int16_t>(-1);
        if ((area.state == PointerPressed || area.state == PointerDoublePressed) && px < right - 10) {
            const int oldSelected = area.selected;
            // Rows start one pixel below the top, so a press on the top pixel row already hits item 1.
            const double row = std::ceil(static_cast<double>(py - top + scrollPixels(area) + 1) / kRowHeight);
            area.selected = static_cast<int16_t>(row);
            // A double press counts only when both presses land on the same item.
            if (area.selected != oldSelected && area.state == PointerDoublePressed) area.state = PointerPressed;
            if (area.selected > area.itemCount()) area.selected = 0;
        }
        area.scroll = static_cast<float>(static_cast<double>(area.scroll) -
                                         toolkit.mouseWheel * 100.0 / (area.itemCount() + 1));
    } else {
        area.state = 0;
    }

    const DragTarget bar = barDrag(area);
    if (area.showBar && insideRect(right - e - 10, top - e, right + e, bottom + e, px, py, 0) &&
        area.state == PointerHeld && toolkit.dragTarget.kind == DragKind::none) {
        toolkit.dragTarget = bar;
    }
    if (toolkit.dragTarget == bar) {
        const int span = area.height - 12;
        const int along = py - top - 5;
        if (span != 0) {
            area.scroll = static_cast<float>(static_cast<double>(along) / span * 100.0);
        } else {
            // The quotient is infinite or undefined here; the clamp below settles on the end it points to.
            area.scroll = along > 0 ? 100.0f : 0.0f;
        }
    }

    if (std::isnan(area.scroll) || area.scroll < 0.0f) area.scroll = 0.0f;
    if (area.scroll > 100.0f) area.scroll = 100.0f;
}

void updateScrollAreas(GuiWindow& window) {
    const int px = platform::mouseX();
    const int py = platform::mouseY();
    for (ScrollArea& area : window.scrollAreas) {
        updateScrollArea(area, window.x + area.x, window.y + area.y, px, py);
    }
}
