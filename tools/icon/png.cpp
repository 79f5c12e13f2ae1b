// The icon's pixels through platform::startPicture with an alpha channel, into memory, then one
// safe write.
#include "png.h"

#include "platform/picturefile.h"
#include "platform/safewrite.h"

namespace icon {

// Turns the pixels into PNG bytes in memory. An empty vector stands for a bad size or a failed
// encoder, which lets writePng test a single condition before it touches the disk.
std::vector<uint8_t> encodePng(int width, int height, const std::vector<Rgba>& pixels) {
    // Signs are tested first because a negative int cast to size_t becomes huge; casting before
    // multiplying avoids int overflow.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return {};
    static_assert(sizeof(Rgba) == 4, "rows of four bytes a pixel");
    platform::PictureInfo info;
    info.alpha = true;
    platform::MemorySink sink;
    const auto encoder = platform::startPicture(platform::PictureFormat::Png, sink, width, height, info);
    if (!encoder || !encoder->writeRows(reinterpret_cast<const uint8_t*>(pixels.data()), height) ||
        !encoder->finish())
        return {};
    return sink.bytes;
}

bool writePng(const std::string& path, int width, int height, const std::vector<Rgba>& pixels) {
    const std::vector<uint8_t> bytes = encodePng(width, height, pixels);
    return !bytes.empty() && platform::writeFileSafely(path, bytes.data(), bytes.size());
}

}  // namespace icon
