// 8-bit RGB PNG through libpng: the header, one tEXt chunk and the image data written as rows
// arrive, the file finished after the last row. Reading back only goes as far as the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/picturefile.h"

namespace platform {

// Writes the signature, the header and the text at once, at libpng's default compression; null
// when a side is outside 1 to kMaxPictureSide or the first write failed.
std::unique_ptr<PictureEncoder> startPng(ByteSink& sink, int32_t width, int32_t height, const std::string& text);

}  // namespace platform
