// The skin: the nine-piece frame painter checked pixel by pixel against the placement rules
// (orientation of every piece, no gaps, no overlaps), and loadSkin with the committed artwork,
// whose sizes decide the toolkit's layout, and with no artwork at all.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "textstyle/style_fixture.h"
#include "toolkit_fixture.h"
#include "textstyle/text.h"
#include "toolkit/skin.h"
#include "toolkit/window.h"

namespace {

using harness::pixel;
using harness::rgb;

// Sprite numbers for the test's own art, passed to drawFrame in place of skin slots.
constexpr int kFill = 300, kCorner = 301, kSide = 302;
constexpr uint32_t kBackground = 0x3C3C3C;
constexpr uint32_t kFillColour = 0x28C8C8;
// 2 x 2 art, indexed [row][column]: every texel distinct, so a wrong turn or mirror shows.
constexpr uint32_t kCornerArt[2][2] = {{0x0000F0, 0x00F000}, {0xF00000, 0xF0F000}};
constexpr uint32_t kSideArt[2][2] = {{0x8080F0, 0x80F080}, {0xF08080, 0x20A0F0}};

// x, y, w and h describe the inner rectangle; the border of e pixels lies outside it. The first
// box, 200 x 100 at (100, 50) with border 6, therefore covers columns 94 to 305 and rows 44 to
// 155.
struct FrameCase {
    int x, y, w, h, e;
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter; without
// it a failing case would be shown as raw bytes.
void PrintTo(const FrameCase& f, std::ostream* os) {
    *os << "(" << f.x << ", " << f.y << ") " << f.w << " x " << f.h << " border " << f.e;
}

void makeArt(int n, const uint32_t (&art)[2][2]) {
    platform::createSprite(n, 2, 2);
    // Plotting goes between startDrawing and stopDrawing, with u as the column and v as the row,
    // matching the [row][column] tables.
    platform::startDrawing(n);
    for (int v = 0; v < 2; ++v)
        for (int u = 0; u < 2; ++u) platform::plot(u, v, art[v][u]);
    platform::stopDrawing();
    platform::makeQuad(n);
}

// Texel index (0 or 1) of the 2-texel art stretched over len pixels from start, at pixel pos's centre.
int texel(int pos, int start, int len) { return ((2 * (pos - start) + 1) * 2) / (2 * len); }

// Where the frame puts each piece, as the painter's contract describes it.
std::optional<uint32_t> expected(const FrameCase& f, int px, int py) {
    // The ranges are half open, so a pixel belongs to at most one piece. A zero width or border
    // makes its range empty, which also keeps texel() from being called with a length of 0.
    const int x0 = f.x - f.e, x1 = f.x, x2 = f.x + f.w, x3 = f.x + f.w + f.e;
    const int y0 = f.y - f.e, y1 = f.y, y2 = f.y + f.h, y3 = f.y + f.h + f.e;
    const bool left = px >= x0 && px < x1, middle = px >= x1 && px < x2, right = px >= x2 && px < x3;
    const bool top = py >= y0 && py < y1, centre = py >= y1 && py < y2, bottom = py >= y2 && py < y3;
    auto corner = [](int u, int v) { return kCornerArt[v][u]; };
    auto side = [](int u, int v) { return kSideArt[v][u]; };
    if (middle && centre) return kFillColour;
    // With a border of 6 starting at 94, column 96 gives (2 * 2 + 1) * 2 / 12 = 0 and column 97
    // gives 14 / 12 = 1, so each texel covers three pixels.
    if (left && top) return corner(texel(px, x0, f.e), texel(py, y0, f.e));
    // A quarter turn clockwise: the art's column follows the screen row, and its row runs from
    // right to left. In all four corners texel (0, 0) ends up at the outermost point of the frame.
    if (right && top) return corner(texel(py, y0, f.e), 1 - texel(px, x2, f.e));
    if (right && bottom) return corner(1 - texel(px, x2, f.e), 1 - texel(py, y2, f.e));
    if (left && bottom) return corner(1 - texel(py, y2, f.e), texel(px, x0, f.e));
    // Row 0 of the side art faces outwards on all four sides, and its columns run clockwise round
    // the frame: rightwards on top, down on the right, leftwards at the bottom, up on the left.
    if (middle && top) return side(texel(px, x1, f.w), texel(py, y0, f.e));
    if (right && centre) return side(texel(py, y1, f.h), 1 - texel(px, x2, f.e));
    if (middle && bottom) return side(1 - texel(px, x1, f.w), 1 - texel(py, y2, f.e));
    if (left && centre) return side(1 - texel(py, y1, f.h), texel(px, x0, f.e));
    // Outside the frame no piece applies, and the caller then expects the bare background.
    return std::nullopt;
}

// Blends each 8-bit channel separately, with opacity from 0 to 255. Fill over background at 128
// gives, for the lowest channel, (200 * 128 + 60 * 127) / 255, which rounds to 130.
uint32_t blendOver(uint32_t src, uint32_t dst, int opacity) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= static_cast<uint32_t>(std::lround((s * opacity + d * (255 - opacity)) / 255.0)) << shift;
    }
    return out;
}

