// The picture files of the program, written a band of rows at a time so that a picture never has
// to be whole in memory: 24-bit BMP (bmpfile.cpp) and 8-bit RGB PNG with a text chunk (pngfile.cpp).
// The encoders write to a ByteSink: a file being written safely, or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Where an encoder's bytes go. BMP places its bottom-up rows by offset; PNG only appends.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(const void* data, size_t size) = 0;
    virtual bool writeAt(uint64_t offset, const void* data, size_t size) = 0;
};

// A file in memory: the sprite save's and the tests'.
class MemorySink final : public ByteSink {
public:
    bool write(const void* data, size_t size) override { return writeAt(bytes.size(), data, size); }
    bool writeAt(uint64_t offset, const void* data, size_t size) override;
    std::vector<uint8_t> bytes;
};

enum class PictureFormat { Bmp, Png };

constexpr int32_t kMaxPictureSide = 65535;  // PNG's and BMP's; PNG's own limit is far beyond
// The whole BMP file, headers included, must fit its 32-bit size field.
constexpr uint64_t kMaxBmpFileBytes = 0xFFFFFFFFu;
constexpr size_t kBmpHeaderBytes = 54;

// Bytes of one stored BMP row of a picture that wide: three a pixel, padded to a multiple of four.
constexpr size_t bmpRowBytes(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }
constexpr uint64_t bmpFileBytes(int32_t width, int32_t height) {
    return kBmpHeaderBytes + static_cast<uint64_t>(bmpRowBytes(width)) * static_cast<uint64_t>(height);
}

// Whether a picture of that size can be written in that format.
bool pictureFits(PictureFormat format, int32_t width, int32_t height);

// Writes a picture's rows, top to bottom, in bands of any height: three bytes a pixel, red, green,
// blue. Every call returns false once a write failed; finish() after the last row.
class PictureEncoder {
public:
    virtual ~PictureEncoder() = default;
    virtual bool writeRows(const uint8_t* rgb, int32_t rows) = 0;
    virtual bool finish() = 0;
};

// Starts a picture and writes its headers at once (text goes into a PNG's tEXt chunk under
// kPictureTextKeyword; BMP has no place for it). Null when the size does not fit the format or the
// first write failed. The sink must outlive the encoder.
std::unique_ptr<PictureEncoder> startPicture(PictureFormat format, ByteSink& sink, int32_t width, int32_t height,
                                             const std::string& text = {});

constexpr char kPictureTextKeyword[] = "fraktal";

// The text a PNG carries under kPictureTextKeyword; nothing when the file cannot be read, is no
// PNG or holds no such text (why in reason, one line).
std::optional<std::string> readPictureText(const std::string& path, std::string& reason);

}  // namespace platform
