// Drawing and measuring text with the loaded text style: one keyed display of a clipped strip of
// the font picture per character. No state of its own; reads textStyle.
#include "textstyle/text.h"

#include <cstdint>

#include "platform/platform.h"
#include "textstyle/textstyle.h"

namespace {

// Larger than any picture: a clip to this is clamped to the whole picture.
constexpr int kWholePicture = 1 << 30;

const Glyph kNoGlyph{};

// Each byte is its own one-character key; a byte without an entry is an empty glyph.
const Glyph& glyphOf(char ch) {
    const auto found = textStyle.glyphMap.find(std::string(1, ch));
    return found == textStyle.glyphMap.end() ? kNoGlyph : found->second;
}

}  // namespace

void drawText(int x, int y, const std::string& text) {
    const int sprite = textStyle.fontSprite;
    for (const char ch : text) {
        const Glyph& glyph = glyphOf(ch);
        // The previous character left the sprite clipped; widen it again to read the true height.
        platform::clipSprite(sprite, 0, 0, kWholePicture, kWholePicture);
        const int height = platform::spriteHeight(sprite);
        platform::clipSprite(sprite, glyph.x, 0, glyph.width, height);
        if (glyph.width > 0 && platform::spriteWidth(sprite) > 0) platform::displaySpriteKeyed(sprite, x, y);
        x += glyph.width;
    }
}

int textWidth(const std::string& text) {
    int16_t width = 0;
    for (const char ch : text) width = static_cast<int16_t>(width + glyphOf(ch).width);
    return width;
}

int textHeight(const std::string&) { return textStyle.styleHeight; }
