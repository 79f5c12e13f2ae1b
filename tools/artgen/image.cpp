// Pixel helpers and the BMP writer of the artwork generator. Everything here is deterministic:
// no clocks, no randomness, so running the generator twice gives the same bytes.
#include "image.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace artgen {

namespace {

// Rounds to nearest and clamps while the value is still a long; narrowing first would wrap,
// turning 256 into 0.
uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// BMP fields are little-endian, so the low byte goes first; put32 keeps that order by sending its
// low half first.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}

}  // namespace

Rgb mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {channel(a.r + (b.r - a.r) * t), channel(a.g + (b.g - a.g) * t), channel(a.b + (b.b - a.b) * t)};
}

// Needs at least one stop. With four stops, t = 0.5 gives span 1.5, so the result lies halfway
// between stops 1 and 2.
Rgb ramp(const std::vector<Rgb>& stops, double t) {
    if (stops.size() == 1) return stops[0];
    const double span = std::clamp(t, 0.0, 1.0) * static_cast<double>(stops.size() - 1);
    // At t = 1 the span equals the last index; the cap keeps i + 1 in range, and the remainder of
    // 1 then yields the last stop itself.
    const size_t i = std::min(static_cast<size_t>(span), stops.size() - 2);
    return mix(stops[i], stops[i + 1], span - static_cast<double>(i));
}

// One step of blue is the smallest change that keeps a pixel from matching the transparent key.
Rgb notBlack(Rgb c) {
    if (c.r == 0 && c.g == 0 && c.b == 0) c.b = 1;
    return c;
}

Image::Image(int w, int h, Rgb fill) : width(w), height(h), pixels(static_cast<size_t>(w * h), fill) {}

void Image::blend(int x, int y, Rgb c, double t) {
    if (!inside(x, y)) return;
    at(x, y) = notBlack(mix(get(x, y), c, t));
}

double roundedRectCoverage(double px, double py, double left, double top, double right, double bottom,
                           double radius) {
    const double cx = px + 0.5, cy = py + 0.5;
    // Signed distance from the pixel centre to the rounded rectangle (negative inside).
    const double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    // hx and hy are the half-sizes of the box left after shrinking by the radius; dx and dy tell
    // how far the centre lies beyond it on each axis.
    const double dx = std::fabs(cx - (left + right) / 2) - hx, dy = std::fabs(cy - (top + bottom) / 2) - hy;
    const double outside = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
    const double distance = outside + std::min(std::max(dx, dy), 0.0) - radius;
    // A centre exactly on the edge gives 0.5. For a 12 x 12 square with radius 2.5, pixel (0, 0)
    // has dx = dy = 2, distance about 0.33 and coverage about 0.17, so paintPill leaves it
    // transparent.
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

double segmentCoverage(double px, double py, double x1, double y1, double x2, double y2, double halfWidth) {
    const double cx = px + 0.5, cy = py + 0.5;
    const double vx = x2 - x1, vy = y2 - y1;
    const double length2 = vx * vx + vy * vy;
    // Position of the nearest point along the segment; clamping it to the ends gives round caps,
    // and a zero-length segment becomes a dot instead of dividing by zero.
    const double t = length2 > 0 ? std::clamp(((cx - x1) * vx + (cy - y1) * vy) / length2, 0.0, 1.0) : 0.0;
    const double distance = std::hypot(cx - (x1 + t * vx), cy - (y1 + t * vy)) - halfWidth;
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

bool writeBmp(const std::string& path, const Image& image) {
    // Rounds up to a multiple of 4: width 10 needs 30 bytes and gets 32.
    const uint32_t rowBytes = (static_cast<uint32_t>(image.width) * 3u + 3u) & ~3u;
    const uint32_t dataBytes = rowBytes * static_cast<uint32_t>(image.height);
    std::vector<uint8_t> out;
    out.reserve(54 + dataBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + dataBytes);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, static_cast<uint32_t>(image.width));
    // A positive height declares bottom-up rows, which the loop below must match.
    put32(out, static_cast<uint32_t>(image.height));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);  // no compression
    put32(out, dataBytes);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = image.get(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        for (uint32_t pad = static_cast<uint32_t>(image.width) * 3u; pad < rowBytes; ++pad) out.push_back(0);
    }
    // The folder must already exist; if opening fails, the write does nothing and the result is
    // false.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

}  // namespace artgen
