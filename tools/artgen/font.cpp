// Renders the printable 8-bit characters (ASCII 0x20-0x7E and Latin-1 0xA0-0xFF) from an outline
// font into the text style picture: glyphs side by side, a warm vertical gradient inside a
// near-black outline (pure black is the transparent key), and writes the style file whose
// positions, scaled by height / 32, land exactly on the glyph edges.
#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "image.h"

namespace artgen {

namespace {

constexpr int kStyleHeight = 16;    // the line height the toolkit lays text out with
constexpr int kPixelSize = 15;      // outline font size that fills that line with capitals of 11 px
constexpr int kPictureHeight = 18;  // room for the outline and the descenders below the line
constexpr int kBaseline = 14;       // picture row just below the baseline
// The last glyph's width is not measured but fixed by the format: 14 units at height 32.
constexpr int kLastGlyphWidth = (14 * kStyleHeight + 16) / 32;

const Rgb kOutline{22, 16, 38};
const std::vector<Rgb> kFace{{255, 255, 250}, {255, 246, 196}, {255, 218, 124}, {250, 176, 76}};

struct GlyphCell {
    char character = 0;
    int width = 0;                 // cell width in the picture, also the pen advance
    int inkLeft = 0, inkWidth = 0; // columns of the rendered coverage within the cell
    int top = 0;                   // rows above the baseline
    std::vector<uint8_t> coverage; // inkWidth x rows, FreeType's grey levels
    int rows = 0;
    int sourceLeft = 0;            // first used column of FreeType's bitmap
    int pitch = 0;
};

// The key of a glyph line: "(", ")" and the space cannot stand before the "(" of the line format.
std::string styleLine(char c, int writtenX) {
    const std::string x = std::to_string(writtenX);
    if (c == '(') return "!1(" + x + ")";
    if (c == ')') return "!2(" + x + ")";
    if (c == ' ') return "!3(" + x + ")";
    // A comma in the key counts as a field separator; an empty second field puts the position back
    // into field 1.
    if (c == ',') return ",(" + x + ",)";
    return std::string(1, c) + "(" + x + ")";
}

// The characters the style holds: printable ASCII, then the Latin-1 letters and signs.
std::vector<int> styleCharacters() {
    std::vector<int> codes;
    for (int code = 0x20; code <= 0x7E; ++code) codes.push_back(code);
    for (int code = 0xA0; code <= 0xFF; ++code) codes.push_back(code);
    return codes;
}

bool renderCells(const std::string& fontPath, std::vector<GlyphCell>& cells) {
    FT_Library library;
    if (FT_Init_FreeType(&library)) return false;
    FT_Face face;
    if (FT_New_Face(library, fontPath.c_str(), 0, &face)) {
        std::fprintf(stderr, "artgen: cannot read font %s\n", fontPath.c_str());
        FT_Done_FreeType(library);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, kPixelSize);
    const std::vector<int> codes = styleCharacters();
    for (const int code : codes) {
        GlyphCell cell;
        cell.character = static_cast<char>(code);
        // A character the font lacks would come out as its placeholder box: leave it out, and fail.
        if (FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) == 0) continue;
        if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
        // Columns that actually hold ink: FreeType's box can be wider than the shape.
        int first = static_cast<int>(bitmap.width), last = -1;
        for (int y = 0; y < static_cast<int>(bitmap.rows); ++y)
            for (int x = 0; x < static_cast<int>(bitmap.width); ++x)
                if (bitmap.buffer[y * bitmap.pitch + x] > 0) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        cell.inkWidth = last >= first ? last - first + 1 : 0;
        cell.sourceLeft = first;
        cell.rows = static_cast<int>(bitmap.rows);
        cell.top = slot->bitmap_top;
        cell.pitch = static_cast<int>(bitmap.pitch);
        cell.coverage.assign(bitmap.buffer, bitmap.buffer + bitmap.rows * static_cast<unsigned>(std::abs(bitmap.pitch)));
        // One outline column on each side of the ink; never narrower than the font's own advance,
        // so the space and the wide capitals keep their breathing room.
        cell.width = std::max(advance, cell.inkWidth + 2);
        cell.inkLeft = (cell.width - cell.inkWidth) / 2;
        cells.push_back(std::move(cell));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return cells.size() == codes.size();
}

// The last line of the style file gets a fixed width: put there the widest ASCII glyph that fits
// it, centred in a cell of exactly that width. Chosen among ASCII only, so that the ASCII glyphs
// keep their places whatever else the style holds.
void moveFittingGlyphLast(std::vector<GlyphCell>& cells) {
    size_t best = cells.size();
    int bestDistance = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (static_cast<unsigned char>(cells[i].character) > 0x7E) continue;
        if (cells[i].character == ' ' || cells[i].inkWidth + 2 > kLastGlyphWidth) continue;
        const int distance = std::abs(cells[i].width - kLastGlyphWidth);
        if (best == cells.size() || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    GlyphCell last = cells[best];
    cells.erase(cells.begin() + static_cast<long>(best));
    last.width = kLastGlyphWidth;
    last.inkLeft = (last.width - last.inkWidth) / 2;
    cells.push_back(std::move(last));
}

Image paintStrip(const std::vector<GlyphCell>& cells) {
    int total = 0;
    for (const GlyphCell& cell : cells) total += cell.width;
    std::vector<double> coverage(static_cast<size_t>(total * kPictureHeight), 0.0);
    auto cov = [&](int x, int y) -> double {
        if (x < 0 || y < 0 || x >= total || y >= kPictureHeight) return 0.0;
        return coverage[static_cast<size_t>(y * total + x)];
    };
    int pen = 0;
    for (const GlyphCell& cell : cells) {
        for (int r = 0; r < cell.rows; ++r) {
            const int y = kBaseline - cell.top + r;
            if (y < 0 || y >= kPictureHeight) continue;
            for (int c = 0; c < cell.inkWidth; ++c) {
                const uint8_t v = cell.coverage[static_cast<size_t>(r * cell.pitch + cell.sourceLeft + c)];
                coverage[static_cast<size_t>(y * total + pen + cell.inkLeft + c)] = v / 255.0;
            }
        }
        pen += cell.width;
    }

    Image image(total, kPictureHeight);
    const int faceTop = kBaseline - 11, faceBottom = kBaseline + 3;
    for (int y = 0; y < kPictureHeight; ++y) {
        const Rgb face = ramp(kFace, static_cast<double>(y - faceTop) / (faceBottom - faceTop));
        for (int x = 0; x < total; ++x) {
            const double a = cov(x, y);
            // The outline is the shape grown by one pixel, with a hard edge: its anti-aliasing
            // would have to blend toward the unknown background, and blending toward black
            // would leave a dark fringe. Inside it, the face blends smoothly into the outline.
            double grown = a;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    grown = std::max(grown, cov(x + dx, y + dy) * (dx != 0 && dy != 0 ? 0.7 : 1.0));
            if (grown < 0.3) continue;
            image.at(x, y) = notBlack(mix(kOutline, face, std::clamp(a * 1.15, 0.0, 1.0)));
        }
    }
    return image;
}

}  // namespace

bool generateFont(const std::string& fontPath, const std::string& root) {
    std::vector<GlyphCell> cells;
    if (!renderCells(fontPath, cells)) {
        std::fprintf(stderr, "artgen: the font lacks glyphs for printable ASCII or Latin-1\n");
        return false;
    }
    moveFittingGlyphLast(cells);
    const Image strip = paintStrip(cells);
    const std::string picture = root + "/textstyles/Comic Color.bmp";
    if (!writeBmp(picture, strip)) {
        std::fprintf(stderr, "artgen: cannot write %s\n", picture.c_str());
        return false;
    }

    std::string text = "height(" + std::to_string(kStyleHeight) + ")\n";
    text += "picture(textstyles\\Comic Color.bmp)\n";
    int pen = 0;
    for (const GlyphCell& cell : cells) {
        // Positions are written for a 32-pixel font; at height 16 every one halves exactly.
        text += styleLine(cell.character, pen * 32 / kStyleHeight) + "\n";
        pen += cell.width;
    }
    const std::string stylePath = root + "/textstyles/Comic Color.txt";
    std::ofstream file(stylePath, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) {
        std::fprintf(stderr, "artgen: cannot write %s\n", stylePath.c_str());
        return false;
    }
    return true;
}

}  // namespace artgen
