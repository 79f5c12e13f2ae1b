// 8-bit RGB PNG through libpng: the header, the resolution, the texts and the image data written as
// rows arrive, the file finished after the last row. Read back: the header and texts, or the rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/picturefile.h"

namespace platform {

// Writes the signature, the header, the resolution and the texts at once; null when a side is
// outside 1 to kMaxPictureSide, the resolution outside 0 to kMaxDpi or the first write failed.
std::unique_ptr<PictureEncoder> startPng(ByteSink& sink, int32_t width, int32_t height, const PictureInfo& info);

}  // namespace platform
