// The BMP encoder (layout in bmpfile.h): each band of rows is turned around into file order and
// written with one placed write, since the bottom-up file holds a band's rows next to each other.
#include "platform/bmpfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

void putLittleEndian(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

class BmpEncoder final : public PictureEncoder {
public:
    BmpEncoder(ByteSink& sink, int32_t width, int32_t height, int32_t dpi)
        : sink_(sink), width_(width), height_(height), dpi_(dpi) {}

    bool writeHeaders() {
        const uint64_t fileBytes = bmpFileBytes(width_, height_);
        uint8_t h[kBmpHeaderBytes] = {};
        h[0] = 'B';
        h[1] = 'M';
        putLittleEndian(h + 2, static_cast<uint32_t>(fileBytes), 4);                     // file size
        putLittleEndian(h + 10, kBmpHeaderBytes, 4);                                     // pixels start
        putLittleEndian(h + 14, 40, 4);                                                  // info header size
        putLittleEndian(h + 18, static_cast<uint32_t>(width_), 4);
        putLittleEndian(h + 22, static_cast<uint32_t>(height_), 4);                      // positive: bottom-up
        putLittleEndian(h + 26, 1, 2);                                                   // planes
        putLittleEndian(h + 28, 24, 2);                                                  // bits a pixel
        putLittleEndian(h + 34, static_cast<uint32_t>(fileBytes - kBmpHeaderBytes), 4);  // no compression (30)
        putLittleEndian(h + 38, dpi_ > 0 ? pixelsPerMetre(dpi_) : 0, 4);               // horizontal resolution
        putLittleEndian(h + 42, dpi_ > 0 ? pixelsPerMetre(dpi_) : 0, 4);               // vertical
        ok_ = sink_.writeAt(0, h, sizeof h);
        return ok_;
    }

    bool writeRows(const uint8_t* rgb, int32_t rows) override {
        if (!ok_ || rows < 0 || rows > height_ - nextRow_) return ok_ = false;
        if (rows == 0) return true;
        const size_t stride = bmpRowBytes(width_);
        const auto pixelBytes = static_cast<size_t>(width_) * 3;
        band_.assign(stride * static_cast<size_t>(rows), 0);  // the padding stays zero
        for (int32_t i = 0; i < rows; ++i) {
            const uint8_t* from = rgb + static_cast<size_t>(i) * pixelBytes;
            uint8_t* to = band_.data() + static_cast<size_t>(rows - 1 - i) * stride;
            for (size_t x = 0; x < pixelBytes; x += 3) {
                to[x] = from[x + 2];
                to[x + 1] = from[x + 1];
                to[x + 2] = from[x];
            }
        }
        // The band's last row is the lowest in the file.
        const uint64_t offset = kBmpHeaderBytes + static_cast<uint64_t>(height_ - nextRow_ - rows) * stride;
        ok_ = sink_.writeAt(offset, band_.data(), band_.size());
        nextRow_ += rows;
        return ok_;
    }

    bool finish() override {
        band_ = {};
        return ok_ = ok_ && nextRow_ == height_;
    }

private:
    ByteSink& sink_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t dpi_ = 0;
    int32_t nextRow_ = 0;
    bool ok_ = false;
    std::vector<uint8_t> band_;  // one band in file order
};

}  // namespace

std::unique_ptr<PictureEncoder> startBmp(ByteSink& sink, int32_t width, int32_t height, int32_t dpi) {
    if (!pictureFits(PictureFormat::Bmp, width, height) || dpi < 0 || dpi > kMaxDpi) return nullptr;
    auto encoder = std::make_unique<BmpEncoder>(sink, width, height, dpi);
    if (!encoder->writeHeaders()) return nullptr;
    return encoder;
}

}  // namespace platform
