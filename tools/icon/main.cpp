// fraktal_icon: draws the program's icon with the program's own renderer, headless, and writes it
// as PNG files for the desktop's icon theme: fraktal_icon <folder> writes fraktal-64.png and
// fraktal-128.png there. Fixed view, palette and step count: the same bytes on every run.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fractal/render.h"
#include "png.h"
#include "platform/platform.h"

namespace {

constexpr int kSprite = 1;
constexpr int kRender = 512;        // the picture is drawn once at this size and averaged down
constexpr int kSteps = 240;         // interior points never escape; 240 steps settle the edge
constexpr int kSizes[] = {64, 128};

// Deep blue outside, through teal and gold to a red glow at the set's edge.
constexpr PaletteColour kPalette[] = {{10, 16, 58},   {18, 44, 120},  {24, 120, 160}, {70, 196, 190},
                                      {236, 226, 150}, {246, 168, 60}, {214, 74, 40},  {140, 26, 70},
                                      {60, 20, 96},    {28, 18, 80},   {14, 14, 62}};

uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0), 255.0))); }

// Share (0..1) of a pixel inside a rounded square that leaves a margin for the theme's shadowing.
double squareCoverage(int px, int py, int size) {
    const double margin = size / 32.0, radius = size * 0.18;
    constexpr int kSub = 4;
    int inside = 0;
    for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
            const double x = px + (sx + 0.5) / kSub, y = py + (sy + 0.5) / kSub;
            const double lo = margin + radius, hi = size - margin - radius;
            const double dx = x < lo ? lo - x : (x > hi ? x - hi : 0.0);
            const double dy = y < lo ? lo - y : (y > hi ? y - hi : 0.0);
            if (x >= margin && x <= size - margin && y >= margin && y <= size - margin &&
                dx * dx + dy * dy <= radius * radius)
                ++inside;
        }
    return static_cast<double>(inside) / (kSub * kSub);
}

std::vector<icon::Rgba> iconOfSize(int size) {
    const int block = kRender / size;
    std::vector<icon::Rgba> pixels(static_cast<size_t>(size) * static_cast<size_t>(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0;
            for (int v = 0; v < block; ++v)
                for (int u = 0; u < block; ++u) {
                    const uint32_t c = platform::spritePixel(kSprite, x * block + u, y * block + v);
                    r += c & 0xFF;
                    g += (c >> 8) & 0xFF;
                    b += (c >> 16) & 0xFF;
                }
            const double n = block * block;
            pixels[static_cast<size_t>(y * size + x)] = {toByte(r / n), toByte(g / n), toByte(b / n),
                                                         toByte(255.0 * squareCoverage(x, y, size))};
        }
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fraktal_icon <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!platform::init(true)) return 1;

    resetFractalState();
    for (const PaletteColour& c : kPalette) addPaletteColour(c.r, c.g, c.b);
    fractal.colourPeriod = 2;
    platform::createSprite(kSprite, kRender, kRender);
    startRender(-0.74, 0.0, kRender, kRender, kSprite, 2.75, true);
    for (int step = 0; step < kSteps; ++step) stepRender(kSprite);

    int status = 0;
    for (int size : kSizes) {
        const std::string path = folder + "/fraktal-" + std::to_string(size) + ".png";
        if (!icon::writePng(path, size, size, iconOfSize(size))) {
            std::fprintf(stderr, "fraktal_icon: cannot write %s\n", path.c_str());
            status = 1;
        }
    }
    platform::shutdown();
    return status;
}
