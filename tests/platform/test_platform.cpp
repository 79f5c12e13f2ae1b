// Tests of the SDL-backed platform, headless: screen and sprite pixels, BMP bytes, quads to the
// pixel, the keyboard and mouse snapshot model, scripted events, time and chance, re-initialising.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/harness.h"

namespace {

using harness::rgb;
using platform::InputEvent;

// Two numbers let a test hold a source picture and a result side by side.
constexpr int kArt = 5;    // sprite numbers used by the tests
constexpr int kOther = 6;

// Gives each test a headless platform with an 800 x 600 screen, black all over. There is no
// TearDown, so a test relies on SetUp and on what it creates itself, not on what ran before it.
class Platform : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test draws on a screen
        // that was not opened.
        ASSERT_TRUE(platform::init(true));
        ASSERT_TRUE(platform::openScreen(800, 600));
        // Many tests count pixels that are not 0 as drawn, which holds only on a black start.
        platform::clearScreen(0);
    }
};

// A sprite whose pixel (x, y) is colourAt(x, y), drawn through plot like every caller does.
void makeArt(int n, int w, int h, const std::function<uint32_t(int, int)>& colourAt) {
    // Creating over a used number replaces the old picture, so a loop may call this again with
    // another size.
    platform::createSprite(n, w, h);
    // plot writes to the current target; this makes the sprite that target until stopDrawing.
    platform::startDrawing(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) platform::plot(x, y, colourAt(x, y));
    // Display calls follow the drawing target too. Left set, it would send a test's next
    // displaySprite into the sprite and not onto the screen.
    platform::stopDrawing();
}

// Every texel different and none black: column and row can be read back from the colour.
uint32_t texel(int x, int y) { return rgb(40 + 20 * x, 40 + 20 * y, 200); }

// Pixels of the screen rectangle that are not `colour`, as "x,y" texts, for readable failures.
std::vector<std::string> pixelsNot(int x0, int y0, int w, int h, uint32_t colour) {
    // An empty result means the whole rectangle has the colour. On failure the list, row by row,
    // shows where the picture is off.
    std::vector<std::string> wrong;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (platform::screenPixel(x, y) != colour) wrong.push_back(std::to_string(x) + "," + std::to_string(y));
    return wrong;
}

