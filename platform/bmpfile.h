// The uncompressed 24-bit BMP that every picture is saved as, built in memory without SDL: a
// 14-byte file header, a 40-byte info header, then the rows bottom-up in blue-green-red order, each
// padded with zeros to a multiple of four bytes: the bytes the sprite save writes (its tests pin
// them), for the windowless render, which has no sprite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

constexpr size_t kBmpHeaderBytes = 54;

// Bytes of one stored row of a picture that wide: three a pixel, padded to a multiple of four.
constexpr size_t bmpRowBytes(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

struct Bmp24 {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;  // the whole file, headers included

    // The stored pixels of row y, counted from the top: blue, green, red for each pixel.
    uint8_t* row(int32_t y) {
        return bytes.data() + kBmpHeaderBytes + static_cast<size_t>(height - 1 - y) * bmpRowBytes(width);
    }
    // colour = r + 256 * g + 65536 * b, as everywhere in the program.
    void put(int32_t x, int32_t y, uint32_t colour) {
        uint8_t* at = row(y) + static_cast<size_t>(x) * 3;
        at[0] = static_cast<uint8_t>(colour >> 16);
        at[1] = static_cast<uint8_t>(colour >> 8);
        at[2] = static_cast<uint8_t>(colour);
    }
};

// A black picture of that size with its headers written; an empty one (no bytes) when a side is
// not positive or the file would not fit the format's 32-bit sizes. Throws std::bad_alloc when
// the memory is not there.
Bmp24 newBmp24(int32_t width, int32_t height);

}  // namespace platform
