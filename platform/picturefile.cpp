// What the picture formats share: their limits, the choice of encoder, memory as a sink.
#include "platform/picturefile.h"

#include <cstring>

#include "platform/bmpfile.h"
#include "platform/pngfile.h"

namespace platform {

bool MemorySink::writeAt(uint64_t offset, const void* data, size_t size) {
    // Grows only, never shrinks: with 54 bytes held, 10 bytes at offset 100 make 110, and resize
    // zeroes the gap 54 to 99.
    if (offset + size > bytes.size()) bytes.resize(offset + size);
    if (size > 0) std::memcpy(bytes.data() + offset, data, size);
    return true;
}

bool pictureFits(PictureFormat format, int32_t width, int32_t height) {
    if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) return false;
    // The sides are checked first because bmpFileBytes casts them to unsigned. 40000 x 40000 needs
    // 4,800,000,054 bytes, so it passes as PNG but not as BMP.
    return format == PictureFormat::Png || bmpFileBytes(width, height) <= kMaxBmpFileBytes;
}

std::unique_ptr<PictureEncoder> startPicture(PictureFormat format, ByteSink& sink, int32_t width, int32_t height,
                                             const PictureInfo& info) {
    if (format == PictureFormat::Png) return startPng(sink, width, height, info);
    // Alpha rows are refused, since startBmp is told nothing of a fourth byte.
    return info.alpha ? nullptr : startBmp(sink, width, height, info.dpi);
}

}  // namespace platform
