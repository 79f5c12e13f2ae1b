// The icon's PNG: 8-bit RGBA through the platform's libpng writer, written safely. Nothing in the
// file depends on the time or the machine, so the same pixels always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace icon {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// pixels: width * height, row-major, top row first. False when the file cannot be written.
bool writePng(const std::string& path, int width, int height, const std::vector<Rgba>& pixels);

// The bytes writePng would write, for tests and for the writer itself; empty for a bad size.
std::vector<uint8_t> encodePng(int width, int height, const std::vector<Rgba>& pixels);

}  // namespace icon
