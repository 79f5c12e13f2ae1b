// The PNG encoder and reader, over libpng and zlib. The headers and chunks go out through libpng's
// writer; the image data is filtered and deflated here a band at a time, on the render's workers
// when it asks (prepareRows), so a picture's memory is a few bands whatever its height. libpng reports errors by longjmp: every call into
// it sits in a function that holds nothing to destroy between its setjmp and the calls, and the
// message of an error is kept to say what went wrong.
#include "platform/pngfile.h"

#include <fcntl.h>
#include <png.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

void writeToSink(png_structp png, png_bytep data, size_t length) {
    if (!static_cast<ByteSink*>(png_get_io_ptr(png))->write(data, length)) png_error(png, "write failed");
}

void flushNothing(png_structp) {}

// Writing: errors end in the setjmp of the calling function, which reports them its own way (errno
// of the failed write); libpng's own messages are not the user's business.
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// The image data is one zlib stream made of independent pieces: each band is filtered and deflated
// alone (raw deflate, ended by a full flush, the last by the stream's end), so bands can be
// compressed on any thread in any order; the zlib header goes before the first and the Adler-32 of
// all the filtered bytes, combined from the bands' own (adler32_combine), after the last. Each band
// is one IDAT chunk. Every row has filter None and zlib works at level 6 with its default strategy:
// on rendered pictures (runs of one colour, palette colours side by side) that was both the
// smallest and the fastest of the choices measured, libpng's adaptive filters, Z_RLE and levels 1
// to 9 included (app/POSTERS.md, "Encoding").
constexpr int kDeflateLevel = 6;
constexpr int kDeflateStrategy = Z_DEFAULT_STRATEGY;
constexpr int kDeflateMemLevel = 8;
constexpr uint8_t kFilterNone = 0;

struct DeflatedBand {
    std::vector<uint8_t> bytes;  // raw deflate
    uLong adler = 1;             // of the filtered bytes
    uLong length = 0;            // filtered bytes
    int32_t rows = 0;
    bool ok = false;
};

DeflatedBand deflateBand(const uint8_t* pixels, int32_t width, int channels, int32_t rows, bool last) {
    DeflatedBand band;
    band.rows = rows;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    std::vector<uint8_t> filtered((rowBytes + 1) * static_cast<size_t>(rows));
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* out = filtered.data() + static_cast<size_t>(y) * (rowBytes + 1);
        out[0] = kFilterNone;
        std::memcpy(out + 1, pixels + static_cast<size_t>(y) * rowBytes, rowBytes);
    }
    band.length = static_cast<uLong>(filtered.size());
    band.adler = adler32(adler32(0L, Z_NULL, 0), filtered.data(), static_cast<uInt>(filtered.size()));
    z_stream z{};
    if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, kDeflateMemLevel, kDeflateStrategy) != Z_OK) return band;
    band.bytes.resize(filtered.size() / 4 + 64);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    int status = Z_OK;
    for (;;) {
        if (z.total_out == band.bytes.size()) band.bytes.resize(band.bytes.size() * 2);
        z.next_out = band.bytes.data() + z.total_out;
        z.avail_out = static_cast<uInt>(band.bytes.size() - z.total_out);
        status = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
        if (status == Z_STREAM_ERROR) break;
        if (last ? status == Z_STREAM_END : z.avail_out != 0) break;
    }
    band.bytes.resize(z.total_out);
    band.ok = status != Z_STREAM_ERROR;
    deflateEnd(&z);
    return band;
}