// Allows a difference of 2 in each channel for rounding while blending, far less than a missing or
// doubled piece causes.
bool near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
    return true;
}

class DrawFrame : public ::testing::TestWithParam<std::tuple<FrameCase, int>> {
protected:
    void SetUp() override {
        toolkit_test::freshToolkitState();
        // A single texel is enough for the fill, which has one colour and no orientation to check;
        // the corner and side art need four distinct ones.
        platform::createSprite(kFill, 1, 1);
        platform::startDrawing(kFill);
        platform::plot(0, 0, kFillColour);
        platform::stopDrawing();
        platform::makeQuad(kFill);
        makeArt(kCorner, kCornerArt);
        makeArt(kSide, kSideArt);
        platform::clearScreen(kBackground);
    }
};

TEST_P(DrawFrame, PlacesEveryPieceExactlyOnce) {
    // Each combination of box and opacity runs as a test of its own, with SetUp making the sprites
    // and clearing the screen before it.
    const auto& [f, opacity] = GetParam();
    platform::beginQuads();
    drawFrame(f.x, f.y, f.w, f.h, f.e, kFill, kCorner, kSide, opacity);
    platform::endQuads();
    int wrong = 0;
    // Looks 3 pixels beyond the frame to catch paint outside it, but stays on the 800 x 600
    // screen: the box at (2, 3) would otherwise start the scan at column -7.
    for (int py = std::max(0, f.y - f.e - 3); py < std::min(600, f.y + f.h + f.e + 3); ++py)
        for (int px = std::max(0, f.x - f.e - 3); px < std::min(800, f.x + f.w + f.e + 3); ++px) {
            const auto art = expected(f, px, py);
            const uint32_t want = art ? blendOver(*art, kBackground, opacity) : kBackground;
            // An overlap would blend twice and a gap would show the background.
            if (!near(pixel(px, py), want) && ++wrong <= 10)
                ADD_FAILURE() << "pixel " << px << "," << py << " is " << std::hex << pixel(px, py) << ", want "
                              << want;
        }
    // Only the first ten wrong pixels are printed, while the counter goes on to give the full
    // number.
    EXPECT_EQ(wrong, 0);
}

// Opacity 128 is what exposes overlaps: a second layer of fill would lift the lowest channel from
// 130 to about 165, whereas at 255 painting the same colour twice looks like painting it once.
INSTANTIATE_TEST_SUITE_P(Boxes, DrawFrame,
                         ::testing::Combine(::testing::Values(FrameCase{100, 50, 200, 100, 6},
                                                              FrameCase{100, 50, 0, 100, 6},   // no fill, top, bottom
                                                              FrameCase{100, 50, 200, 100, 0}, // fill only
                                                              FrameCase{37, 21, 64, 30, 4},
                                                              FrameCase{2, 3, 40, 20, 6}),    // cut by the screen edge
                                            ::testing::Values(255, 128)));

TEST_F(StyleTest, WindowFrameCoversItsOuterRectangleExactly) {
    makeArt(kCorner, kCornerArt);
    makeArt(kSide, kSideArt);
    platform::createSprite(kFill, 4, 4);
    platform::startDrawing(kFill);
    platform::box(0, 0, 4, 4, kFillColour);
    platform::stopDrawing();
    platform::makeQuad(kFill);
    platform::clearScreen(kBackground);
    platform::beginQuads();
    drawFrame(100, 50, 200, 100, 6, kFill, kCorner, kSide, 255);
    platform::endQuads();
    // Walks the frame's outermost rows and columns in pairs: the last line inside must be painted,
    // and the next line outside must still be background.
    for (int x = 94; x <= 305; ++x) {
        EXPECT_NE(pixel(x, 44), kBackground) << x;
        EXPECT_NE(pixel(x, 155), kBackground) << x;
        EXPECT_EQ(pixel(x, 43), kBackground) << x;
        EXPECT_EQ(pixel(x, 156), kBackground) << x;
    }
    for (int y = 44; y <= 155; ++y) {
        EXPECT_NE(pixel(94, y), kBackground) << y;
        EXPECT_NE(pixel(305, y), kBackground) << y;
        EXPECT_EQ(pixel(93, y), kBackground) << y;
        EXPECT_EQ(pixel(306, y), kBackground) << y;
    }
}

