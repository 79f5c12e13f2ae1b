// The PNG encoder and the text reader, over libpng. Rows are filtered and deflated as they come
// (png_write_row) and the compressed data leaves through the write callback, so a picture's memory
// is a row and zlib's window whatever its height. libpng reports errors by longjmp: every call into
// it sits in a function that holds nothing to destroy between its setjmp and the calls.
#include "platform/pngfile.h"

#include <png.h>

#include <cerrno>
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

// Errors end in the setjmp of the calling function, which reports them its own way (errno of the
// failed write); libpng's own messages are not the user's business.
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

class PngEncoder final : public PictureEncoder {
public:
    PngEncoder(int32_t width, int32_t height) : width_(width), height_(height) {}
    ~PngEncoder() override { png_destroy_write_struct(&png_, &info_); }
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    bool start(ByteSink& sink, const std::string& text) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
        if (png_ == nullptr) return false;
        info_ = png_create_info_struct(png_);
        if (info_ == nullptr) return false;
        text_.assign(text.begin(), text.end());
        text_.push_back('\0');
        return writeHeaders(sink, !text.empty());
    }

    bool writeRows(const uint8_t* rgb, int32_t rows) override {
        if (failed_ || rows < 0 || rows > height_ - nextRow_) return fail();
        if (setjmp(png_jmpbuf(png_))) return fail();
        const auto rowBytes = static_cast<size_t>(width_) * 3;
        for (int32_t i = 0; i < rows; ++i) {
            png_write_row(png_, rgb + static_cast<size_t>(i) * rowBytes);
            ++nextRow_;
        }
        if (nextRow_ == height_) png_write_end(png_, nullptr);
        return true;
    }

    bool finish() override { return !failed_ && nextRow_ == height_; }

private:
    // The signature, the header and the text go out now, so a target that cannot take them fails
    // before any work.
    bool writeHeaders(ByteSink& sink, bool withText) {
        if (setjmp(png_jmpbuf(png_))) return fail();
        png_set_write_fn(png_, &sink, writeToSink, flushNothing);
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (withText) {
            png_text chunk{};
            chunk.compression = PNG_TEXT_COMPRESSION_NONE;
            chunk.key = const_cast<char*>(kPictureTextKeyword);
            chunk.text = text_.data();
            png_set_text(png_, info_, &chunk, 1);  // copied
        }
        png_write_info(png_, info_);
        return true;
    }

    bool fail() {
        failed_ = true;
        return false;
    }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<char> text_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t nextRow_ = 0;
    bool failed_ = false;
};

// Reads up to the first image data and copies out the text under kPictureTextKeyword.
bool readText(std::FILE* file, std::string& text, bool& found) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count && !found; ++i)
        if (std::strcmp(texts[i].key, kPictureTextKeyword) == 0) {
            text.assign(texts[i].text, texts[i].text_length);
            found = true;
        }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::unique_ptr<PictureEncoder> startPng(ByteSink& sink, int32_t width, int32_t height, const std::string& text) {
    if (!pictureFits(PictureFormat::Png, width, height)) return nullptr;
    auto encoder = std::make_unique<PngEncoder>(width, height);
    if (!encoder->start(sink, text)) return nullptr;
    return encoder;
}

std::optional<std::string> readPictureText(const std::string& path, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    unsigned char signature[8] = {};
    const bool isPng = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
                       png_sig_cmp(signature, 0, sizeof signature) == 0;
    std::string text;
    bool found = false;
    const bool read = isPng && (std::rewind(file), readText(file, text, found));
    std::fclose(file);
    if (!read) {
        reason = "not a PNG file";
        return std::nullopt;
    }
    if (!found) {
        reason = "it holds no place options";
        return std::nullopt;
    }
    return text;
}

}  // namespace platform
