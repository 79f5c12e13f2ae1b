// The widget records that live in a window's fixed tables: buttons, labels, scroll areas, text boxes.
// Coordinates are relative to the window's x and y. A slot whose id is 0 is free and ends every walk.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct Button {
    int32_t sprite = 0;   // sprite recorded for the button (the blank skin slot 6); not drawn
    int16_t x = 0, y = 0, width = 0, height = 0;
    std::string text;     // caption, drawn centred
    int16_t state = 0;    // 0 outside, -1 hovered with the button up, else the pointer state 1..4
    int32_t id = 0;       // 0 while the slot is free
};

struct Label {
    int16_t x = 0, y = 0;
    int16_t red = 0, green = 0, blue = 0;  // recorded white; the glyphs keep the font's colours
    std::string text;
    int32_t id = 0;
};

constexpr int kMaxListItems = 1000;

struct ScrollArea {
    int16_t x = 0, y = 0, width = 0, height = 0;
    std::array<std::string, kMaxListItems + 1> items;   // 1..itemCount; index 0 never set
    std::array<uint8_t, kMaxListItems + 1> itemRed{};
    std::array<uint8_t, kMaxListItems + 1> itemGreen{};
    std::array<uint8_t, kMaxListItems + 1> itemBlue{};
    int16_t itemCount = 0;
    int16_t selected = 0;  // 0 = none
    float scroll = 0.0f;   // percent: 0 top of the list, 100 its end
    int16_t state = 0;
    uint8_t showBar = 0;
    int32_t id = 0;
};

struct TextBox {
    int16_t x = 0, y = 0, width = 0, height = 0;
    std::string text;
    uint8_t active = 0;          // 1 while the box has the keyboard focus
    int16_t selectionStart = 0;  // index where the selection was begun
    int16_t selectionEnd = 0;    // the other end; no selection while equal
    int16_t cursor = 0;          // characters before the cursor
    int16_t blink = 0;           // cursor opacity 0..255
    int16_t state = 0;
    int16_t backspaceRepeat = 0; // ticks of the Backspace hold (less 3 per repeat)
    int32_t id = 0;
};

// Reserved tables of the window record: nothing fills them, every walk ends at once.
struct ReservedWidget {
    int32_t id = 0;
};

constexpr int kWidgetSlots = 101;  // slots 0..100; slot 0 is never used