// ---- loadSkin ----------------------------------------------------------------------------------

const std::vector<int> kFileSlots = {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                     21, 22, 35, 36, 37, 38, 40, 41, 42, 43, 44, 45, 46};

// A slot is turned into a sprite number through the skin base, so loadSkin must have run first. A
// slot without a sprite measures 0, which the missing-artwork test relies on.
int width(int slot) { return platform::spriteWidth(skinSprite(slot)); }
int height(int slot) { return platform::spriteHeight(skinSprite(slot)); }

TEST_F(StyleTest, LoadSkinFillsTheSlotTable) {
    // The empty data folder makes the paths relative, so the committed artwork has to be reachable
    // from the folder the tests run in.
    loadSkin(10, 640, 480, "");
    EXPECT_EQ(toolkit.screenWidth, 640);
    EXPECT_EQ(toolkit.screenHeight, 480);
    EXPECT_EQ(toolkit.skinBase, 10);
    EXPECT_EQ(skinSprite(SlotFont), 49);
    for (int slot : kFileSlots) {
        EXPECT_TRUE(platform::spriteExists(skinSprite(slot))) << "slot " << slot;
        EXPECT_GT(width(slot), 0) << "slot " << slot;
    }
    // This slot is filled without an artwork file; it exists even when no artwork can be found.
    EXPECT_EQ(width(SlotBlank), 1);
    EXPECT_EQ(height(SlotBlank), 1);
    // Loading the skin must leave these slots without a sprite.
    for (int slot = SlotBackdrop; slot <= SlotLastSnapshot; ++slot)
        EXPECT_FALSE(platform::spriteExists(skinSprite(slot))) << "slot " << slot;
    EXPECT_EQ(toolkit.nextAnimationSprite, 34);
    EXPECT_EQ(textStyle.fontSprite, 49);
    EXPECT_EQ(textStyle.styleHeight, 16);
    EXPECT_TRUE(platform::spriteExists(49));
}

TEST_F(StyleTest, SkinArtFitsTheToolkitLayout) {
    loadSkin(10, 800, 600, "");
    // The close button's height serves as the title bar height, so changing that one picture moves
    // the limits checked below.
    const int titleBar = height(SlotClose);
    const int titleButtons = width(SlotClose) + width(SlotMinimize) + width(SlotMaximize);
    // The title bar holds a line of text and still fits a minimised window.
    EXPECT_GE(titleBar, textHeight("test"));
    EXPECT_LE(titleBar, toolkit.minWindowHeight);
    EXPECT_LE(platform::spriteHeight(49), titleBar);
    EXPECT_LE(height(SlotMinimize), titleBar);
    EXPECT_LE(height(SlotMaximize), titleBar);
    // The title has to fit to the left of the three buttons, with 5 pixels to spare.
    for (const auto& [title, windowWidth] :
         std::vector<std::pair<std::string, int>>{{"navigate", 150}, {"fraktals", 160}, {"File Dialog", 400}})
        EXPECT_LT(textWidth(title) + 5, windowWidth - titleButtons) << title;
    // Button captions stay inside their buttons.
    for (const auto& [caption, buttonWidth] : std::vector<std::pair<std::string, int>>{
             {"save", 50}, {"zoom in", 100}, {"zoom out", 100}, {"mandelbrot", 100}, {"velorine", 100},
             {"julia", 100}, {"polynom", 100}, {"recalculate", 120}, {"random colors", 120}, {"OK", 50}})
        EXPECT_LE(textWidth(caption), buttonWidth) << caption;
    // The scroll bar's thumb and the resize grip must not swamp the boxes they sit in.
    EXPECT_LE(width(SlotResize), 16);
    EXPECT_LE(height(SlotResize), 16);
}