class PngEncoder final : public PictureEncoder {
public:
    PngEncoder(int32_t width, int32_t height, bool alpha)
        : width_(width), height_(height), channels_(alpha ? 4 : 3) {}
    ~PngEncoder() override { png_destroy_write_struct(&png_, &info_); }
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    bool start(ByteSink& sink, const PictureInfo& info) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
        if (png_ == nullptr) return false;
        info_ = png_create_info_struct(png_);
        if (info_ == nullptr) return false;
        texts_.clear();
        if (!info.text.empty()) addText(kPictureTextKeyword, info.text);
        if (!info.software.empty()) addText(kSoftwareKeyword, info.software);
        return writeHeaders(sink, info.dpi);
    }

    void prepareRows(int32_t firstRow, const uint8_t* rgb, int32_t rows) override {
        if (rows <= 0 || firstRow < 0 || rows > height_ - firstRow) return;
        DeflatedBand band = deflateBand(rgb, width_, channels_, rows, firstRow + rows == height_);
        const std::lock_guard lock(mutex_);
        prepared_[firstRow] = std::move(band);
    }

    bool writeRows(const uint8_t* rgb, int32_t rows) override {
        if (failed_ || rows < 0 || rows > height_ - nextRow_) return fail();
        if (rows == 0) return true;
        DeflatedBand band;
        {
            const std::lock_guard lock(mutex_);
            const auto found = prepared_.find(nextRow_);
            if (found != prepared_.end()) {
                if (found->second.rows == rows) band = std::move(found->second);
                prepared_.erase(found);
            }
        }
        if (band.rows != rows) band = deflateBand(rgb, width_, channels_, rows, nextRow_ + rows == height_);
        if (!band.ok) return fail();
        nextRow_ += rows;
        const bool first = adlerLength_ == 0;
        adler_ = first ? band.adler : adler32_combine(adler_, band.adler, static_cast<z_off_t>(band.length));
        adlerLength_ += band.length;
        std::vector<uint8_t>& bytes = band.bytes;
        if (first) bytes.insert(bytes.begin(), {0x78, 0x9C});  // deflate, 32 KB window, no dictionary
        if (nextRow_ == height_)
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(adler_ >> shift));
        if (!writeChunk("IDAT", bytes.data(), bytes.size())) return false;
        if (nextRow_ == height_ && !writeChunk("IEND", nullptr, 0)) return false;
        return true;
    }

    bool finish() override { return !failed_ && nextRow_ == height_; }

private:
    void addText(const char* keyword, const std::string& text) {
        texts_.emplace_back(keyword, std::vector<char>(text.begin(), text.end()));
        texts_.back().second.push_back('\0');
    }

    // The signature, the header, the resolution and the texts go out now, so a target that cannot
    // take them fails before any work.
    bool writeHeaders(ByteSink& sink, int32_t dpi) {
        std::vector<png_text> chunks(texts_.size());
        for (size_t i = 0; i < texts_.size(); ++i) {
            chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
            chunks[i].key = const_cast<char*>(texts_[i].first);
            chunks[i].text = texts_[i].second.data();
        }
        return writeInfo(sink, dpi, chunks.data(), static_cast<int>(chunks.size()));
    }

    bool writeInfo(ByteSink& sink, int32_t dpi, png_text* chunks, int count) {
        if (setjmp(png_jmpbuf(png_))) return fail();
        png_set_write_fn(png_, &sink, writeToSink, flushNothing);
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                     channels_ == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (dpi > 0) png_set_pHYs(png_, info_, pixelsPerMetre(dpi), pixelsPerMetre(dpi), PNG_RESOLUTION_METER);
        if (count > 0) png_set_text(png_, info_, chunks, count);  // copied
        png_write_info(png_, info_);
        return true;
    }

    // A chunk with its length and CRC, through libpng's writer.
    bool writeChunk(const char* type, const uint8_t* data, size_t size) {
        if (setjmp(png_jmpbuf(png_))) return fail();
        png_write_chunk(png_, reinterpret_cast<png_const_bytep>(type), data, size);
        return true;
    }

    bool fail() {
        failed_ = true;
        return false;
    }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<std::pair<const char*, std::vector<char>>> texts_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int channels_ = 3;
    int32_t nextRow_ = 0;
    bool failed_ = false;
    uLong adler_ = 1;
    uint64_t adlerLength_ = 0;
    std::mutex mutex_;                          // guards prepared_
    std::map<int32_t, DeflatedBand> prepared_;  // by first row, waiting for writeRows
};

// ---- Reading ------------------------------------------------------------------------------------

// What a read keeps of libpng's complaints, and the file it reads from.
struct ReadState {
    std::FILE* file = nullptr;
    std::string error;    // the reason of the error that ended the read
    std::string warning;  // the first warning (a chunk skipped)
};

ReadState& stateOf(png_structp png) { return *static_cast<ReadState*>(png_get_error_ptr(png)); }

