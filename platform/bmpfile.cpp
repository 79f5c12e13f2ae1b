// Building the 24-bit BMP files of the program in memory (layout in bmpfile.h).
#include "platform/bmpfile.h"

#include <limits>

namespace platform {

namespace {

void putLittleEndian(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

Bmp24 newBmp24(int32_t width, int32_t height) {
    Bmp24 bmp;
    if (width <= 0 || height <= 0) return bmp;
    const size_t imageSize = bmpRowBytes(width) * static_cast<size_t>(height);
    if (imageSize > std::numeric_limits<uint32_t>::max() - kBmpHeaderBytes) return bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.bytes.assign(kBmpHeaderBytes + imageSize, 0);
    uint8_t* h = bmp.bytes.data();
    h[0] = 'B';
    h[1] = 'M';
    putLittleEndian(h + 2, static_cast<uint32_t>(kBmpHeaderBytes + imageSize), 4);  // file size
    putLittleEndian(h + 10, kBmpHeaderBytes, 4);                                   // pixels start
    putLittleEndian(h + 14, 40, 4);                                                // info header size
    putLittleEndian(h + 18, static_cast<uint32_t>(width), 4);
    putLittleEndian(h + 22, static_cast<uint32_t>(height), 4);                     // positive: bottom-up
    putLittleEndian(h + 26, 1, 2);                                                 // planes
    putLittleEndian(h + 28, 24, 2);                                                // bits a pixel
    putLittleEndian(h + 34, static_cast<uint32_t>(imageSize), 4);                  // no compression (30)
    return bmp;                                                                    // the rest stays 0
}

}  // namespace platform
