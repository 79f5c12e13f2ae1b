// The text style loader: line splitting, integer reading, scaling with halves to even, widths from
// the next line, the odd lines (blank, repeated, comma keys, over-long), and failed opens.
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "style_fixture.h"

namespace {

struct SplitCase {
    const char* line;
    const char* key;
    std::vector<std::string> fields;  // fields 1.. that must match; the rest must be empty
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << "\"" << c.line << "\""; }

class SplitStyleLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStyleLine, GivesKeyAndFields) {
    resetTextStyle();
    const SplitCase& c = GetParam();
    textStyle.styleFields[0] = "untouched";
    splitStyleLine(c.line);
    EXPECT_EQ(textStyle.styleKey, c.key);
    for (size_t j = 1; j <= 20; ++j) {
        const std::string expected = j <= c.fields.size() ? c.fields[j - 1] : std::string();
        EXPECT_EQ(textStyle.styleFields[j], expected) << "field " << j << " of \"" << c.line << "\"";
    }
    EXPECT_EQ(textStyle.styleFields[0], "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitStyleLine,
    ::testing::Values(
        SplitCase{"a(12)", "a", {"12"}},
        SplitCase{"height(16,x, y )", "height", {"16", "x", " y "}},
        SplitCase{" b (7)", " b ", {"7"}},                  // nothing is trimmed
        SplitCase{"(5)", "", {"5"}},                         // "(" first: empty key
        SplitCase{"5,6)", "", {"5", "6"}},                   // no "(": fields from the line's start
        SplitCase{"a(5", "a", {""}},                         // last field without ")" is empty
        SplitCase{"a(5,", "a", {"5", ""}},
        SplitCase{"a,(50)", "a,", {"", "a,(50"}},            // the key's comma counts; field 1 empty
        SplitCase{",(64,)", ",", {"64", "", ",(64,"}},      // how a comma glyph keeps its position
        SplitCase{"", "", {}},
        SplitCase{"a((1))", "a", {"(1"}},
        // A field that is not found restarts the search from the start of the line.
        SplitCase{"x,(a,b", "x,", {"a", "", ""}},
        SplitCase{"k(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23)", "k",
                  {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18",
                   "19", "20"}}));

struct GlyphExpect {
    std::string key;
    int x;
    int width;
};

void expectGlyphs(const std::vector<GlyphExpect>& expected) {
    for (const GlyphExpect& e : expected) {
        ASSERT_EQ(textStyle.glyphMap.count(e.key), 1u) << "key \"" << e.key << "\"";
        // Position and width are what the loader works out from the glyph's line and the next one.
        const Glyph& g = textStyle.glyphMap.at(e.key);
        EXPECT_EQ(g.x, e.x) << "x of \"" << e.key << "\"";
        EXPECT_EQ(g.width, e.width) << "width of \"" << e.key << "\"";
    }
    EXPECT_EQ(textStyle.glyphMap.size(), expected.size());
}

TEST_F(StyleTest, WorkedExampleScalesWithHalvesToEven) {
    writeFile("s.txt", "h(20)\r\np(none.bmp)\r\na(0)\r\nb(20)\r\nc(41)\r\n");
    EXPECT_EQ(load("s.txt"), 1);
    EXPECT_EQ(textStyle.styleHeight, 20);
    EXPECT_EQ(textStyle.fontSprite, kFontSprite);
    expectGlyphs({{"a", 0, 12}, {"b", 12, 14}, {"c", 26, 9}});
}

TEST_F(StyleTest, HeightThirtyTwoKeepsPositionsAndGivesTheLastGlyphFourteen) {
    writeFile("s.txt", "h(32)\np(none.bmp)\na(3)\nb(10)\nc(-4)\n");
    EXPECT_EQ(load("s.txt"), 1);
    expectGlyphs({{"a", 3, 7}, {"b", 10, -14}, {"c", -4, 14}});
}

TEST_F(StyleTest, HalvesGoToTheEvenNeighbour) {
    // Height 16 halves every position: 1 -> 0.5 -> 0, 3 -> 1.5 -> 2, 5 -> 2.5 -> 2, -3 -> -1.5 -> -2.
    writeFile("s.txt", "h(16)\np(x)\na(1)\nb(3)\nc(5)\nd(-3)\n");
    EXPECT_EQ(load("s.txt"), 1);
    expectGlyphs({{"a", 0, 2}, {"b", 2, 0}, {"c", 2, -4}, {"d", -2, 7}});
}

TEST_F(StyleTest, IntegersReadHexBinarySignsAndKeepTheirLowBits) {
    // Height 2^32 + 32 keeps its low 32 bits: 32. x 65537 keeps its low 16 bits: 1; 40000 wraps negative.
    writeFile("s.txt", "h(4294967328)\np(x)\na($10)\nb(%101)\nc( \t-7zz)\nd(65537)\ne(40000)\nf(+2)\ng(junk)\n");
    EXPECT_EQ(load("s.txt"), 1);
    EXPECT_EQ(textStyle.styleHeight, 32);
    expectGlyphs({{"a", 16, -11}, {"b", 5, -12}, {"c", -7, 8}, {"d", 1, -25537}, {"e", -25536, 25538},
                  {"f", 2, -2}, {"g", 0, 14}});
}

TEST_F(StyleTest, ScaledPositionsOutsideSixteenBitsKeepTheirLowBits) {
    // Height 3200 scales by 100: 1000 -> 100000, stored as 100000 - 65536 = 34464, read back signed.
    writeFile("s.txt", "h(3200)\np(x)\na(1000)\n");
    EXPECT_EQ(load("s.txt"), 1);
    expectGlyphs({{"a", 34464 - 65536, 1400}});
}

TEST_F(StyleTest, StandInKeysNameParenthesesAndSpace) {
    writeFile("s.txt", "h(32)\np(x)\n!1(0)\n!2(5)\n!3(9)\n!(12)\n!12(20)\n");
    EXPECT_EQ(load("s.txt"), 1);
    // "!12" is an ordinary long key: stored, though no drawn character can match it.
    expectGlyphs({{"(", 0, 5}, {")", 5, 4}, {" ", 9, 3}, {"!", 12, 8}, {"!12", 20, 14}});
}

TEST_F(StyleTest, BlankLinesBecomeTheEmptyKeyAndShrinkTheGlyphBefore) {
    // The blank line in the middle and the extra line break at the end both read as glyph "" at x 0;
    // the glyph before each gets minus its own x as width. After a blank line nothing is chained.
    writeFile("s.txt", "h(32)\np(x)\na(4)\n\nb(10)\nc(16)\n\n");
    EXPECT_EQ(load("s.txt"), 1);
    expectGlyphs({{"a", 4, -4}, {"", 0, 14}, {"b", 10, 6}, {"c", 16, -16}});
}

TEST_F(StyleTest, SingleFinalLineBreakAddsNoBlankLine) {
    writeFile("s.txt", "h(32)\np(x)\na(4)\n");
    EXPECT_EQ(load("s.txt"), 1);
    expectGlyphs({{"a", 4, 14}});
}

TEST_F(StyleTest, RepeatedKeyKeepsItsLaterLine) {
    writeFile("s.txt", "h(32)\np(x)\na(0)\nb(10)\na(30)\nc(45)\n");
    EXPECT_EQ(load("s.txt"), 1);
    // b's width comes from the later "a" line; "a" now ends where "c" begins.
    expectGlyphs({{"a", 30, 15}, {"b", 10, 20}, {"c", 45, 14}});
}

TEST_F(StyleTest, KeyWithCommaReadsAsPositionZero) {
    writeFile("s.txt", "h(32)\np(x)\na,(50)\nb(8)\n,(20,)\n");
    EXPECT_EQ(load("s.txt"), 1);
    expectGlyphs({{"a,", 0, 8}, {"b", 8, 12}, {",", 20, 14}});
}

TEST_F(StyleTest, HeightZeroMakesEveryGlyphEmpty) {
    writeFile("s.txt", "h(0)\np(x)\na(10)\nb(300)\n");
    EXPECT_EQ(load("s.txt"), 1);
    expectGlyphs({{"a", 0, 0}, {"b", 0, 0}});
}

TEST_F(StyleTest, LineWithMoreThanTwentyFieldsUsesFieldOne) {
    std::string line = "a(6";
    for (int i = 0; i < 200; ++i) line += ",9";
    writeFile("s.txt", "h(32)\np(x)\n" + line + ")\nb(10)\n");
    EXPECT_EQ(load("s.txt"), 1);
    expectGlyphs({{"a", 6, 4}, {"b", 10, 14}});
    EXPECT_EQ(textStyle.styleFields[1], "10");
}

TEST_F(StyleTest, VeryLongLinesAreReadWhole) {
    const std::string longKey(200000, 'k');
    const std::string longNumber = "7" + std::string(100000, '0');  // wraps; only the low 16 bits stay
    writeFile("s.txt", "h(32)\np(x)\n" + longKey + "(3)\nz(" + longNumber + ")\n");
    EXPECT_EQ(load("s.txt"), 1);
    ASSERT_EQ(textStyle.glyphMap.count(longKey), 1u);
    EXPECT_EQ(textStyle.glyphMap.at(longKey).x, 3);
    EXPECT_EQ(textStyle.glyphMap.size(), 2u);
}

TEST_F(StyleTest, BinaryJunkLoadsWithoutHarm) {
    // Bytes of every value, with the format's punctuation, digits and line ends often enough that
    // many lines hold a key and a number.
    const std::string common("ab((0123456789,,)))$%+-\n\r\0", 26);
    std::string junk;
    uint32_t seed = 7;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 16;
        junk.push_back(r % 3 == 0 ? static_cast<char>(r >> 2) : common[(r >> 2) % common.size()]);
    }
    writeFile("s.txt", "h(32)\np(x)\n" + junk);
    EXPECT_EQ(load("s.txt"), 1);
    EXPECT_EQ(textStyle.styleHeight, 32);
    const auto atHeight32 = textStyle.glyphMap;
    ASSERT_FALSE(atHeight32.empty());