[[noreturn]] void keepError(png_structp png, png_const_charp message) {
    ReadState& state = stateOf(png);
    if (state.error.empty()) state.error = message;
    png_longjmp(png, 1);
}

void keepWarning(png_structp png, png_const_charp message) {
    ReadState& state = stateOf(png);
    if (state.warning.empty()) state.warning = message;
}

// Tells a file that ends early from one that cannot be read.
void readFromFile(png_structp png, png_bytep data, size_t length) {
    std::FILE* file = stateOf(png).file;
    if (std::fread(data, 1, length, file) == length) return;
    if (std::ferror(file) != 0) {
        const std::string why = std::strerror(errno);
        stateOf(png).error = "it cannot be read: " + why;
        png_error(png, "read");
    }
    stateOf(png).error = "it ends early: the file is truncated";
    png_error(png, "end");
}

// libpng's message of an error ("IHDR: CRC error") as the user's reason.
std::string damaged(const std::string& message) {
    if (message.rfind("it ", 0) == 0) return message;  // ours
    return "the file is damaged (" + message + ")";
}

// Opens a regular file without waiting on a FIFO or a device; the reason when it is none.
std::FILE* openRegular(const std::string& path, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        close(fd);
    }
    return file;
}

bool hasSignature(std::FILE* file) {
    unsigned char signature[8] = {};
    const bool isPng = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
                       png_sig_cmp(signature, 0, sizeof signature) == 0;
    std::rewind(file);
    return isPng;
}

// Walks the chunks' headers up to the image data without reading their contents, so a text chunk
// of megabytes is refused before libpng would take it into memory. What is damaged otherwise is
// left for libpng to tell.
bool textChunksFit(std::FILE* file) {
    bool fit = true;
    long at = 8;
    for (;;) {
        unsigned char header[8];
        if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(header, 1, sizeof header, file) != sizeof header) break;
        const uint32_t length = static_cast<uint32_t>(header[0]) << 24 | static_cast<uint32_t>(header[1]) << 16 |
                                static_cast<uint32_t>(header[2]) << 8 | header[3];
        const std::string type(reinterpret_cast<const char*>(header) + 4, 4);
        if (type == "IDAT" || type == "IEND" || length > 0x7FFFFFFFu) break;
        if ((type == "tEXt" || type == "zTXt" || type == "iTXt") && length > kMaxTextChunkBytes) {
            fit = false;
            break;
        }
        at += 12 + static_cast<long>(length);
    }
    std::rewind(file);
    return fit;
}

// A read struct over the file, errors and warnings kept in state; text chunks larger than
// kMaxTextChunkBytes and a bad CRC in any chunk are reported, not passed over.
png_structp createReader(ReadState& state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, keepError, keepWarning);
    if (png == nullptr) return nullptr;
    png_set_read_fn(png, &state, readFromFile);
    png_set_chunk_malloc_max(png, kMaxTextChunkBytes);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    return png;
}

// Reads up to the first image data: the size, the texts, the resolution.
bool readHeaderInfo(png_structp png, png_infop info, PictureHeader& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    header.width = static_cast<int32_t>(png_get_image_width(png, info));
    header.height = static_cast<int32_t>(png_get_image_height(png, info));
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        const char* key = texts[i].key;
        const size_t length = texts[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                                      texts[i].compression == PNG_ITXT_COMPRESSION_zTXt
                                  ? texts[i].itxt_length
                                  : texts[i].text_length;
        if (std::strcmp(key, kPictureTextKeyword) == 0 && !header.hasText) {
            header.info.text.assign(texts[i].text, length);
            header.hasText = true;
        } else if (std::strcmp(key, kSoftwareKeyword) == 0) {
            header.info.software.assign(texts[i].text, length);
        }
    }
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x == y && x > 0)
        header.info.dpi = static_cast<int32_t>((static_cast<uint64_t>(x) * 254 + 5000) / 10000);
    return true;
}

std::string textTooLarge() { return "its text is larger than " + std::to_string(kMaxTextChunkBytes >> 10) + " KB"; }

