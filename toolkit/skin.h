// The skin: toolkit artwork loaded into a fixed block of sprite numbers, and the nine-piece
// frame painter that windows, buttons, scroll areas, text boxes and selections are drawn with.
#pragma once

#include <cstdint>

enum SkinSlot : int {
    SlotFill = 0, SlotClose = 1, SlotMinimize = 2, SlotEdge = 3, SlotVertex = 4, SlotResize = 5,
    SlotBlank = 6, SlotButtonFill = 7, SlotButtonEdge = 8, SlotButtonVertex = 9, SlotMaximize = 10,
    SlotNoBmp = 11, SlotTrackbarFill = 12, SlotTrackbarEdge = 13, SlotTrackbarVertex = 14,
    SlotTrackbarLine = 15, SlotTrackbarBar = 16, SlotScrollFill = 17, SlotScrollEdge = 18,
    SlotScrollVertex = 19, SlotScrollLine = 20, SlotScrollBar = 21, SlotScrollSelected = 22,
    SlotBackdrop = 23, SlotFirstSnapshot = 24, SlotLastSnapshot = 34,
    SlotCheckboxFill = 35, SlotCheckboxEdge = 36, SlotCheckboxVertex = 37, SlotCheckboxChecked = 38,
    SlotFont = 39, SlotTextBoxFill = 40, SlotTextBoxEdge = 41, SlotTextBoxVertex = 42,
    SlotTextBoxCursor = 43, SlotSelectFill = 44, SlotSelectEdge = 45, SlotSelectVertex = 46,
};

int32_t skinSprite(int slot);  // skinBase + slot
void loadSkin(int32_t base, int32_t width, int32_t height);
void drawFrame(int32_t x, int32_t y, int32_t width, int32_t height, int32_t border, int32_t fillSprite,
               int32_t cornerSprite, int32_t sideSprite, int32_t opacity);