    // The same lines at twice the height give the same glyphs at twice the position and width
    // (kept to 16 bits): the junk's glyphs are scaled like any other style's.
    resetTextStyle();
    writeFile("s.txt", "h(64)\np(x)\n" + junk);
    EXPECT_EQ(load("s.txt"), 1);
    ASSERT_EQ(textStyle.glyphMap.size(), atHeight32.size());
    for (const auto& [key, glyph] : atHeight32) {
        ASSERT_EQ(textStyle.glyphMap.count(key), 1u);
        const Glyph& doubled = textStyle.glyphMap.at(key);
        EXPECT_EQ(doubled.x, static_cast<int16_t>(2 * glyph.x));
        EXPECT_EQ(doubled.width, static_cast<int16_t>(2 * glyph.width));
    }
}

TEST_F(StyleTest, MissingPictureStillLoadsTheMetrics) {
    writeFile("s.txt", "h(32)\np(" + path("absent.bmp") + ")\na(0)\nb(6)\n");
    EXPECT_EQ(load("s.txt"), 1);
    EXPECT_FALSE(platform::spriteExists(kFontSprite));
    expectGlyphs({{"a", 0, 6}, {"b", 6, 14}});
}

TEST_F(StyleTest, PicturePathUsesBackslashesFromTheWorkingDirectory) {
    platform::createSprite(900, 3, 2);
    ASSERT_TRUE(platform::saveSprite(900, path("font.bmp")));
    const auto relative = std::filesystem::relative(path("font.bmp"), std::filesystem::current_path()).string();
    std::string windowsStyle = relative;
    for (char& c : windowsStyle)
        if (c == '/') c = '\\';
    writeFile("s.txt", "h(32)\np(" + windowsStyle + ")\na(0)\n");
    EXPECT_EQ(load("s.txt"), 1);
    EXPECT_EQ(platform::spriteWidth(kFontSprite), 3);
    EXPECT_EQ(platform::spriteHeight(kFontSprite), 2);
}