// The reason a text chunk was passed over, in the user's words. A compressed text that would
// unpack past the limit is cut there, and libpng calls it truncated.
std::string skippedText(const std::string& warning) {
    if (warning.find("memory") != std::string::npos || warning.find("too large") != std::string::npos ||
        warning.find("exceeds") != std::string::npos)
        return textTooLarge();
    if (warning.find("TXt: truncated") != std::string::npos)
        return "its compressed text is larger than " + std::to_string(kMaxTextChunkBytes >> 10) + " KB or cut short";
    return "its text cannot be read (" + warning + ")";
}

class PngReader final : public PictureReader {
public:
    ~PngReader() override {
        png_destroy_read_struct(&png_, &info_, nullptr);
        if (state_.file != nullptr) std::fclose(state_.file);
    }

    bool open(const std::string& path) {
        state_.file = openRegular(path, reason_);
        if (state_.file == nullptr) return false;
        if (!hasSignature(state_.file)) return refuse("not a PNG file");
        if (!textChunksFit(state_.file)) return refuse(textTooLarge());
        png_ = createReader(state_);
        info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
        if (info_ == nullptr) return refuse("out of memory");
        if (!readHeaderInfo(png_, info_, header_)) return refuse(damaged(state_.error));
        if (png_get_bit_depth(png_, info_) != 8 || png_get_color_type(png_, info_) != PNG_COLOR_TYPE_RGB ||
            png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE)
            return refuse("it is not an 8-bit RGB picture without interlacing, as fraktal writes them");
        return true;
    }

    const PictureHeader& header() const override { return header_; }
    const std::string& reason() const override { return reason_; }
    const std::string& warning() const { return state_.warning; }

    bool readRows(uint8_t* rgb, int32_t rows) override {
        if (failed_ || rows < 0 || rows > header_.height - nextRow_) return refuse(reason_.empty() ? "rows past its end" : reason_);
        if (setjmp(png_jmpbuf(png_))) return refuse(damaged(state_.error));
        const auto rowBytes = static_cast<size_t>(header_.width) * 3;
        for (int32_t i = 0; i < rows; ++i) {
            png_read_row(png_, rgb + static_cast<size_t>(i) * rowBytes, nullptr);
            ++nextRow_;
        }
        return true;
    }

    bool finish() override {
        if (failed_ || nextRow_ != header_.height) return refuse(reason_.empty() ? "rows left unread" : reason_);
        if (setjmp(png_jmpbuf(png_))) return refuse(damaged(state_.error));
        png_read_end(png_, nullptr);
        return true;
    }

private:
    bool refuse(const std::string& why) {
        reason_ = why;
        failed_ = true;
        return false;
    }

    ReadState state_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PictureHeader header_;
    std::string reason_;
    int32_t nextRow_ = 0;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<PictureEncoder> startPng(ByteSink& sink, int32_t width, int32_t height, const PictureInfo& info) {
    if (!pictureFits(PictureFormat::Png, width, height) || info.dpi < 0 || info.dpi > kMaxDpi) return nullptr;
    auto encoder = std::make_unique<PngEncoder>(width, height, info.alpha);
    if (!encoder->start(sink, info)) return nullptr;
    return encoder;
}

std::unique_ptr<PictureReader> openPicture(const std::string& path, std::string& reason) {
    auto reader = std::make_unique<PngReader>();
    if (!reader->open(path)) {
        reason = reader->reason();
        return nullptr;
    }
    return reader;
}

bool readPictureHeader(const std::string& path, PictureHeader& header, std::string& reason) {
    const std::unique_ptr<PictureReader> reader = openPicture(path, reason);
    if (!reader) return false;
    header = reader->header();
    return true;
}

std::optional<std::string> readPictureText(const std::string& path, std::string& reason) {
    auto reader = std::make_unique<PngReader>();
    if (!reader->open(path)) {
        // Not the RGB layout the rows need: the text may be there all the same.
        if (reader->reason().rfind("it is not an 8-bit", 0) != 0) {
            reason = reader->reason();
            return std::nullopt;
        }
    }
    if (!reader->header().hasText) {
        reason = reader->warning().empty() ? "it holds no place options" : skippedText(reader->warning());
        return std::nullopt;
    }
    return reader->header().info.text;
}

}  // namespace platform
