// The skin: toolkit artwork loaded into a fixed block of sprite numbers, and the nine-piece
// frame painter that windows, buttons, scroll areas, text boxes and selections are drawn with.
#pragma once

#include <cstdint>
#include <string>

// Skin slots, numbered from skinBase. A framed box is drawn from three pieces: a fill, a corner
// (drawn top-left, turned for the others) and a side (its top row along the outer edge). The art
// files keep their own names: the corner pieces are the "...edge.bmp" files and the sides the
// "...vertex.bmp" files (see skin.cpp).
enum SkinSlot : int {
    SlotFill = 0, SlotClose = 1, SlotMinimize = 2, SlotCorner = 3, SlotSide = 4, SlotResize = 5,
    SlotBlank = 6, SlotButtonFill = 7, SlotButtonCorner = 8, SlotButtonSide = 9, SlotMaximize = 10,
    SlotNoBmp = 11, SlotTrackbarFill = 12, SlotTrackbarCorner = 13, SlotTrackbarSide = 14,
    SlotTrackbarLine = 15, SlotTrackbarBar = 16, SlotScrollFill = 17, SlotScrollCorner = 18,
    SlotScrollSide = 19, SlotScrollLine = 20, SlotScrollBar = 21, SlotScrollSelected = 22,
    SlotBackdrop = 23, SlotFirstSnapshot = 24, SlotLastSnapshot = 34,
    SlotCheckboxFill = 35, SlotCheckboxCorner = 36, SlotCheckboxSide = 37, SlotCheckboxChecked = 38,
    SlotFont = 39, SlotTextBoxFill = 40, SlotTextBoxCorner = 41, SlotTextBoxSide = 42,
    SlotTextBoxCursor = 43, SlotSelectFill = 44, SlotSelectCorner = 45, SlotSelectSide = 46,
};

int32_t skinSprite(int slot);  // skinBase + slot
// Loads the artwork and the text style from dataFolder ("" for the working folder, else ending in
// "/") into the sprites from base on, for a screen of width x height.
void loadSkin(int32_t base, int32_t width, int32_t height, const std::string& dataFolder);
void drawFrame(int32_t x, int32_t y, int32_t width, int32_t height, int32_t border, int32_t fillSprite,
               int32_t cornerSprite, int32_t sideSprite, int32_t opacity);