TEST_F(StyleTest, FailedOpenReturnsZeroAndLeavesTheStyleEmpty) {
    EXPECT_EQ(loadTextStyle(kFontSprite, kFileNumber, path("no folder/s.txt")), 0);
    EXPECT_EQ(textStyle.fontSprite, kFontSprite);
    EXPECT_EQ(textStyle.styleHeight, 0);
    EXPECT_TRUE(textStyle.glyphMap.empty());
    EXPECT_FALSE(platform::spriteExists(kFontSprite));
}

TEST_F(StyleTest, MissingFileInAnExistingFolderIsNotCreated) {
    EXPECT_EQ(load("new.txt"), 0);
    EXPECT_FALSE(std::filesystem::exists(path("new.txt")));
    EXPECT_EQ(textStyle.styleHeight, 0);
    EXPECT_TRUE(textStyle.glyphMap.empty());
}

// Installed styles belong to root and cannot be written. Root itself may write any file, so the
// load runs in a child that has become an ordinary user.
TEST_F(StyleTest, ReadOnlyFileLoads) {
    writeFile("s.txt", "h(20)\np(x)\na(0)\nb(20)\n");
    namespace fs = std::filesystem;
    fs::permissions(path("s.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            const bool loaded = load("s.txt") == 1 && textStyle.styleHeight == 20 && lookupGlyph("b").x == 12;
            _exit(loaded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StyleTest, RelativePictureIsTakenFromThePictureFolder) {
    platform::createSprite(900, 3, 2);
    ASSERT_TRUE(platform::saveSprite(900, path("font.bmp")));
    writeFile("relative.txt", "h(32)\np(font.bmp)\na(0)\n");
    EXPECT_EQ(loadTextStyle(kFontSprite, kFileNumber, path("relative.txt"), dir.path + "/"), 1);
    EXPECT_EQ(platform::spriteWidth(kFontSprite), 3);

    platform::freeSprite(kFontSprite);
    writeFile("absolute.txt", "h(32)\np(" + path("font.bmp") + ")\na(0)\n");
    EXPECT_EQ(loadTextStyle(kFontSprite, kFileNumber, path("absolute.txt"), "/no such folder/"), 1);
    EXPECT_EQ(platform::spriteWidth(kFontSprite), 3);
}

TEST_F(StyleTest, LookupOfAnUnknownKeyAddsNothing) {
    writeFile("s.txt", "h(32)\np(x)\na(2)\n");
    ASSERT_EQ(load("s.txt"), 1);
    const Glyph missing = lookupGlyph("q");
    EXPECT_EQ(missing.x, 0);
    EXPECT_EQ(missing.width, 0);
    EXPECT_EQ(textStyle.glyphMap.size(), 1u);
    EXPECT_EQ(lookupGlyph("a").x, 2);
}

}  // namespace