TEST_F(StyleTest, CommittedFontListsEveryPrintableCharacterEdgeToEdge) {
    loadSkin(10, 800, 600, "");
    const int pictureWidth = platform::spriteWidth(49);
    std::vector<Glyph> glyphs;
    for (int c = 32; c <= 255; ++c) {
        // Jumps over 127 to 159, which leaves 95 + 96 = 191 characters to look up.
        if (c == 127) c = 160;  // the printable 8-bit characters: ASCII and Latin-1
        const std::string key(1, static_cast<char>(c));
        // Stops the test here when a character is absent, because at() below would throw.
        ASSERT_EQ(textStyle.glyphMap.count(key), 1u) << "character " << c;
        glyphs.push_back(textStyle.glyphMap.at(key));
    }
    // Each listed character was found once, so equal sizes mean the map holds no further glyphs.
    EXPECT_EQ(textStyle.glyphMap.size(), glyphs.size());
    // The list is in character order, but the walk below needs the glyphs as they lie in the
    // picture from left to right.
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
    int edge = 0;
    // Each glyph must start exactly where the one before ended, which rules out gaps and overlaps;
    // the last must then end at the picture's right edge.
    for (const Glyph& g : glyphs) {
        EXPECT_EQ(g.x, edge) << "glyph " << g.character;
        EXPECT_GT(g.width, 0) << "glyph " << g.character;
        edge = g.x + g.width;
    }
    EXPECT_EQ(edge, pictureWidth);

    // Every glyph but the two spaces has ink in its own strip of the picture.
    platform::clipSprite(49, 0, 0, pictureWidth, 1000);
    for (const Glyph& g : glyphs) {
        // The space and the Latin-1 no-break space are blank by nature.
        if (g.character == " " || g.character == "\xA0") continue;
        bool ink = false;
        for (int x = g.x; x < g.x + g.width && !ink; ++x)
            for (int y = 0; y < platform::spriteHeight(49) && !ink; ++y) ink = platform::spritePixel(49, x, y) != 0;
        // Printed as a number by way of unsigned char, so that byte 0xE9 reads 233 even where
        // plain char is signed.
        EXPECT_TRUE(ink) << "glyph " << static_cast<int>(static_cast<unsigned char>(g.character[0]));
    }
}

// Switches the process's current folder for one scope. The destructor switches back even when a
// failed ASSERT leaves the test early; otherwise later tests would look for relative artwork paths
// in the wrong folder.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// A fixture skin whose every piece has a size of its own: a piece loaded into another's slot (the
// minimise and maximise buttons swapped, say, or the edge and the corner) shows in the sizes.
TEST_F(StyleTest, LoadSkinPutsEveryFileInItsOwnSlot) {
    struct Art {
        int slot;
        const char* file;
    };
    // The file names do not follow the slot names: in each family the "edge" file belongs in the
    // corner slot and the "vertex" file in the side slot.
    const Art art[] = {
        {SlotFill, "fill"}, {SlotClose, "close"}, {SlotMinimize, "minimize"}, {SlotCorner, "edge"},
        {SlotSide, "vertex"}, {SlotResize, "resize"}, {SlotButtonFill, "button/buttonfill"},
        {SlotButtonCorner, "button/buttonedge"}, {SlotButtonSide, "button/buttonvertex"},
        {SlotMaximize, "maximize"}, {SlotNoBmp, "nobmp"}, {SlotTrackbarFill, "trackbar/trackbarfill"},
        {SlotTrackbarCorner, "trackbar/trackbaredge"}, {SlotTrackbarSide, "trackbar/trackbarvertex"},
        {SlotTrackbarLine, "trackbar/trackbarline"}, {SlotTrackbarBar, "trackbar/trackbarbar"},
        {SlotScrollFill, "scrollarea/scrollareafill"}, {SlotScrollCorner, "scrollarea/scrollareaedge"},
        {SlotScrollSide, "scrollarea/scrollareavertex"}, {SlotScrollLine, "scrollarea/scrollarealine"},
        {SlotScrollBar, "scrollarea/scrollareabar"}, {SlotScrollSelected, "scrollarea/scrollareaselected"},
        {SlotCheckboxFill, "checkbox/checkboxfill"}, {SlotCheckboxCorner, "checkbox/checkboxedge"},
        {SlotCheckboxSide, "checkbox/checkboxvertex"}, {SlotCheckboxChecked, "checkbox/checkboxchecked"},
        {SlotTextBoxFill, "textbox/textboxfill"}, {SlotTextBoxCorner, "textbox/textboxedge"},
        {SlotTextBoxSide, "textbox/textboxvertex"}, {SlotTextBoxCursor, "textbox/textboxcursor"},
        {SlotSelectFill, "textbox/textboxselectfill"}, {SlotSelectCorner, "textbox/textboxselectedge"},
        {SlotSelectSide, "textbox/textboxselectvertex"},
    };
    // Ties this table to kFileSlots, so that a file slot added there without a fixture picture
    // here is noticed.
    ASSERT_EQ(std::size(art), kFileSlots.size());
    constexpr int kScratch = 90;  // outside the skin's block
    // Widths rise from 2 to 34 while heights fall from 45 to 13, so no two of the 33 pictures
    // share a width or a height.
    auto sizeOf = [](size_t i) { return std::make_pair(static_cast<int>(2 + i), static_cast<int>(45 - i)); };
    for (size_t i = 0; i < std::size(art); ++i) {
        const std::string file = dir.path + "/bmps/GUI/" + art[i].file + ".bmp";
        // Several files lie in subfolders such as button, which have to exist before saving;
        // repeating the call for an existing folder does no harm.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        platform::createSprite(kScratch, sizeOf(i).first, sizeOf(i).second);
        ASSERT_TRUE(platform::saveSprite(kScratch, file)) << file;
    }
    platform::freeSprite(kScratch);
    {
        // Loading with an empty data folder now resolves to the fixture pictures. The inner scope
        // restores the real folder before the checks.
        WorkingDirectory there(dir.path);
        loadSkin(10, 800, 600, "");
    }
    for (size_t i = 0; i < std::size(art); ++i) {
        EXPECT_EQ(width(art[i].slot), sizeOf(i).first) << art[i].file;
        EXPECT_EQ(height(art[i].slot), sizeOf(i).second) << art[i].file;
    }
}

