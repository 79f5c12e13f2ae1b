// Scroll-area lists: rows of 16 pixels, selection, double press, wheel, draggable thumb.
#pragma once

#include <string>

#include "toolkit/window.h"

int32_t addScrollArea(GuiWindow& window, int x, int y, int width, int height);
bool addListItem(ScrollArea& area, const std::string& text);  // false when the list is full
void clearListItems(ScrollArea& area);                        // an empty list; its memory is freed
const std::string& itemText(const ScrollArea& area, int item);  // "" for 0 and numbers past the list
int scrollPixels(const ScrollArea& area);
int rowTop(const ScrollArea& area, int item);
bool itemInView(const ScrollArea& area, int item);  // row wholly inside, both ends strict
void drawScrollAreas(GuiWindow& window);
void updateScrollAreas(GuiWindow& window);
// The behaviour of one area for a pointer at px, py, the area's inner rectangle at left, top on screen.
void updateScrollArea(ScrollArea& area, int left, int top, int px, int py);
