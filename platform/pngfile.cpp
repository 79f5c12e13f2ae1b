// The PNG encoder and the text reader, over libspng. libspng encodes progressively: each row is
// filtered and deflated as it comes, and the compressed data leaves through the stream callback,
// so a picture's memory is one row and zlib's window whatever its height.
#include "platform/pngfile.h"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngPtr = std::unique_ptr<spng_ctx, SpngFree>;

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

int writeToSink(spng_ctx*, void* user, void* data, size_t length) {
    return static_cast<ByteSink*>(user)->write(data, length) ? 0 : SPNG_IO_ERROR;
}

class PngEncoder final : public PictureEncoder {
public:
    PngEncoder(int32_t width, int32_t height) : width_(width), height_(height) {}

    bool start(ByteSink& sink, const std::string& text) {
        ctx_.reset(spng_ctx_new(SPNG_CTX_ENCODER));
        if (!ctx_ || spng_set_png_stream(ctx_.get(), writeToSink, &sink) != 0) return false;
        spng_ihdr header{};
        header.width = static_cast<uint32_t>(width_);
        header.height = static_cast<uint32_t>(height_);
        header.bit_depth = 8;
        header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
        if (spng_set_ihdr(ctx_.get(), &header) != 0) return false;
        if (!text.empty()) {
            text_.assign(text.begin(), text.end());
            text_.push_back('\0');
            spng_text chunk{};
            std::snprintf(chunk.keyword, sizeof chunk.keyword, "%s", kPictureTextKeyword);
            chunk.type = SPNG_TEXT;
            chunk.length = text.size();
            chunk.text = text_.data();
            if (spng_set_text(ctx_.get(), &chunk, 1) != 0) return false;
        }
        // The chunks before the image go out now, so a target that cannot take them fails here.
        return spng_encode_chunks(ctx_.get()) == 0 &&
               spng_encode_image(ctx_.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) ==
                   0;
    }

    bool writeRows(const uint8_t* rgb, int32_t rows) override {
        if (failed_ || rows < 0 || rows > height_ - nextRow_) return fail();
        const auto rowBytes = static_cast<size_t>(width_) * 3;
        for (int32_t i = 0; i < rows; ++i) {
            const int result = spng_encode_row(ctx_.get(), rgb + static_cast<size_t>(i) * rowBytes, rowBytes);
            ++nextRow_;
            // SPNG_EOI: the last row went in and the file was finished.
            if (result != 0 && !(result == SPNG_EOI && nextRow_ == height_)) return fail();
        }
        return true;
    }

    bool finish() override { return !failed_ && nextRow_ == height_; }

private:
    bool fail() {
        failed_ = true;
        return false;
    }

    SpngPtr ctx_;
    std::vector<char> text_;  // libspng keeps a pointer to it until the chunks are written
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t nextRow_ = 0;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<PictureEncoder> startPng(ByteSink& sink, int32_t width, int32_t height, const std::string& text) {
    if (!pictureFits(PictureFormat::Png, width, height)) return nullptr;
    auto encoder = std::make_unique<PngEncoder>(width, height);
    if (!encoder->start(sink, text)) return nullptr;
    return encoder;
}

std::optional<std::string> readPictureText(const std::string& path, std::string& reason) {
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    const SpngPtr ctx(spng_ctx_new(0));
    spng_ihdr header{};
    if (!ctx || spng_set_png_file(ctx.get(), file.get()) != 0 || spng_get_ihdr(ctx.get(), &header) != 0) {
        reason = "not a PNG file";
        return std::nullopt;
    }
    uint32_t count = 0;
    if (spng_get_text(ctx.get(), nullptr, &count) == 0 && count > 0) {
        std::vector<spng_text> texts(count);
        if (spng_get_text(ctx.get(), texts.data(), &count) == 0) {
            for (const spng_text& t : texts)
                if (std::strcmp(t.keyword, kPictureTextKeyword) == 0) return std::string(t.text, t.length);
        }
    }
    reason = "it holds no place options";
    return std::nullopt;
}

}  // namespace platform
