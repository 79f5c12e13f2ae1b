// Pictures for the artwork generator: an RGB raster, the few painting helpers the skin pieces need,
// and a writer for the 24-bit BMP files the program loads. Pure black is the transparent colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

constexpr Rgb kTransparent{0, 0, 0};

// Mixes a and b; t = 0 gives a, t = 1 gives b. The result is never pure black unless both are.
Rgb mix(Rgb a, Rgb b, double t);
// A colour from a list of stops spread evenly over 0..1.
Rgb ramp(const std::vector<Rgb>& stops, double t);
// Art colours must not be read as transparent by accident.
Rgb notBlack(Rgb c);

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // row-major, top row first

    Image(int w, int h, Rgb fill = kTransparent);
    Rgb& at(int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; }
    Rgb get(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Blends c over the pixel with coverage t (0..1); only for pixels that are already opaque art.
    void blend(int x, int y, Rgb c, double t);
};

// Coverage (0..1) of the pixel at (px, py) by a rounded rectangle, measured at its centre with
// a one-pixel soft edge. Rectangle edges are in pixel-edge coordinates.
double roundedRectCoverage(double px, double py, double left, double top, double right, double bottom,
                           double radius);
// Coverage of a pixel by a thick line segment, soft over one pixel.
double segmentCoverage(double px, double py, double x1, double y1, double x2, double y2, double halfWidth);

// 54-byte header, bottom-up rows, blue-green-red, rows padded to 4 bytes, resolution fields 0.
bool writeBmp(const std::string& path, const Image& image);

}  // namespace artgen