TEST_F(StyleTest, MissingArtworkLeavesEmptySlotsThatDrawNothing) {
    {
        WorkingDirectory there(dir.path);
        loadSkin(10, 800, 600, "");
    }
    for (int slot : kFileSlots) {
        EXPECT_FALSE(platform::spriteExists(skinSprite(slot))) << "slot " << slot;
        // Missing pictures measure 0 x 0 rather than raising an error, so layout code can still
        // ask for their sizes.
        EXPECT_EQ(width(slot), 0);
        EXPECT_EQ(height(slot), 0);
    }
    EXPECT_TRUE(platform::spriteExists(skinSprite(SlotBlank)));
    EXPECT_EQ(toolkit.nextAnimationSprite, 34);
    // The font and its style are missing here as well, hence a line height of 0 and, below, a text
    // width of 0.
    EXPECT_EQ(textStyle.styleHeight, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "the loader wrote into the working folder";
    EXPECT_EQ(textWidth("navigate"), 0);

    platform::clearScreen(kBackground);
    platform::beginQuads();
    drawFrame(100, 50, 200, 100, 6, skinSprite(SlotFill), skinSprite(SlotCorner), skinSprite(SlotSide), 255);
    drawText(100, 50, "navigate");
    platform::endQuads();
    // Every third pixel is enough: the frame's border is 6 pixels wide, so each piece would be
    // sampled if it were drawn. The ASSERT ends the test at the first painted pixel.
    for (int y = 40; y < 160; y += 3)
        for (int x = 90; x < 310; x += 3) ASSERT_EQ(pixel(x, y), kBackground) << x << "," << y;
}

// Started from any folder, the program reads its art and style (with the style's font picture)
// from the data folder and leaves the working folder alone.
TEST_F(StyleTest, SkinAndStyleComeFromTheDataFolder) {
    // Read before the switch below, since afterwards the current folder would be the empty
    // temporary one. The closing slash lets file paths follow directly.
    const std::string dataFolder = std::filesystem::current_path().string() + "/";
    {
        WorkingDirectory there(dir.path);
        loadSkin(10, 800, 600, dataFolder);
    }
    for (int slot : kFileSlots) EXPECT_GT(width(slot), 0) << "slot " << slot;
    EXPECT_EQ(textStyle.styleHeight, 16);
    EXPECT_GT(platform::spriteWidth(skinSprite(SlotFont)), 0);
    EXPECT_GT(textWidth("navigate"), 0);
    // Nothing may have been written to the folder that was current during loading.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

}  // namespace
