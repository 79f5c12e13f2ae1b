// The text style loader: reads a style file (height, font picture, one glyph per line) into the
// one TextStyle instance. Owns textStyle, its glyph map and the loader's line-splitting scratch.
#include "textstyle/textstyle.h"

#include <cmath>
#include <cstdint>

#include "platform/platform.h"
#include "platform/textutil.h"

TextStyle textStyle;

namespace {

constexpr int kMaxFields = 20;
constexpr size_t kGlyphHashSlots = 512;

// Glyph positions are written for a 32-pixel font; a half goes to the even neighbour.
// The product is formed in double: both factors are exact there, so the rounding sees the true value.
int16_t scaleToPixels(double value, float scale) {
    const double scaled = std::nearbyint(value * static_cast<double>(scale));
    // Out-of-range results (absurd heights) keep their low 16 bits, like every other 16-bit store.
    const double clamped = std::fmax(std::fmin(scaled, 9.0e18), -9.0e18);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(clamped)));
}

// "(", ")" and the space cannot be written as keys of the line format, so they have stand-ins.
std::string glyphKey(const std::string& key) {
    if (key == "!1") return "(";
    if (key == "!2") return ")";
    if (key == "!3") return " ";
    return key;
}

}  // namespace

void resetTextStyle() {
    textStyle = TextStyle{};
    textStyle.glyphMap.reserve(kGlyphHashSlots);
}

Glyph lookupGlyph(const std::string& key) {
    const auto found = textStyle.glyphMap.find(key);
    if (found == textStyle.glyphMap.end()) return Glyph{key, 0, 0};
    return found->second;
}

void splitStyleLine(const std::string& line) {
    for (int j = 1; j <= kMaxFields; ++j) textStyle.styleFields[j].clear();
    const int p = textFind(line, "(");
    textStyle.styleKey = p > 1 ? line.substr(0, static_cast<size_t>(p - 1)) : std::string();
    int start = p + 1;
    const int n = textCount(line, ",");
    // Only the first 20 fields have a place; the rest of a longer line is not split at all.
    const int last = n + 1 < kMaxFields ? n + 1 : kMaxFields;
    for (int j = 1; j <= last; ++j) {
        const int e = textFind(line, j <= n ? "," : ")", start);
        if (e > 0) textStyle.styleFields[j] = textMiddle(line, start, e - start);
        start = e + 1;
    }
}

int loadTextStyle(int spriteNumber, int fileNumber, const std::string& path, const std::string& pictureFolder) {
    textStyle.fontSprite = static_cast<int16_t>(spriteNumber);
    std::string previousKey;
    // Only read: installed styles are read-only, and a missing style must not be created.
    if (!platform::openFileForReading(fileNumber, path)) return 0;

    splitStyleLine(platform::readLine(fileNumber));
    textStyle.styleHeight = static_cast<int32_t>(static_cast<uint32_t>(textToInteger(textStyle.styleFields[1])));

    splitStyleLine(platform::readLine(fileNumber));
    const std::string& picture = textStyle.styleFields[1];
    const bool relative = !picture.empty() && picture.front() != '/' && picture.front() != '\\';
    platform::loadSprite(spriteNumber, relative ? pictureFolder + picture : picture);

    const float scale = static_cast<float>(textStyle.styleHeight) / 32.0f;
    while (!platform::endOfFile(fileNumber)) {
        splitStyleLine(platform::readLine(fileNumber));
        const std::string key = glyphKey(textStyle.styleKey);

        Glyph& glyph = textStyle.glyphMap[key];
        glyph.character = key;
        const auto written = static_cast<int16_t>(static_cast<uint16_t>(textToInteger(textStyle.styleFields[1])));
        glyph.x = scaleToPixels(written, scale);
        glyph.width = scaleToPixels(14.0, scale);
        if (!previousKey.empty()) {
            Glyph& previous = textStyle.glyphMap[previousKey];
            previous.width = static_cast<int16_t>(glyph.x - previous.x);
        }
        previousKey = key;
    }
    platform::closeFile(fileNumber);
    return 1;
}
