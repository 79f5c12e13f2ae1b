// Drawing and measuring text: glyph strips clipped from the font picture and shown keyed, pen
// advance by glyph width (negative too), clipping at the picture edge, 16-bit width wrap.
#include "style_fixture.h"
#include "textstyle/text.h"

namespace {

using harness::pixel;
using harness::rgb;

// A 12 x 3 font picture: columns 0-3 red shades, 4-7 green shades, 8-11 blue shades; row 1 of the
// green glyph has a black (transparent) pixel at column 5.
class TextTest : public StyleTest {
protected:
    static constexpr uint32_t kBackground = 0x404040;

    static uint32_t fontColour(int x, int y) {
        if (x == 5 && y == 1) return 0;
        const int shade = 100 + 10 * (x % 4) + 40 * y;
        if (x < 4) return rgb(shade, 1, 1);
        if (x < 8) return rgb(1, shade, 1);
        return rgb(1, 1, shade);
    }

    void SetUp() override {
        StyleTest::SetUp();
        platform::createSprite(kFontSprite, 12, 3);
        platform::startDrawing(kFontSprite);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 12; ++x) platform::plot(x, y, fontColour(x, y));
        platform::stopDrawing();
        textStyle.fontSprite = kFontSprite;
        textStyle.styleHeight = 16;
        addGlyph("r", 0, 4);
        addGlyph("g", 4, 4);
        addGlyph("b", 8, 4);
        platform::clearScreen(kBackground);
    }

    static void addGlyph(const std::string& key, int x, int width) {
        textStyle.glyphMap[key] = Glyph{key, static_cast<int16_t>(x), static_cast<int16_t>(width)};
    }

    // The font picture's columns [from, from + count) must appear at screen column left.
    static void expectColumns(int left, int top, int from, int count) {
        for (int i = 0; i < count; ++i)
            for (int y = 0; y < 3; ++y) {
                const uint32_t want = fontColour(from + i, y) == 0 ? kBackground : fontColour(from + i, y);
                EXPECT_EQ(pixel(left + i, top + y), want) << "screen " << left + i << "," << top + y;
            }
    }

    static void expectBackground(int left, int top, int width) {
        for (int i = 0; i < width; ++i)
            for (int y = 0; y < 3; ++y) EXPECT_EQ(pixel(left + i, top + y), kBackground) << left + i << "," << top + y;
    }
};

TEST_F(TextTest, GlyphsAreDrawnSideBySideWithBlackTransparent) {
    drawText(50, 20, "gbr");
    expectColumns(50, 20, 4, 4);
    expectColumns(54, 20, 8, 4);
    expectColumns(58, 20, 0, 4);
    expectBackground(62, 20, 3);
    expectBackground(47, 20, 3);
    for (int x = 50; x < 62; ++x) {
        EXPECT_EQ(pixel(x, 19), kBackground);
        EXPECT_EQ(pixel(x, 23), kBackground);
    }
}

TEST_F(TextTest, UnknownCharactersDrawNothingAndDoNotMoveThePen) {
    drawText(50, 20, "r?b");
    expectColumns(50, 20, 0, 4);
    expectColumns(54, 20, 8, 4);
    EXPECT_EQ(textWidth("r?b"), 8);
    EXPECT_EQ(textStyle.glyphMap.count("?"), 0u);
}

TEST_F(TextTest, NegativeWidthDrawsNothingAndMovesThePenBack) {
    addGlyph("n", 4, -3);
    drawText(50, 20, "rnb");
    expectColumns(50, 20, 0, 1);
    expectColumns(51, 20, 8, 4);  // "b" starts at 50 + 4 - 3
    EXPECT_EQ(textWidth("rnb"), 5);
}

TEST_F(TextTest, GlyphsReachingPastThePictureAreCutButAdvanceFully) {
    addGlyph("e", 10, 6);   // only columns 10 and 11 exist
    addGlyph("o", 20, 5);   // wholly outside: nothing
    drawText(50, 20, "eor");
    expectColumns(50, 20, 10, 2);
    expectBackground(52, 20, 9);
    expectColumns(61, 20, 0, 4);
    EXPECT_EQ(textWidth("eor"), 15);
}

TEST_F(TextTest, EveryGlyphShowsThePicturesFullHeight) {
    // Someone left the font clipped to one row; the next text still shows all three.
    platform::clipSprite(kFontSprite, 0, 0, 12, 1);
    drawText(50, 20, "rg");
    expectColumns(50, 20, 0, 8);
}

TEST_F(TextTest, DrawingLeavesTheFontClippedToTheLastGlyph) {
    drawText(50, 20, "rb");
    EXPECT_EQ(platform::spriteWidth(kFontSprite), 4);
    EXPECT_EQ(platform::spriteHeight(kFontSprite), 3);
}

TEST_F(TextTest, EmptyTextDrawsNothingButKeepsItsHeight) {
    drawText(50, 20, "");
    expectBackground(50, 20, 12);
    EXPECT_EQ(textWidth(""), 0);
    EXPECT_EQ(textHeight(""), 16);
    EXPECT_EQ(textHeight("rgb"), 16);
}

TEST_F(TextTest, WidthWrapsAroundAtSixteenBits) {
    addGlyph("W", 0, 20000);
    EXPECT_EQ(textWidth("W"), 20000);
    EXPECT_EQ(textWidth("WW"), 40000 - 65536);
    EXPECT_EQ(textWidth("WWWr"), static_cast<int16_t>(60004));
}

TEST_F(TextTest, TextOfAllByteValuesIsLookedUpByteForByte) {
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    addGlyph(std::string(1, '\xff'), 8, 4);
    EXPECT_EQ(textWidth(all), 16);  // "b", "g", "r" and byte 255
    drawText(0, 40, all);
}

TEST_F(TextTest, NoStyleLoadedMeasuresZeroAndDrawsNothing) {
    resetTextStyle();
    drawText(50, 20, "rgb");
    expectBackground(50, 20, 12);
    EXPECT_EQ(textWidth("rgb"), 0);
    EXPECT_EQ(textHeight("rgb"), 0);
}

TEST_F(TextTest, MissingPictureMeasuresButDrawsNothing) {
    platform::freeSprite(kFontSprite);
    drawText(50, 20, "rgb");
    expectBackground(50, 20, 12);
    EXPECT_EQ(textWidth("rgb"), 12);
}

TEST_F(TextTest, LoadedStyleDrawsFromItsPicture) {
    // The same picture through the loader: positions written for height 32 at height 16.
    ASSERT_TRUE(platform::saveSprite(kFontSprite, path("font.bmp")));
    platform::freeSprite(kFontSprite);
    resetTextStyle();
    writeFile("s.txt", "h(16)\np(" + path("font.bmp") + ")\nr(0)\ng(8)\nb(16)\n");
    ASSERT_EQ(load("s.txt"), 1);
    EXPECT_EQ(textWidth("rgb"), 4 + 4 + 7);
    drawText(30, 60, "brg");  // "b" is last in the file: 7 wide, though only 4 columns remain
    expectColumns(30, 60, 8, 4);
    expectBackground(34, 60, 3);
    expectColumns(37, 60, 0, 8);
}

}  // namespace
