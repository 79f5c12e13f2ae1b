// The text style: a bitmap font picture plus a hand-written file of glyph positions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

struct Glyph {
    std::string character;  // copy of the entry's key
    int16_t x = 0;          // left edge in the font picture
    int16_t width = 0;      // width in the picture and pen advance
};

struct TextStyle {
    int16_t fontSprite = 0;
    int32_t styleHeight = 0;
    std::unordered_map<std::string, Glyph> glyphMap;
    std::string styleKey;                    // key of the line last split
    std::array<std::string, 21> styleFields; // fields 1..20 of the line last split
};

extern TextStyle textStyle;

void resetTextStyle();
// Opens the style read-only: a missing file is not created and a read-only one loads. A relative
// font picture path is taken from pictureFolder ("" = the working folder), the data folder's root.
int loadTextStyle(int spriteNumber, int fileNumber, const std::string& path, const std::string& pictureFolder = "");
void splitStyleLine(const std::string& line);
Glyph lookupGlyph(const std::string& key);  // {.., 0, 0} when missing; adds nothing
