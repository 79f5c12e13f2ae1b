// The uncompressed 24-bit BMP that the sprite save and the windowless render write: a 14-byte file
// header, a 40-byte info header, then the rows bottom-up in blue-green-red order, each padded with
// zeros to a multiple of four bytes. The one encoder of both: rows arrive top to bottom and are
// placed by offset, so a picture of any height streams.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/picturefile.h"

namespace platform {

// Writes the headers at once; null when the file would pass kMaxBmpFileBytes or a side is outside
// 1 to kMaxPictureSide, or the headers could not be written.
// dpi: the pixels per metre of the info header (0: none said).
std::unique_ptr<PictureEncoder> startBmp(ByteSink& sink, int32_t width, int32_t height, int32_t dpi = 0);

}  // namespace platform
