// The picture files of the program, written a band of rows at a time so that a picture never has
// to be whole in memory: 24-bit BMP (bmpfile.cpp) and 8-bit RGB PNG with a text chunk (pngfile.cpp).
// The encoders write to a ByteSink: a file being written safely, or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    // Work on rows that any thread may do, for several bands at once and in any order, before
    // writeRows takes the same rows (the PNG encoder filters and deflates them here, so the work
    // spreads over the render's workers). Optional: writeRows does what was not done.
    virtual void prepareRows(int32_t /*firstRow*/, const uint8_t* /*rgb*/, int32_t /*rows*/) {}
};

// What a file says of its picture besides the pixels. PNG: text in a tEXt chunk under
// kPictureTextKeyword, software under the standard "Software" keyword, the print resolution in
// pHYs. BMP: only the resolution (its pixels per metre); it has no place for text.
struct PictureInfo {
    PictureInfo() = default;
    PictureInfo(std::string text) : text(std::move(text)) {}  // NOLINT: a text alone is the usual case
    std::string text;
    std::string software;  // "fraktal 1.0.0"
    int32_t dpi = 0;       // dots per inch; 0: none said
    bool alpha = false;    // PNG only: rows of four bytes a pixel, red, green, blue, alpha
};

constexpr int32_t kMaxDpi = 100000;

// Pixels per metre of dpi dots per inch, rounded to the nearest (what both formats store).
constexpr uint32_t pixelsPerMetre(int32_t dpi) {
    return static_cast<uint32_t>((static_cast<uint64_t>(dpi) * 10000 * 2 + 254) / (254 * 2));
}

// Starts a picture and writes its headers at once. Null when the size does not fit the format or
// the first write failed. The sink must outlive the encoder.
std::unique_ptr<PictureEncoder> startPicture(PictureFormat format, ByteSink& sink, int32_t width, int32_t height,
                                             const PictureInfo& info = {});

constexpr char kPictureTextKeyword[] = "fraktal";
constexpr char kSoftwareKeyword[] = "Software";
// Text chunks are read up to this size; the place text is a few kilobytes at most.
constexpr size_t kMaxTextChunkBytes = size_t{64} << 10;

// The text a PNG carries under kPictureTextKeyword; nothing when the file cannot be read, is no
// PNG, is damaged before its image data or holds no such text (why in reason, one line).
std::optional<std::string> readPictureText(const std::string& path, std::string& reason);

// A PNG's size, texts and resolution, read up to its image data: false and why as for
// readPictureText, except that a missing text is no failure (empty).
struct PictureHeader {
    int32_t width = 0, height = 0;
    PictureInfo info;
    bool hasText = false;
};
bool readPictureHeader(const std::string& path, PictureHeader& header, std::string& reason);

// Reads an 8-bit RGB PNG (as the program writes them) row by row: the other side of the encoder,
// for joining parts. Every failure says why in reason(): a damaged or truncated file included.
class PictureReader {
public:
    virtual ~PictureReader() = default;
    virtual const PictureHeader& header() const = 0;
    virtual bool readRows(uint8_t* rgb, int32_t rows) = 0;  // three bytes a pixel
    virtual bool finish() = 0;  // after the last row: the rest of the file read and checked
    virtual const std::string& reason() const = 0;
};
// Null with why in reason when the file cannot be opened or is no 8-bit RGB PNG.
std::unique_ptr<PictureReader> openPicture(const std::string& path, std::string& reason);

}  // namespace platform