// How many pixels in a frame around a rectangle are not black: the rectangle must not spill.
int spillAround(int x0, int y0, int w, int h) {
    int spill = 0;
    // The frame is two pixels wide: around a 4 x 4 quad it checks 8 * 8 - 16 = 48 pixels.
    // Coordinates off the screen read as 0, so a rectangle at (0, 0) counts no spill there.
    for (int y = y0 - 2; y < y0 + h + 2; ++y)
        for (int x = x0 - 2; x < x0 + w + 2; ++x) {
            // The rectangle itself is left out; what it must show is checked separately by the
            // callers.
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            if (!inside && platform::screenPixel(x, y) != 0) ++spill;
        }
    return spill;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
    // Binary mode and stream buffer iterators take the bytes as they are, with no whitespace
    // skipped. A file that cannot be opened gives an empty vector, which the exact comparison then
    // reports.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    // Opening empties an existing file, so a shorter content leaves no old tail. The stream closes
    // as the function returns, which puts the bytes in the file before the caller loads it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- Screen and sprites ----------------------------------------------------------------------

TEST_F(Platform, ScreenClearsAndReadsBackColourValues) {
    EXPECT_EQ(platform::screenWidth(), 800);
    EXPECT_EQ(platform::screenHeight(), 600);
    platform::clearScreen(rgb(1, 2, 3));
    EXPECT_EQ(platform::screenPixel(0, 0), rgb(1, 2, 3));
    EXPECT_EQ(platform::screenPixel(799, 599), rgb(1, 2, 3));
    // One past the right edge and one above the top: reading outside gives 0 and does not fail,
    // which spillAround depends on near the edges.
    EXPECT_EQ(platform::screenPixel(800, 0), 0u);
    EXPECT_EQ(platform::screenPixel(0, -1), 0u);
}

TEST_F(Platform, SpriteIsBlackAndAUsedNumberIsReplaced) {
    platform::createSprite(kArt, 3, 2);
    EXPECT_TRUE(platform::spriteExists(kArt));
    EXPECT_EQ(platform::spritePixel(kArt, 2, 1), 0u);
    platform::startDrawing(kArt);
    platform::plot(2, 1, rgb(9, 9, 9));
    // Width 3 makes x = 3 the first column outside.
    platform::plot(3, 1, rgb(9, 9, 9));   // outside: ignored
    platform::plot(-1, 0, rgb(9, 9, 9));
    platform::stopDrawing();
    EXPECT_EQ(platform::spritePixel(kArt, 2, 1), rgb(9, 9, 9));

    // Same number, new size. The pixel (2, 1) coloured above lies inside the new picture as well,
    // so reading black there shows that the old pixels are gone.
    platform::createSprite(kArt, 7, 5);
    EXPECT_EQ(platform::spriteWidth(kArt), 7);
    EXPECT_EQ(platform::spriteHeight(kArt), 5);
    EXPECT_EQ(platform::spritePixel(kArt, 2, 1), 0u);

    platform::freeSprite(kArt);
    EXPECT_FALSE(platform::spriteExists(kArt));
    // A freed number reports size 0, as an empty one does.
    EXPECT_EQ(platform::spriteWidth(kArt), 0);
    platform::displaySprite(kArt, 0, 0);  // an empty number draws nothing and does not crash
    platform::drawQuad(kArt, 0, 0, 255);
}

TEST_F(Platform, DisplayClipsAtTheScreenEdges) {
    makeArt(kArt, 4, 4, texel);
    // drawn is the number of art pixels left on the screen. At (-2, -3) columns 2 and 3 and row 3
    // remain, 2 * 1 = 2; at (798, 597) two columns and three rows fit, 2 * 3 = 6.
    struct Case { int x, y, drawn; };
    // Positions at the ends of the int range (a huge pan) draw nothing and compute nothing that overflows.
    const Case cases[] = {{-2, -3, 2}, {798, 597, 6}, {-4, 0, 0}, {800, 10, 0}, {100, 100, 16}, {-3, 599, 1},
                          {INT_MIN, 10, 0}, {10, INT_MIN, 0}, {INT_MAX, 10, 0}, {10, INT_MAX, 0},
                          {INT_MIN, INT_MIN, 0}, {INT_MAX, INT_MAX, 0}};
    for (const Case c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        platform::clearScreen(0);
        platform::displaySprite(kArt, c.x, c.y);
        int drawn = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                // The difference is taken in 64 bits because 0 - INT_MIN is 2147483648, one more
                // than an int holds.
                const long long dx = static_cast<long long>(x) - c.x, dy = static_cast<long long>(y) - c.y;
                const bool inArt = dx >= 0 && dy >= 0 && dx < 4 && dy < 4;
                // The narrowing casts run only when the pixel is inside the art, where dx and dy
                // are 0 to 3.
                const uint32_t want = inArt ? texel(static_cast<int>(dx), static_cast<int>(dy)) : 0u;
                if (platform::screenPixel(x, y) != want) ADD_FAILURE() << "pixel " << x << "," << y;
                drawn += inArt;
            }
        // Ties the expectation to a count worked out by hand, so a mistake in inArt cannot pass
        // unnoticed.
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST_F(Platform, KeyedDisplaySkipsExactlyBlack) {
    // One black pixel between two that differ from black by a single step in one channel: the key
    // must be exact, with no tolerance.
    makeArt(kArt, 3, 1, [](int x, int) { return x == 1 ? 0u : x == 0 ? rgb(1, 0, 0) : rgb(0, 0, 1); });
    platform::clearScreen(rgb(50, 60, 70));
    platform::displaySpriteKeyed(kArt, 10, 10);
    EXPECT_EQ(platform::screenPixel(10, 10), rgb(1, 0, 0));  // nearly black is still drawn
    EXPECT_EQ(platform::screenPixel(11, 10), rgb(50, 60, 70));
    EXPECT_EQ(platform::screenPixel(12, 10), rgb(0, 0, 1));
    // The plain display over the same place copies the black pixel too, which shows that the gap
    // came from the keyed call and not from the art.
    platform::displaySprite(kArt, 10, 10);
    EXPECT_EQ(platform::screenPixel(11, 10), 0u);
}

TEST_F(Platform, ClipShowsAPartClampedToThePicture) {
    makeArt(kArt, 6, 4, texel);
    struct Case { int x, y, w, h; int clipX, clipY, clipW, clipH; };
    // The wanted part is cut against the 6 x 4 picture. The third case asks for x -2..1 and y
    // -1..1, of which columns 0..1 and rows 0..1 exist, so 2 x 2 remains. The fourth starts at 7,
    // is moved to 6 and has no width left.
    const Case cases[] = {
        {1, 1, 2, 2, 1, 1, 2, 2},
        {4, 0, 10, 4, 4, 0, 2, 4},     // reaches past the right edge: cut there
        {-2, -1, 4, 3, 0, 0, 2, 2},    // starts before the picture
        {7, 0, 3, 4, 6, 0, 0, 4},      // wholly right of it: nothing
        {2, 0, -3, 4, 2, 0, 0, 4},     // negative width: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        // The sprite is not made again between cases, so each clip must count from the whole
        // picture and not from the last clip: the second case starts at column 4 after the first
        // left only columns 1 and 2.
        platform::clipSprite(kArt, c.x, c.y, c.w, c.h);
        // After a clip, width and height are those of the shown part.
        EXPECT_EQ(platform::spriteWidth(kArt), c.clipW);
        EXPECT_EQ(platform::spriteHeight(kArt), c.clipH);
        platform::clearScreen(0);
        platform::displaySprite(kArt, 20, 30);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // The window of 8 x 6 is larger than any clipped part in the table, so pixels
                // shown beyond the clip would be caught as well.
                const bool shown = x < c.clipW && y < c.clipH;
                EXPECT_EQ(platform::screenPixel(20 + x, 30 + y), shown ? texel(c.clipX + x, c.clipY + y) : 0u)
                    << x << "," << y;
            }
    }
    // spritePixel still addresses the whole picture.
    EXPECT_EQ(platform::spritePixel(kArt, 5, 3), texel(5, 3));
}

TEST_F(Platform, GrabCopiesOnlyRectanglesWhollyOnScreen) {
    makeArt(kArt, 4, 4, texel);
    // Puts the art into the bottom right corner, so texel (0, 0) is at (796, 596) and texel (3, 3)
    // on the last screen pixel.
    platform::displaySprite(kArt, 796, 596);
    // 797 + 3 = 800, so this rectangle just fits; it begins one pixel into the art, at texel (1,
    // 1).
    platform::grabSprite(kOther, 797, 597, 3, 3);
    ASSERT_TRUE(platform::spriteExists(kOther));
    EXPECT_EQ(platform::spriteWidth(kOther), 3);
    EXPECT_EQ(platform::spritePixel(kOther, 0, 0), texel(1, 1));
    EXPECT_EQ(platform::spritePixel(kOther, 2, 2), texel(3, 3));

    struct Case { int x, y, w, h; };
    // One fault per case: 797 + 4 = 801 passes the right edge, x starts at -1, 598 + 3 = 601
    // passes the bottom, and a width of 0 holds nothing.
    for (const Case c : {Case{797, 597, 4, 3}, Case{-1, 0, 10, 10}, Case{0, 598, 5, 3}, Case{10, 10, 0, 5}}) {
        platform::grabSprite(kOther, c.x, c.y, c.w, c.h);
        // A refused grab leaves the earlier sprite in place. None of the refused widths is 3, so
        // the width alone tells whether one got through.
        EXPECT_EQ(platform::spriteWidth(kOther), 3) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

// box, plot and displaySprite share one target, chosen by startDrawing: first a sprite, then the
// screen by its own constant.
TEST_F(Platform, DisplayAndBoxLandOnTheCurrentDrawingTarget) {
    makeArt(kArt, 2, 2, texel);
    platform::createSprite(kOther, 5, 5);
    platform::startDrawing(kOther);
    // The arguments are a corner and a size: the box covers x 1..3 and y 1..2, which is why (3, 2)
    // is filled and (4, 2) stays black.
    platform::box(1, 1, 3, 2, rgb(7, 7, 7));
    platform::displaySprite(kArt, 3, 3);  // into the sprite, cut at its edge
    platform::stopDrawing();
    EXPECT_EQ(platform::spritePixel(kOther, 0, 0), 0u);
    EXPECT_EQ(platform::spritePixel(kOther, 1, 1), rgb(7, 7, 7));
    EXPECT_EQ(platform::spritePixel(kOther, 3, 2), rgb(7, 7, 7));
    EXPECT_EQ(platform::spritePixel(kOther, 4, 2), 0u);
    // The art's texel (1, 1), shown from (3, 3), falls on the last pixel of the 5 x 5 sprite.
    EXPECT_EQ(platform::spritePixel(kOther, 4, 4), texel(1, 1));
    EXPECT_EQ(platform::screenPixel(4, 4), 0u);  // the screen is untouched

    platform::startDrawing(platform::kScreenTarget);
    platform::box(10, 10, 2, 2, rgb(1, 1, 1));
    platform::plot(12, 12, rgb(2, 2, 2));
    platform::stopDrawing();
    EXPECT_EQ(pixelsNot(10, 10, 2, 2, rgb(1, 1, 1)).size(), 0u);
    EXPECT_EQ(platform::screenPixel(12, 12), rgb(2, 2, 2));
    // This pixel touches both the box, which ends at x = 11, and the plotted point below it, but
    // belongs to neither.
    EXPECT_EQ(platform::screenPixel(12, 11), 0u);
}

TEST_F(Platform, DefaultTextIsOneLineOnOpaqueBlack) {
    // Blue is neither the text's yellow nor its black background, so a pixel that is still blue
    // was not touched by the text.
    platform::clearScreen(rgb(0, 0, 255));
    platform::startDrawing(platform::kScreenTarget);
    platform::drawDefaultText(10, 20, "Hg|", rgb(255, 255, 0));
    platform::stopDrawing();
    int lit = 0, black = 0, top = 600, bottom = -1, right = -1;
    // bottom and right begin at -1 and top at 600, so if nothing were drawn the checks below would
    // fail and not pass by chance.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint32_t p = platform::screenPixel(x, y);
            if (p == rgb(0, 0, 255)) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            right = std::max(right, x);
            lit += p == rgb(255, 255, 0);
            black += p == 0;
        }
    EXPECT_GT(lit, 10);
    EXPECT_GT(black, lit);  // the background is drawn, opaque
    EXPECT_EQ(top, 20);
    EXPECT_EQ(bottom, 35);  // a 16-pixel line
    // Three characters starting at x = 10 may take at most ten columns each.
    EXPECT_LT(right, 10 + 3 * 10);
}

// ---- BMP files -------------------------------------------------------------------------------

TEST_F(Platform, SaveWritesTheExactBitmapBytes) {
    harness::TempDir dir;
    const std::string path = dir.path + "/odd.bmp";
    // 500 bytes are more than the 78 the picture needs, so a tail left from the old file would
    // break the comparison.
    writeBytes(path, std::vector<unsigned char>(500, 0xAB));  // overwritten, not appended to
    // 3 x 2: rows of 9 bytes padded to 12, bottom row first, blue-green-red.
    makeArt(kArt, 3, 2, [](int x, int y) { return rgb(10 * x + 1, 100 + y, 200 + x + y); });
    ASSERT_TRUE(platform::saveSprite(kArt, path));
    // Each row holds 3 * 3 = 9 bytes and 3 of padding, so two rows make 24 and the file 54 + 24 =
    // 78. The first pixel stored is (0, 1): blue 200 + 0 + 1 = 201, green 100 + 1 = 101, red 1.
    const std::vector<unsigned char> expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,         // size 54 + 24, offset 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,       // info size, width, height, planes, bits
        0, 0, 0, 0, 24, 0, 0, 0,                                 // no compression, image size
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,         // resolutions, colours
        201, 101, 1, 202, 101, 11, 203, 101, 21, 0, 0, 0,        // row y = 1
        200, 100, 1, 201, 100, 11, 202, 100, 21, 0, 0, 0,        // row y = 0
    };
    EXPECT_EQ(fileBytes(path), expected);

    // Loading it back gives the same picture.
    ASSERT_TRUE(platform::loadSprite(kOther, path));
    // The size must be right before the pixels are compared; two reads outside both pictures would
    // agree on 0.
    ASSERT_EQ(platform::spriteWidth(kOther), 3);
    ASSERT_EQ(platform::spriteHeight(kOther), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(platform::spritePixel(kOther, x, y), platform::spritePixel(kArt, x, y));
}

TEST_F(Platform, FailedSaveReportsFalseAndLeavesNoFile) {
    harness::TempDir dir;
    makeArt(kArt, 2, 2, texel);
    // The parent folder does not exist, and saving does not make it.
    EXPECT_FALSE(platform::saveSprite(kArt, dir.path + "/missing/a.bmp"));
    EXPECT_FALSE(platform::saveSprite(kArt, "/proc/fraktal-test.bmp"));  // unwritable even for root
    // The save must not leave its partial file behind either, so that name is checked too.
    EXPECT_FALSE(std::filesystem::exists("/proc/fraktal-test.bmp.part"));
    EXPECT_FALSE(platform::saveSprite(kOther, dir.path + "/empty.bmp"));  // no such sprite
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/empty.bmp"));
    std::filesystem::create_directory(dir.path + "/taken.bmp");          // the name is a folder
    EXPECT_FALSE(platform::saveSprite(kArt, dir.path + "/taken.bmp"));
    // A backslash in the path counts as a folder separator, so this writes back.bmp inside the
    // folder and not a file with a backslash in its name.
    EXPECT_TRUE(platform::saveSprite(kArt, dir.path + "\\back.bmp"));    // the system's separator
    // Listing the whole folder finds leftovers under any name, including temporary ones. The names
    // are sorted because the iterator gives them in no fixed order.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"back.bmp", "taken.bmp"}));
}

TEST_F(Platform, LoadOfABrokenFileLeavesTheNumberEmpty) {
    harness::TempDir dir;
    makeArt(kArt, 5, 3, texel);
    const std::string good = dir.path + "/good.bmp";
    ASSERT_TRUE(platform::saveSprite(kArt, good));
    // A sound file of 54 + 3 * 16 = 102 bytes to cut from. Cut at 54 + 24 it has a complete header
    // but only one and a half of its three rows.
    const std::vector<unsigned char> bytes = fileBytes(good);
    struct Case { const char* name; std::vector<unsigned char> content; };
    const Case cases[] = {
        {"header only", {bytes.begin(), bytes.begin() + 54}},
        {"half the pixels", {bytes.begin(), bytes.begin() + 54 + 24}},
        {"cut in the header", {bytes.begin(), bytes.begin() + 20}},
        {"junk", std::vector<unsigned char>(300, 0x5A)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path + "/broken.bmp";
        writeBytes(path, c.content);
        makeArt(kOther, 2, 2, texel);  // a picture that a failed load must not leave behind
        EXPECT_FALSE(platform::loadSprite(kOther, path));
        // The old 2 x 2 picture must be gone after the failure, so a caller that ignores the
        // result finds an empty number and not stale art.
        EXPECT_FALSE(platform::spriteExists(kOther));
        EXPECT_EQ(platform::spriteWidth(kOther), 0);
    }
    // A file that does not exist ends the same way as a broken one.
    EXPECT_FALSE(platform::loadSprite(kOther, dir.path + "/none.bmp"));
    EXPECT_FALSE(platform::spriteExists(kOther));
}

// ---- Quads -----------------------------------------------------------------------------------

// Where texel (tx, ty) of a 4 x 4 picture lands, relative to the quad's top-left, for each quarter turn.
struct Turn {
    // Clockwise, with y running down the screen. The lambdas capture nothing and so convert to
    // plain function pointers.
    float degrees;
    int (*screenX)(int tx, int ty);
    int (*screenY)(int tx, int ty);
};
// At 90 degrees texel (0, 0) goes to (3, 0): the top left corner becomes the top right. -90
// repeats the row for 270 and 450 the row for 90, so angles outside one full turn must wrap.
const Turn kTurns[] = {
    {0, [](int tx, int) { return tx; }, [](int, int ty) { return ty; }},
    {90, [](int, int ty) { return 3 - ty; }, [](int tx, int) { return tx; }},
    {180, [](int tx, int) { return 3 - tx; }, [](int, int ty) { return 3 - ty; }},
    {270, [](int, int ty) { return ty; }, [](int tx, int) { return 3 - tx; }},
    {-90, [](int, int ty) { return ty; }, [](int tx, int) { return 3 - tx; }},
    {450, [](int, int ty) { return 3 - ty; }, [](int tx, int) { return tx; }},
};

TEST_F(Platform, QuarterTurnsLandEveryTexelExactly) {
    makeArt(kArt, 4, 4, texel);
    platform::makeQuad(kArt);
    for (const Turn& t : kTurns) {
        SCOPED_TRACE(t.degrees);
        platform::clearScreen(0);
        // The angle is absolute and not added to the last one: the 180 that follows 90 must give a
        // half turn, not 270 degrees.
        platform::rotateQuad(kArt, t.degrees);
        // Drawing is bracketed here, while other tests call drawQuad on its own; the pixels must
        // be on the screen either way.
        platform::beginQuads();
        platform::drawQuad(kArt, 50, 60, 255);
        platform::endQuads();
        for (int ty = 0; ty < 4; ++ty)
            for (int tx = 0; tx < 4; ++tx)
                EXPECT_EQ(platform::screenPixel(50 + t.screenX(tx, ty), 60 + t.screenY(tx, ty)), texel(tx, ty))
                    << "texel " << tx << "," << ty;
        // A square turned by quarter turns about its centre keeps its place, so the same frame
        // must stay black for every angle.
        EXPECT_EQ(spillAround(50, 60, 4, 4), 0);
    }
}

TEST_F(Platform, QuarterTurnOfAWideQuadTurnsAboutItsCentre) {
    makeArt(kArt, 4, 2, texel);
    platform::makeQuad(kArt);
    // The top left texel (0, 0) moves to the top right of the upright picture, at 101 + (1 - 0) =
    // 102 and 99 + 0 = 99.
    platform::rotateQuad(kArt, 90);
    platform::drawQuad(kArt, 100, 100, 255);
    // Centre (102, 101): the turned picture spans x 101..102, y 99..102; its top row is the right column.
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 4; ++tx)
            EXPECT_EQ(platform::screenPixel(101 + (1 - ty), 99 + tx), texel(tx, ty)) << tx << "," << ty;
    // The turned picture is 2 wide and 4 high, so the frame is checked around that shape and no
    // longer around the 4 x 2 one.
    EXPECT_EQ(spillAround(101, 99, 2, 4), 0);
}

TEST_F(Platform, StretchedQuadsCoverExactlyTheirRectangle) {
    struct Case { int artW, artH; float x, y, w, h; };
    // A single texel and a small picture stretched unevenly, one at its own size, and one in the
    // screen's corner with sizes that do not divide: 3 to 13 and 5 to 7.
    const Case cases[] = {{1, 1, 30, 40, 200, 100}, {8, 8, 30, 40, 200, 100}, {4, 4, 7, 9, 4, 4}, {3, 5, 0, 0, 13, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.artW) + "x" + std::to_string(c.artH) + " to " + std::to_string(c.w));
        // One colour is enough because this test judges which pixels are covered; other tests
        // check which texel each one shows.
        makeArt(kArt, c.artW, c.artH, [](int, int) { return rgb(90, 80, 70); });
        platform::makeQuad(kArt);
        const int x = static_cast<int>(c.x), y = static_cast<int>(c.y), w = static_cast<int>(c.w),
                  h = static_cast<int>(c.h);
        // Both by size and by four corners.
        for (int byCorners = 0; byCorners < 2; ++byCorners) {
            platform::clearScreen(0);
            if (byCorners) {
                // The corners are offsets from the position given to drawQuad. With the
                // rectangle's place already in the corners, the quad is drawn at (0, 0).
                platform::transformQuad(kArt, c.x, c.y, c.x + c.w, c.y, c.x + c.w, c.y + c.h, c.x, c.y + c.h);
                platform::drawQuad(kArt, 0, 0, 255);
            } else {
                // zoomQuad takes the wanted size in pixels, not a factor, and the position then
                // comes from drawQuad.
                platform::zoomQuad(kArt, c.w, c.h);
                platform::drawQuad(kArt, c.x, c.y, 255);
            }
            EXPECT_EQ(pixelsNot(x, y, w, h, rgb(90, 80, 70)).size(), 0u) << "corners " << byCorners;
            EXPECT_EQ(spillAround(x, y, w, h), 0) << "corners " << byCorners;
        }
    }
}

TEST_F(Platform, StretchingRepeatsEachTexelEvenly) {
    makeArt(kArt, 4, 4, texel);
    platform::makeQuad(kArt);
    // 8 / 4 = 2 columns and 12 / 4 = 3 rows for each texel, so column 5 of the quad shows texel 5
    // / 2 = 2.
    platform::zoomQuad(kArt, 8, 12);
    platform::drawQuad(kArt, 10, 10, 255);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(platform::screenPixel(10 + x, 10 + y), texel(x / 2, y / 3)) << x << "," << y;
}

TEST_F(Platform, FourCornerPlacementsOfAFrameMeetWithoutGapOrOverlap) {
    // The side pieces of a framed box: upright, a quarter turn clockwise, upside down, a quarter
    // turn anticlockwise, each placed by its corners TL, TR, BR, BL; the art's top row is outermost.
    makeArt(kArt, 4, 4, texel);
    platform::makeQuad(kArt);
    // The inner box is 8 x 12 at (40, 30) and the frame is e = 4 thick, the art's height. Across a
    // side the art keeps its scale; along it a texel takes 2 pixels on the horizontal sides and 3
    // on the vertical ones.
    const float x = 40, y = 30, w = 8, h = 12, e = 4;
    struct Side {
        const char* name;
        // Eight numbers, x and y for each corner in the order the art's own corners have, which is
        // what turns the piece.
        float c[8];
        int (*sx)(int tx, int ty);  // screen pixel of texel (tx, ty), stretch 2 along the side
        int (*sy)(int tx, int ty);
    };
    // On the right side the art's top left corner is at (52, 30) and its top right at (52, 42), so
    // its rows run downwards. Texel (1, 0) shows at x = 51, the outermost column, and y = 30 + 3 =
    // 33.
    const Side sides[] = {
        {"top", {x, y - e, x + w, y - e, x + w, y, x, y},
         [](int tx, int) { return 40 + 2 * tx; }, [](int, int ty) { return 26 + ty; }},
        {"right", {x + w + e, y, x + w + e, y + h, x + w, y + h, x + w, y},
         [](int, int ty) { return 51 - ty; }, [](int tx, int) { return 30 + 3 * tx; }},
        {"bottom", {x + w, y + h + e, x, y + h + e, x, y + h, x + w, y + h},
         [](int tx, int) { return 47 - 2 * tx; }, [](int, int ty) { return 45 - ty; }},
        {"left", {x - e, y + h, x - e, y, x, y, x, y + h},
         [](int, int ty) { return 36 + ty; }, [](int tx, int) { return 41 - 3 * tx; }},
    };
    int covered = 0;
    for (const Side& s : sides) {
        SCOPED_TRACE(s.name);
        // The pieces are drawn one at a time on a black screen, so the count below belongs to a
        // single side.
        platform::clearScreen(0);
        platform::transformQuad(kArt, s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.c[6], s.c[7]);
        platform::drawQuad(kArt, 0, 0, 255);
        // A pixel that shows each texel, from the corners given.
        for (int ty = 0; ty < 4; ++ty)
            for (int tx = 0; tx < 4; ++tx)
                EXPECT_EQ(platform::screenPixel(s.sx(tx, ty), s.sy(tx, ty)), texel(tx, ty)) << tx << "," << ty;
        int drawn = 0;
        // texel has at least 40 in each channel, so a covered pixel is never 0 and can be counted
        // this way.
        for (int py = 0; py < 60; ++py)
            for (int px = 0; px < 60; ++px) drawn += platform::screenPixel(px, py) != 0;
        covered += drawn;
        const bool horizontal = s.name[0] == 't' || s.name[0] == 'b';
        // The exact area, 32 or 48 pixels, leaves no room for an extra row or column beyond the
        // spots checked above.
        EXPECT_EQ(drawn, horizontal ? 8 * 4 : 4 * 12);
    }
    EXPECT_EQ(covered, 2 * 8 * 4 + 2 * 4 * 12);
}

TEST_F(Platform, SideBySideQuadsShareAnEdgeWithoutSeam) {
    makeArt(kArt, 3, 3, [](int, int) { return rgb(200, 100, 50); });
    platform::makeQuad(kArt);
    platform::clearScreen(0);
    // Two skewed halves of a 20 x 10 box meeting on the slanted line from (10, 0) to (12, 10).
    platform::transformQuad(kArt, 0, 0, 10, 0, 12, 10, 0, 10);
    // Half opacity is what makes an overlap visible: a pixel drawn twice would be brighter than
    // one drawn once, while at 255 both would look alike.
    platform::drawQuad(kArt, 100, 100, 128);
    platform::transformQuad(kArt, 10, 0, 20, 0, 20, 10, 12, 10);
    platform::drawQuad(kArt, 100, 100, 128);
    // The single blend is read from the first pixel, so this test does not depend on the blending
    // formula.
    const uint32_t half = platform::screenPixel(100, 100);
    // If nothing were drawn, the whole box would equal a black half and the next check would pass
    // without meaning.
    EXPECT_NE(half, 0u);
    EXPECT_EQ(pixelsNot(100, 100, 20, 10, half).size(), 0u);  // no gap, no pixel blended twice
    EXPECT_EQ(spillAround(100, 100, 20, 10), 0);
}

TEST_F(Platform, OpacityBlendsOverAndBlackTexelsAreTransparent) {
    // A lit texel on the left and a black one on the right, over a background that is not black,
    // so blending and transparency are seen in one draw.
    makeArt(kArt, 2, 1, [](int x, int) { return x == 0 ? rgb(200, 100, 0) : 0u; });
    platform::makeQuad(kArt);
    struct Case { int opacity; bool turned; };
    for (const Case c : {Case{255, false}, Case{128, false}, Case{128, true}, Case{1, false}, Case{254, false},
                         Case{0, false}}) {
        SCOPED_TRACE(std::to_string(c.opacity) + (c.turned ? " turned" : ""));
        platform::clearScreen(rgb(0, 50, 250));
        // A half turn of the 2 x 1 quad keeps its two pixels and only swaps the texels, so the lit
        // one moves from x = 10 to 11. This takes the formula through a turned quad too.
        platform::rotateQuad(kArt, c.turned ? 180.0f : 0.0f);
        platform::drawQuad(kArt, 10, 10, c.opacity);
        const int lit = c.turned ? 11 : 10, clear = c.turned ? 10 : 11;
        // out = s * a / 255 + d * (255 - a) / 255 per channel, each term rounded to the nearest.
        const int a = c.opacity;
        // Adding 127 before the division rounds each term by itself. At opacity 128 green is
        // (12800 + 127) / 255 = 50 plus (50 * 127 + 127) / 255 = 25, so 75; red gives 100 and blue
        // 125. At 0 the background comes out unchanged.
        auto blend = [a](int s, int d) { return (s * a + 127) / 255 + (d * (255 - a) + 127) / 255; };
        EXPECT_EQ(platform::screenPixel(lit, 10), rgb(blend(200, 0), blend(100, 50), blend(0, 250)));
        // The black texel leaves the background as it is at full opacity too.
        EXPECT_EQ(platform::screenPixel(clear, 10), rgb(0, 50, 250));
    }
}

// A stretched upright quad steps through the picture in 16.16 fixed point: pixel i of the quad
// shows texel ((step >> 1) + i * step) >> 16 with step = (texels << 16) / pixels, also where the
// quad is cut by the screen's edges.
TEST_F(Platform, StretchedQuadsStepThroughTheTexelsInFixedPoint) {
    // The picture's size, the size it is stretched to, and where the quad is put.
    struct Case { int w, h, dw, dh, x, y; };
    // Growing and shrinking, then two quads cut by the screen: at the top left, and at the bottom
    // right. No picture is wider than 10, so texel's red reaches 40 + 20 * 9 = 220 and still fits
    // a byte.
    const Case cases[] = {{7, 5, 13, 11, 20, 30}, {10, 6, 7, 5, 20, 30}, {9, 9, 100, 41, -37, -3},
                          {3, 7, 250, 19, 700, 590}, {10, 1, 3, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        makeArt(kArt, c.w, c.h, texel);
        platform::makeQuad(kArt);
        platform::zoomQuad(kArt, static_cast<float>(c.dw), static_cast<float>(c.dh));
        platform::clearScreen(0);
        platform::drawQuad(kArt, static_cast<float>(c.x), static_cast<float>(c.y), 255);
        // For 7 texels on 13 pixels the step is 458752 / 13 = 35288. Starting half a step in,
        // pixel 1 is at 52932, still texel 0, and pixel 2 at 88220, which is texel 1. The shift is
        // done in 64 bits and the division drops the remainder.
        const int64_t stepX = (int64_t{c.w} << 16) / c.dw, stepY = (int64_t{c.h} << 16) / c.dh;
        int wrong = 0;
        for (int j = 0; j < c.dh; ++j)
            for (int i = 0; i < c.dw; ++i) {
                const int sx = c.x + i, sy = c.y + j;
                // Pixels off the screen cannot be judged, but i and j still count from the quad's
                // own corner. With 9 texels on 100 pixels at x = -37, the first visible column is
                // i = 37: (2949 + 37 * 5898) >> 16 = 3, so clipping must not restart at texel 0.
                if (sx < 0 || sy < 0 || sx >= 800 || sy >= 600) continue;
                const int tx = static_cast<int>(((stepX >> 1) + i * stepX) >> 16);
                const int ty = static_cast<int>(((stepY >> 1) + j * stepY) >> 16);
                // Counted and checked once per case, so a wrong step gives one failure and not
                // thousands.
                wrong += platform::screenPixel(sx, sy) != texel(tx, ty);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Turned by any angle, a pixel whose centre lies on the picture shows the texel under its centre
// and one whose centre lies off it is left alone. Centres within a hair of a texel edge are not
// judged: fixed-point rounding may put them on either side.
TEST_F(Platform, TurnedQuadsShowTheTexelUnderEachPixelCentre) {
    makeArt(kArt, 8, 6, texel);
    platform::makeQuad(kArt);
    struct Case { float degrees, width, height; };
    // Slanted angles either way, one close to a quarter turn, and one that is zoomed by 2 across
    // and 3 down as well as turned.
    const Case cases[] = {{30, 8, 6}, {45, 8, 6}, {123.4f, 8, 6}, {-17, 8, 6}, {200, 16, 18}, {89.5f, 8, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + " at " + std::to_string(c.width));
        platform::clearScreen(0);
        // Zoom and angle are both set in each round because the quad keeps them from the round
        // before.
        platform::zoomQuad(kArt, c.width, c.height);
        platform::rotateQuad(kArt, c.degrees);
        platform::drawQuad(kArt, 100, 100, 255);
        const double radians = c.degrees * 3.14159265358979323846 / 180.0;
        // The turn is about the middle of the zoomed quad, so half the drawn size is added to the
        // position, not half the art's.
        const double cx = 100 + c.width / 2.0, cy = 100 + c.height / 2.0;
        int judged = 0, wrong = 0;
        for (int py = 70; py < 140; ++py)
            for (int px = 70; px < 140; ++px) {
                // The half moves from the pixel's corner to its centre, the point at which the
                // picture is sampled.
                const double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
                // Undo the clockwise turn, then the zoom: texel coordinates of the centre.
                const double u = (std::cos(radians) * dx + std::sin(radians) * dy + c.width / 2.0) * 8 / c.width;
                const double v = (-std::sin(radians) * dx + std::cos(radians) * dy + c.height / 2.0) * 6 / c.height;
                const double margin = 0.01;
                // Whole values of u and v are the texel edges, the picture's outer border
                // included, so one test covers both kinds of doubtful pixel.
                if (std::fabs(u - std::round(u)) < margin || std::fabs(v - std::round(v)) < margin) continue;
                const bool on = u > 0 && u < 8 && v > 0 && v < 6;
                // Inside the picture u and v are positive, so the cast rounds down to the texel's
                // number; u = 3.7 is column 3.
                const uint32_t want = on ? texel(static_cast<int>(u), static_cast<int>(v)) : 0u;
                ++judged;
                if (platform::screenPixel(px, py) != want) {
                    ++wrong;
                    ADD_FAILURE() << px << "," << py << " at texel " << u << "," << v;
                }
            }
        // The window has 70 * 70 = 4900 pixels. Most must really be judged, or the margin above
        // could empty the test.
        EXPECT_GT(judged, 4000);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Platform, QuadShowsTheSpritesCurrentPixels) {
    harness::TempDir dir;
    makeArt(kArt, 2, 2, [](int, int) { return rgb(10, 10, 10); });
    // Called once in this test. The changes below reach the screen without another makeQuad, so
    // the quad must not go on showing a copy of the pixels it was made from.
    platform::makeQuad(kArt);
    platform::drawQuad(kArt, 0, 0, 255);
    EXPECT_EQ(platform::screenPixel(1, 1), rgb(10, 10, 10));

    platform::startDrawing(kArt);  // plotted
    platform::plot(1, 1, rgb(20, 20, 20));
    platform::stopDrawing();
    platform::drawQuad(kArt, 0, 0, 255);
    EXPECT_EQ(platform::screenPixel(1, 1), rgb(20, 20, 20));

    platform::startDrawing(kArt);  // drawn from while still being drawn into
    platform::plot(1, 1, rgb(25, 25, 25));
    platform::drawQuad(kArt, 0, 0, 255);
    platform::stopDrawing();
    EXPECT_EQ(platform::screenPixel(1, 1), rgb(25, 25, 25));

    platform::clearScreen(rgb(30, 30, 30));  // grabbed under the same number: the quad stays
    // The grabbed area is black-free, filled with the grey just set, and the screen is cleared
    // afterwards, so the grey at (1, 1) can only come from the quad.
    platform::grabSprite(kArt, 100, 100, 2, 2);
    platform::clearScreen(0);
    platform::drawQuad(kArt, 0, 0, 255);
    EXPECT_EQ(platform::screenPixel(1, 1), rgb(30, 30, 30));

    makeArt(kOther, 2, 2, [](int, int) { return rgb(40, 40, 40); });  // loaded under the same number
    ASSERT_TRUE(platform::saveSprite(kOther, dir.path + "/q.bmp"));
    // Loading replaces the picture under the number, yet the quad can be drawn at once.
    ASSERT_TRUE(platform::loadSprite(kArt, dir.path + "/q.bmp"));
    platform::drawQuad(kArt, 0, 0, 255);
    EXPECT_EQ(platform::screenPixel(1, 1), rgb(40, 40, 40));
}

TEST_F(Platform, TransformLastsUntilTheNextZoomOrRotate) {
    makeArt(kArt, 1, 1, [](int, int) { return rgb(1, 2, 3); });
    platform::makeQuad(kArt);
    // Corner offsets that stretch the single texel to 5 x 5.
    platform::transformQuad(kArt, 0, 0, 5, 0, 5, 5, 0, 5);
    platform::drawQuad(kArt, 10, 10, 255);
    platform::drawQuad(kArt, 20, 10, 255);  // still 5 x 5
    EXPECT_EQ(pixelsNot(20, 10, 5, 5, rgb(1, 2, 3)).size(), 0u);
    platform::rotateQuad(kArt, 0);           // back to its size of 1 x 1
    platform::clearScreen(0);
    platform::drawQuad(kArt, 30, 10, 255);
    // With the corners still in force the quad would cover x 30..34 and y 10..14 and spill into
    // this frame.
    EXPECT_EQ(spillAround(30, 10, 1, 1), 0);
    EXPECT_EQ(platform::screenPixel(30, 10), rgb(1, 2, 3));
}

TEST_F(Platform, ArbitraryAnglesKeepTheAreaAndTheCentre) {
    // 40 * 20 = 800 pixels, an area that turning must keep.
    makeArt(kArt, 40, 20, [](int, int) { return rgb(255, 255, 255); });
    platform::makeQuad(kArt);
    for (float degrees : {10.0f, 20.0f, 45.0f, 200.0f}) {
        SCOPED_TRACE(degrees);
        platform::clearScreen(0);
        platform::rotateQuad(kArt, degrees);
        platform::drawQuad(kArt, 200, 200, 255);
        long drawn = 0, sumX = 0, sumY = 0;
        // The half diagonal is about 22.4 pixels, so at any angle the quad stays well inside this
        // window around its centre (220, 210).
        for (int y = 150; y < 270; ++y)
            for (int x = 150; x < 300; ++x)
                if (platform::screenPixel(x, y) != 0) {
                    ++drawn;
                    sumX += x;
                    sumY += y;
                }
        // On a slanted edge whole pixels are in or out, so the count may differ from 800 by 5
        // percent.
        EXPECT_NEAR(drawn, 800, 40);
        // The centre is at 220, but a pixel's number is half below its own centre: upright,
        // columns 200..239 average 219.5.
        EXPECT_NEAR(static_cast<double>(sumX) / drawn, 219.5, 1.0);
        EXPECT_NEAR(static_cast<double>(sumY) / drawn, 209.5, 1.0);
        EXPECT_EQ(platform::screenPixel(220, 210), rgb(255, 255, 255));
    }
}

// ---- Keyboard --------------------------------------------------------------------------------

InputEvent event(InputEvent::Type type, int code = 0) {
    InputEvent e;
    e.type = type;
    e.code = code;
    return e;
}

// code is the key for key events, the button for button events and the amount for the wheel. The
// event is applied at once, with no poll needed, and shows in the next examine call.
void send(InputEvent::Type type, int code = 0, std::string text = {}, int dx = 0, int dy = 0) {
    InputEvent e = event(type, code);
    e.text = std::move(text);
    e.dx = dx;
    e.dy = dy;
    platform::injectEvent(e);
}

// Fresh input, the button held or not in a snapshot, then the focus goes to another window.
void loseFocusWith(int button, bool held) {
    // Drops what the last case left behind, its lost focus included, which would otherwise make
    // the press below count for nothing.
    platform::clearInput();
    if (held) send(InputEvent::ButtonDown, button);
    // The press must be in a snapshot before the focus goes, so that there is a known value to
    // keep.
    platform::examineMouse();
    send(InputEvent::FocusLost);
}

TEST_F(Platform, ATapBetweenTwoSnapshotsIsDownInOneAndReleasedOnce) {
    send(InputEvent::KeyDown, platform::KeyP, "p");
    send(InputEvent::KeyUp, platform::KeyP);
    platform::examineKeyboard();
    // The key is already up again, but a press that no snapshot has shown yet stays down for one,
    // so that a quick tap is not lost.
    EXPECT_TRUE(platform::keyHeld(platform::KeyP));
    // This query also matters for what follows: a release is reported only for a key that a
    // release query has seen down.
    EXPECT_FALSE(platform::keyReleased(platform::KeyP));
    platform::examineKeyboard();
    EXPECT_FALSE(platform::keyHeld(platform::KeyP));
    EXPECT_TRUE(platform::keyReleased(platform::KeyP));
    EXPECT_FALSE(platform::keyReleased(platform::KeyP));  // reported once
    platform::examineKeyboard();
    EXPECT_FALSE(platform::keyReleased(platform::KeyP));
}

TEST_F(Platform, ReleaseFlagsAreSharedWithTheAnyKeyQuery) {
    send(InputEvent::KeyDown, platform::KeyN);
    platform::examineKeyboard();
    EXPECT_FALSE(platform::anyKeyReleased());  // sees N down
    send(InputEvent::KeyUp, platform::KeyN);
    platform::examineKeyboard();
    EXPECT_TRUE(platform::anyKeyReleased());
    // Both queries share one flag per key, and the first to report the release uses it up. The H
    // part below tries the opposite order.
    EXPECT_FALSE(platform::keyReleased(platform::KeyN));  // already taken by the first query

    send(InputEvent::KeyDown, platform::KeyH);
    platform::examineKeyboard();
    EXPECT_FALSE(platform::keyReleased(platform::KeyH));
    send(InputEvent::KeyUp, platform::KeyH);
    platform::examineKeyboard();
    EXPECT_TRUE(platform::keyReleased(platform::KeyH));
    EXPECT_FALSE(platform::anyKeyReleased());
    // A key never seen down by a release query is not reported, even after a snapshot saw it.
    send(InputEvent::KeyDown, platform::KeyZ);
    // Neither release query is called while Z is down, so its release has nothing to be compared
    // with.
    platform::examineKeyboard();
    send(InputEvent::KeyUp, platform::KeyZ);
    platform::examineKeyboard();
    EXPECT_FALSE(platform::keyReleased(platform::KeyZ));
    // Numbers outside the keys answer false: -1 lies before the first, kKeyCount one past the
    // last.
    EXPECT_FALSE(platform::keyHeld(-1));
    EXPECT_FALSE(platform::keyReleased(platform::kKeyCount));
}

TEST_F(Platform, EveryPressTypesOnceOnReleaseInTheOrderPressed) {
    // The events of one step are followed by one snapshot and one typedText call, which must give
    // exactly typed.
    struct Step { std::vector<InputEvent> events; std::string typed; };
    auto down = [](int key, std::string text) {
        InputEvent e = event(InputEvent::KeyDown, key);
        e.text = std::move(text);
        return e;
    };
    auto up = [](int key) { return event(InputEvent::KeyUp, key); };
    // A word's presses and releases, all between two snapshots.
    auto tapped = [&](const std::string& word) {
        std::vector<InputEvent> events;
        for (const char c : word) {
            // Counts on the letter keys being numbered in alphabetical order: 's' is KeyA + 18.
            events.push_back(down(platform::KeyA + (c - 'a'), std::string(1, c)));
            events.push_back(up(platform::KeyA + (c - 'a')));
        }
        return events;
    };
    // The key for the letter e, four after a.
    const int e = platform::KeyA + 4;
    struct Case { const char* name; std::vector<Step> steps; };
    // In the case that is held, released and tapped again, the second step ends the first press
    // and types "e"; the new tap counts as down in that snapshot, so its own "e" comes one step
    // later. The keypad case sends empty texts, so its characters come from the keys themselves.
    const Case cases[] = {
        {"held keys give nothing until released",
         {{{down(platform::KeyA, "a")}, ""}, {{}, ""}, {{up(platform::KeyA)}, "a"}, {{}, ""}}},
        {"a tap between two queries",
         {{{down(platform::KeyZ, "z"), up(platform::KeyZ)}, ""}, {{}, "z"}}},
        {"shift released before the letter",
         {{{down(platform::KeyLeftShift, ""), down(platform::KeyH, "H")}, ""},
          {{up(platform::KeyLeftShift)}, ""}, {{up(platform::KeyH)}, "H"}}},
        {"released together: the order pressed",
         {{{down(platform::Key1, "1"), down(platform::KeyA, "a")}, ""}, {{up(platform::KeyA), up(platform::Key1)}, "1a"}}},
        {"a word between two snapshots", {{tapped("second"), ""}, {{}, "second"}, {{}, ""}}},
        {"one key twice between two snapshots", {{tapped("ee"), ""}, {{}, "ee"}, {{}, ""}}},
        {"held, then released and tapped again before the next snapshot",
         {{{down(e, "e")}, ""}, {{up(e), down(e, "e"), up(e)}, "e"}, {{}, "e"}, {{}, ""}}},
        {"repeats of a held key are the same press",
         {{{down(e, "e")}, ""}, {{down(e, "e"), down(e, "e")}, ""}, {{up(e)}, "e"}, {{up(e)}, ""}}},
        {"a release without a press types nothing", {{{up(e)}, ""}, {{}, ""}}},
        {"keypad keys whatever the layout says",
         {{{down(platform::KeyKeypad1, ""), down(platform::KeyKeypad0, ""), down(platform::KeyKeypadPeriod, ""),
            down(platform::KeyKeypadDivide, "")}, ""},
          {{up(platform::KeyKeypad1), up(platform::KeyKeypad0), up(platform::KeyKeypadPeriod),
            up(platform::KeyKeypadDivide)}, "10./"}}},
        {"the layout's UTF-8 becomes 8-bit; characters above U+00FF give nothing",
         {{{down(platform::KeyA, "\xC3\xA4"), down(platform::KeyZ, "\xE2\x82\xAC"), down(platform::Key1, "\xC3")}, ""},
          {{up(platform::KeyA), up(platform::KeyZ), up(platform::Key1)}, "\xE4"}}},
        {"return, backspace and escape give none",
         {{{down(platform::KeyReturn, "\r"), down(platform::KeyBackspace, "\b"), down(platform::KeyEscape, "\x1b")}, ""},
          {{up(platform::KeyReturn), up(platform::KeyBackspace), up(platform::KeyEscape)}, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a press left over from one case could type into the next.
        platform::clearInput();
        int stepNumber = 0;
        for (const Step& s : c.steps) {
            for (const InputEvent& e : s.events) platform::injectEvent(e);
            // typedText works on what the last snapshot shows, so the snapshot comes first.
            platform::examineKeyboard();
            EXPECT_EQ(platform::typedText(), s.typed) << "step " << stepNumber++;
        }
    }
}

// ---- Mouse -----------------------------------------------------------------------------------

TEST_F(Platform, PointerMovesByRelativeMotionClampedToTheScreen) {
    platform::examineMouse();
    EXPECT_EQ(platform::mouseX(), 0);
    EXPECT_EQ(platform::mouseY(), 0);
    // Clamping happens at each event, not on the sum: -50 stays at 0 and +30 then gives 30.
    // Summing first would give -20 and leave the pointer at 0.
    send(InputEvent::Motion, 0, "", -50, -50);  // already at the corner
    send(InputEvent::Motion, 0, "", 30, 40);
    platform::examineMouse();
    EXPECT_EQ(platform::mouseX(), 30);
    EXPECT_EQ(platform::mouseY(), 40);
    EXPECT_EQ(platform::mouseMoveX(), -20);  // the motion itself, not the clamped change
    EXPECT_EQ(platform::mouseMoveY(), -10);
    send(InputEvent::Motion, 0, "", 5000, 5000);
    platform::examineMouse();
    EXPECT_EQ(platform::mouseX(), 799);
    EXPECT_EQ(platform::mouseY(), 599);
    // A second examine with no events between reports no motion, while the position stays.
    platform::examineMouse();
    EXPECT_EQ(platform::mouseMoveX(), 0);
    EXPECT_EQ(platform::mouseX(), 799);
}

TEST_F(Platform, WheelAndShortClicksCountOnce) {
    send(InputEvent::Wheel, 1);
    send(InputEvent::Wheel, 2);
    send(InputEvent::ButtonDown, 2);
    send(InputEvent::ButtonUp, 2);
    send(InputEvent::ButtonDown, 1);
    platform::examineMouse();
    // Amounts between two examines add up: 1 + 2 = 3.
    EXPECT_EQ(platform::mouseWheel(), 3);
    EXPECT_TRUE(platform::mouseButton(1));
    EXPECT_TRUE(platform::mouseButton(2));  // clicked within the frame
    send(InputEvent::Wheel, -1);
    // The click of button 2 was shown once and is over. Button 1 had no release, so it remains
    // down.
    platform::examineMouse();
    EXPECT_EQ(platform::mouseWheel(), -1);
    EXPECT_TRUE(platform::mouseButton(1));
    EXPECT_FALSE(platform::mouseButton(2));
    EXPECT_FALSE(platform::mouseButton(3));
}

// A button event that arrives without the focus belongs to another window: the button keeps its value.
TEST_F(Platform, WithoutFocusTheButtonsKeepTheirValues) {
    struct Case {
        const char* name;
        int button;
        bool downBefore;                          // held when the focus goes
        std::vector<InputEvent::Type> unfocused;  // what arrives without the focus
    };
    const auto press = InputEvent::ButtonDown, release = InputEvent::ButtonUp;
    const Case cases[] = {{"left press", 1, false, {press}},          {"right press", 2, false, {press}},
                          {"left release", 1, true, {release}},       {"right release", 2, true, {release}},
                          {"a whole click", 1, false, {press, release}}, {"release, press", 2, true, {release, press}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kept value depends on the case, so both a held and a free button are tried.
        loseFocusWith(c.button, c.downBefore);
        for (const InputEvent::Type type : c.unfocused) send(type, c.button);
        platform::examineMouse();
        EXPECT_EQ(platform::mouseButton(c.button), c.downBefore);
        // Asked again because an ignored event must not turn up one examine late.
        platform::examineMouse();
        EXPECT_EQ(platform::mouseButton(c.button), c.downBefore);
        // With the focus back, the next event counts again.
        send(InputEvent::FocusGained);
        // The event opposite to the kept value, so a change can be seen.
        send(c.downBefore ? InputEvent::ButtonUp : InputEvent::ButtonDown, c.button);
        platform::examineMouse();
        platform::examineMouse();
        EXPECT_EQ(platform::mouseButton(c.button), !c.downBefore);
    }
    platform::clearInput();
}

// The focus comes back with the buttons' real state: what was pressed or released over another
// window counts at once, at the next examine; a focus event that does not know it changes nothing.
TEST_F(Platform, WithTheFocusBackTheButtonsTakeTheirRealState) {
    // held is a set of bits: 1 for the left button, 2 for the right, 3 for both.
    struct Case {
        const char* name;
        int button;
        bool downBefore;  // held when the focus goes
        int held;         // the real state as the focus comes back; -1 not known
        bool downAfter;   // at the first examine after
    };
    const Case cases[] = {
        {"left released meanwhile", 1, true, 0, false},
        {"right released meanwhile", 2, true, 0, false},
        {"left still held", 1, true, 1, true},
        {"left released, right pressed meanwhile", 1, true, 2, false},
        {"left pressed meanwhile, still held", 1, false, 1, true},
        {"both held, right asked", 2, false, 3, true},
        {"not known: released but kept", 1, true, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loseFocusWith(c.button, c.downBefore);
        send(c.downBefore ? InputEvent::ButtonUp : InputEvent::ButtonDown, c.button);  // another window's
        platform::examineMouse();
        // Makes sure the other window's event was ignored, or the state after the focus returns
        // would prove nothing.
        ASSERT_EQ(platform::mouseButton(c.button), c.downBefore);
        InputEvent back = event(InputEvent::FocusGained);
        back.buttons = c.held;
        platform::injectEvent(back);
        // One examine has to be enough here.
        platform::examineMouse();
        EXPECT_EQ(platform::mouseButton(c.button), c.downAfter);
    }
    platform::clearInput();
}

// Motion and wheel pile up between examines; extreme values stop at the ends of the int range.
TEST_F(Platform, MotionAndWheelSaturateAtTheIntRange) {
    struct Case {
        std::vector<int> amounts;
        int total;
    };
    // Each step stops at the limit by itself: INT_MAX, then + 1 stays INT_MAX, then - 2 gives
    // INT_MAX - 2. Adding all in a wider type and cutting at the end would give INT_MAX - 1.
    const Case cases[] = {
        {{INT_MAX, 1}, INT_MAX},
        {{INT_MAX, INT_MAX, INT_MAX}, INT_MAX},
        {{INT_MIN, -1}, INT_MIN},
        {{INT_MIN, INT_MIN}, INT_MIN},
        {{INT_MAX, INT_MIN}, -1},
        {{INT_MAX, 1, -2}, INT_MAX - 2},  // stopped at the end, then moved back from it
        {{-5, 3}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.amounts));
        platform::clearInput();
        for (int a : c.amounts) {
            // The same amounts go to both axes and the wheel, so one table checks three sums.
            send(InputEvent::Motion, 0, "", a, a);
            send(InputEvent::Wheel, a);
        }
        platform::examineMouse();
        EXPECT_EQ(platform::mouseMoveX(), c.total);
        EXPECT_EQ(platform::mouseMoveY(), c.total);
        EXPECT_EQ(platform::mouseWheel(), c.total);
        // However far the motion goes, the pointer itself stays on the screen.
        EXPECT_GE(platform::mouseX(), 0);
        EXPECT_LE(platform::mouseX(), 799);
    }
    platform::clearInput();
}

TEST_F(Platform, WithoutFocusThereIsNoMovementAndNoWheel) {
    send(InputEvent::Motion, 0, "", 100, 100);
    platform::examineMouse();
    send(InputEvent::ButtonDown, 1);
    send(InputEvent::Motion, 0, "", 7, 7);   // comes before the focus goes, seen by no examine
    send(InputEvent::FocusLost);
    send(InputEvent::Motion, 0, "", 50, 50);
    send(InputEvent::Wheel, 4);
    platform::examineMouse();
    // The motion of 7 came while the window still had the focus, but it is dropped with the rest,
    // since the focus was gone by the time of the examine.
    EXPECT_EQ(platform::mouseMoveX(), 0);
    EXPECT_EQ(platform::mouseMoveY(), 0);
    EXPECT_EQ(platform::mouseWheel(), 0);
    // Still 100 and not 107 or 150, so dropped motion does not move the pointer either.
    EXPECT_EQ(platform::mouseX(), 100);
    EXPECT_EQ(platform::mouseY(), 100);
    EXPECT_TRUE(platform::mouseButton(1));
    send(InputEvent::FocusGained);
    send(InputEvent::Motion, 0, "", 1, 2);
    platform::examineMouse();
    // Counting goes on from the kept position, 100 + 1, with nothing of the unfocused motion made
    // up for.
    EXPECT_EQ(platform::mouseX(), 101);
    EXPECT_EQ(platform::mouseY(), 102);
    EXPECT_EQ(platform::mouseMoveY(), 2);
}

// ---- Scripted events -------------------------------------------------------------------------

TEST_F(Platform, QueuedFramesAreHandedOutOneEventPerPoll) {
    // An empty queue gives None, which a caller cannot tell from the end of a frame; queuedFrames
    // tells them apart.
    EXPECT_EQ(platform::pollEvent(), platform::WindowEvent::None);
    platform::queueFrame({event(InputEvent::KeyDown, platform::KeyEscape), event(InputEvent::Close)});
    platform::queueFrame({});
    platform::queueFrame({event(InputEvent::Wheel, 1)});
    EXPECT_EQ(platform::queuedFrames(), 3u);
    using platform::WindowEvent;
    // None ends each frame: Other, Close, None for the first, a lone None for the empty one,
    // Other, None for the third. The last None comes from the queue being empty.
    const WindowEvent expected[] = {WindowEvent::Other, WindowEvent::Close, WindowEvent::None, WindowEvent::None,
                                    WindowEvent::Other, WindowEvent::None, WindowEvent::None};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(platform::pollEvent(), expected[i]) << "poll " << i;
        if (i == 1) {  // events are applied as they are handed out
            platform::examineKeyboard();
            EXPECT_TRUE(platform::keyHeld(platform::KeyEscape));
        }
    }
    EXPECT_EQ(platform::queuedFrames(), 0u);
    platform::examineMouse();
    // The wheel event took effect by being polled, with no inject call.
    EXPECT_EQ(platform::mouseWheel(), 1);
}

TEST_F(Platform, ClearInputForgetsEverything) {
    platform::queueFrame({event(InputEvent::Close)});
    send(InputEvent::KeyDown, platform::KeyP, "p");
    send(InputEvent::ButtonDown, 1);
    send(InputEvent::Motion, 0, "", 10, 10);
    send(InputEvent::FocusLost);
    platform::examineKeyboard();
    // Asked while P is down, so that a flag which survived clearInput would report a release
    // further down.
    EXPECT_FALSE(platform::keyReleased(platform::KeyP));  // seen down
    // Lets the typing side see the press as well; if it were kept, the p would be typed after the
    // clear.
    platform::typedText();
    platform::examineMouse();
    platform::clearInput();
    EXPECT_EQ(platform::queuedFrames(), 0u);
    EXPECT_EQ(platform::pollEvent(), platform::WindowEvent::None);
    platform::examineKeyboard();
    platform::examineMouse();
    EXPECT_FALSE(platform::keyHeld(platform::KeyP));
    EXPECT_FALSE(platform::keyReleased(platform::KeyP));
    EXPECT_EQ(platform::typedText(), "");
    EXPECT_FALSE(platform::mouseButton(1));
    EXPECT_EQ(platform::mouseX(), 0);
    // This one motion checks two things: it would be ignored if the focus were still lost, and
    // would give 13 if the old position had been kept.
    send(InputEvent::Motion, 0, "", 3, 0);  // focused again
    platform::examineMouse();
    EXPECT_EQ(platform::mouseX(), 3);
}

// ---- Time, chance, lifecycle -----------------------------------------------------------------

TEST_F(Platform, TicksAreAMonotonicClockUnlessFaked) {
    const double first = platform::ticks();
    EXPECT_GT(first, 1000.0);
    platform::sleepMs(5);
    // Ticks are milliseconds; one is allowed for rounding between the sleep and the clock.
    EXPECT_GE(platform::ticks(), first + 4);
    platform::setFakeTicks(42.5);
    EXPECT_EQ(platform::ticks(), 42.5);
    platform::sleepMs(10);  // with a fake clock a sleep moves the clock and waits for nothing
    // 42.5 + 10 is exact in a double, so plain equality is sound here.
    EXPECT_EQ(platform::ticks(), 52.5);
    platform::sleepMs(0);
    // Zero and negative sleeps leave the clock where it is; it never runs backwards.
    platform::sleepMs(-3);
    EXPECT_EQ(platform::ticks(), 52.5);
    platform::clearFakeTicks();
    // The real clock continues and is not left at the fake 52.5.
    EXPECT_GE(platform::ticks(), first);
}

TEST_F(Platform, RandomIntCoversZeroToNInclusive) {
    platform::seedRandom(7);
    std::vector<int> first;
    std::set<int> seen;
    // With 2000 draws over six values, missing one by chance is practically impossible, so the set
    // must reach size 6.
    for (int i = 0; i < 2000; ++i) {
        const int v = platform::randomInt(5);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 5);
        seen.insert(v);
        if (i < 10) first.push_back(v);
    }
    EXPECT_EQ(seen.size(), 6u);
    // The same seed must give the same run again, so the first ten values are compared in order.
    platform::seedRandom(7);
    for (int v : first) EXPECT_EQ(platform::randomInt(5), v);
    // Both ends are included, so n = 0 leaves only 0 and must not divide by zero.
    EXPECT_EQ(platform::randomInt(0), 0);
}

TEST_F(Platform, ShutdownTwiceThenInitStartsClean) {
    // Sprite, quad, held key and open file are left on purpose, so the checks at the end have
    // something that could have survived.
    makeArt(kArt, 2, 2, texel);
    platform::makeQuad(kArt);
    send(InputEvent::KeyDown, platform::KeyP);
    harness::TempDir dir;
    writeBytes(dir.path + "/open.txt", {'x', '\n'});
    // Files and sprites are numbered separately, so kArt can stand for one of each.
    ASSERT_TRUE(platform::openFile(kArt, dir.path + "/open.txt"));
    // Proves that the file is open with something left to read; otherwise the last check would
    // hold from the start.
    ASSERT_FALSE(platform::endOfFile(kArt));
    platform::closeAllFiles();  // the application's shutdown closes files, then the platform
    platform::shutdown();
    platform::shutdown();
    // With no screen the width is 0, and drawing must cope with that.
    EXPECT_EQ(platform::screenWidth(), 0);
    platform::drawQuad(kArt, 0, 0, 255);  // nothing there: no crash
    ASSERT_TRUE(platform::init(true));
    EXPECT_TRUE(platform::isHeadless());
    ASSERT_TRUE(platform::openScreen(800, 600));
    EXPECT_FALSE(platform::spriteExists(kArt));
    platform::examineKeyboard();
    EXPECT_FALSE(platform::keyHeld(platform::KeyP));
    EXPECT_EQ(platform::pollEvent(), platform::WindowEvent::None);
    // A number with no open file counts as being at its end, so a read loop on it stops at once.
    EXPECT_TRUE(platform::endOfFile(kArt));  // the file was closed
}

}  // namespace
