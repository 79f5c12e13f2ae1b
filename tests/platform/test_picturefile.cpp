// The picture files: BMP and PNG written in bands of any height hold the same pixels, the BMP's
// bytes are those of the format (headers, bottom-up rows, padding), the PNG decodes to the rows and
// carries its text, the size limits of each format, and an encoder over a sink that fails.
#include <gtest/gtest.h>

#include <spng.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bmpfile.h"
#include "platform/picturefile.h"
#include "platform/safewrite.h"
#include "support/harness.h"

namespace {

using platform::PictureFormat;

// Pixels where every byte differs from its neighbours, so a row or channel out of place shows.
std::vector<uint8_t> testRows(int32_t width, int32_t height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 3);
    return rgb;
}

std::vector<uint8_t> encode(PictureFormat format, int32_t width, int32_t height, const std::vector<int32_t>& bands,
                            const std::string& text = {}) {
    platform::MemorySink sink;
    const auto encoder = platform::startPicture(format, sink, width, height, text);
    EXPECT_NE(encoder, nullptr);
    if (!encoder) return {};
    const std::vector<uint8_t> rgb = testRows(width, height);
    int32_t row = 0;
    for (int32_t rows : bands) {
        EXPECT_TRUE(encoder->writeRows(rgb.data() + static_cast<size_t>(row) * width * 3, rows));
        row += rows;
    }
    EXPECT_TRUE(encoder->finish());
    return sink.bytes;
}

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A picture's pixels decoded by libspng, as RGB rows.
std::vector<uint8_t> decodePng(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr header{};
    size_t size = 0;
    std::vector<uint8_t> out;
    if (spng_get_ihdr(ctx, &header) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
        out.resize(size);
        if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGB8, 0) != 0) out.clear();
    }
    width = header.width;
    height = header.height;
    spng_ctx_free(ctx);
    return out;
}

TEST(PictureFile, BmpIsTheFormatWhateverTheBands) {
    const int32_t width = 5, height = 7;  // rows of 15 bytes padded to 16
    const std::vector<uint8_t> rgb = testRows(width, height);
    const std::vector<uint8_t> bmp = encode(PictureFormat::Bmp, width, height, {7});
    ASSERT_EQ(bmp.size(), 54u + 16 * 7);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(word(bmp, 2), bmp.size());
    EXPECT_EQ(word(bmp, 10), 54u);
    EXPECT_EQ(word(bmp, 18), 5u);
    EXPECT_EQ(word(bmp, 22), 7u);  // bottom-up
    EXPECT_EQ(word(bmp, 34), 16u * 7);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t stored = 54 + static_cast<size_t>(height - 1 - y) * 16 + static_cast<size_t>(x) * 3;
            const size_t given = (static_cast<size_t>(y) * width + x) * 3;
            EXPECT_EQ(bmp[stored], rgb[given + 2]) << x << "," << y;  // blue, green, red
            EXPECT_EQ(bmp[stored + 1], rgb[given + 1]);
            EXPECT_EQ(bmp[stored + 2], rgb[given]);
        }
    for (int32_t y = 0; y < height; ++y) EXPECT_EQ(bmp[54 + static_cast<size_t>(y) * 16 + 15], 0);
    for (const std::vector<int32_t>& bands : {std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1}, {3, 4}, {0, 6, 0, 1}})
        EXPECT_EQ(encode(PictureFormat::Bmp, width, height, bands), bmp);
}

TEST(PictureFile, PngHoldsTheRowsAndTheText) {
    const int32_t width = 37, height = 11;
    const std::string text = "--formula mandelbrot --centre 0,0 --size 37x11";
    const std::vector<uint8_t> png = encode(PictureFormat::Png, width, height, {11}, text);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(decodePng(png, w, h), testRows(width, height));
    EXPECT_EQ(w, 37u);
    EXPECT_EQ(h, 11u);
    EXPECT_EQ(encode(PictureFormat::Png, width, height, {1, 4, 0, 6}, text), png);

    harness::TempDir dir;
    const std::string path = dir.path + "/p.png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
    std::string reason;
    EXPECT_EQ(platform::readPictureText(path, reason), text);

    const std::vector<uint8_t> bare = encode(PictureFormat::Png, 2, 2, {2});
    std::ofstream(dir.path + "/bare.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bare.data()), static_cast<std::streamsize>(bare.size()));
    EXPECT_FALSE(platform::readPictureText(dir.path + "/bare.png", reason));
    EXPECT_EQ(reason, "it holds no place options");
    EXPECT_FALSE(platform::readPictureText(dir.path + "/none.png", reason));
    EXPECT_EQ(reason, "No such file or directory");
}

TEST(PictureFile, RowsPastTheEndOrMissingFail) {
    for (const PictureFormat format : {PictureFormat::Bmp, PictureFormat::Png}) {
        platform::MemorySink sink;
        const auto encoder = platform::startPicture(format, sink, 4, 3);
        ASSERT_NE(encoder, nullptr);
        const std::vector<uint8_t> rgb = testRows(4, 4);
        EXPECT_TRUE(encoder->writeRows(rgb.data(), 2));
        EXPECT_FALSE(encoder->finish());  // a row short
        EXPECT_FALSE(encoder->writeRows(rgb.data(), 2));  // one past the end
        EXPECT_FALSE(encoder->writeRows(rgb.data(), 1));  // and nothing after a failure
    }
}

// PNG to 65535 on both sides; BMP as long as the file fits its 32-bit size (54 + rows padded to
// four bytes): 65535 x 21845 is 4294901814 bytes, one row more passes 4294967295.
TEST(PictureFile, Limits) {
    struct Case {
        PictureFormat format;
        int32_t width, height;
        bool fits;
    };
    const Case cases[] = {
        {PictureFormat::Png, 65535, 65535, true}, {PictureFormat::Png, 65536, 1, false},
        {PictureFormat::Png, 1, 65536, false},    {PictureFormat::Png, 0, 1, false},
        {PictureFormat::Png, 1, 1, true},         {PictureFormat::Bmp, 65535, 21845, true},
        {PictureFormat::Bmp, 65535, 21846, false}, {PictureFormat::Bmp, 21845, 65535, true},
        {PictureFormat::Bmp, 1, 65535, true},     {PictureFormat::Bmp, 1, 0, false},
        {PictureFormat::Bmp, -1, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.format == PictureFormat::Png ? "png " : "bmp ") << c.width << "x"
                                        << c.height);
        EXPECT_EQ(platform::pictureFits(c.format, c.width, c.height), c.fits);
        platform::MemorySink sink;
        if (!c.fits) {
            EXPECT_EQ(platform::startPicture(c.format, sink, c.width, c.height), nullptr);
        }
    }
    EXPECT_EQ(platform::bmpFileBytes(65535, 21845), 4294901814u);
    EXPECT_GT(platform::bmpFileBytes(65535, 21846), platform::kMaxBmpFileBytes);
}

// A sink that refuses: the headers' write fails at the start, rows' writes fail later.
TEST(PictureFile, ASinkThatFails) {
    class Refusing final : public platform::ByteSink {
    public:
        explicit Refusing(size_t room) : room_(room) {}
        bool write(const void*, size_t size) override { return take(size); }
        bool writeAt(uint64_t, const void*, size_t size) override { return take(size); }

    private:
        bool take(size_t size) {
            if (size > room_) return false;
            room_ -= size;
            return true;
        }
        size_t room_;
    };
    for (const PictureFormat format : {PictureFormat::Bmp, PictureFormat::Png}) {
        Refusing none(0);
        EXPECT_EQ(platform::startPicture(format, none, 300, 300), nullptr);
        Refusing some(200);
        const auto encoder = platform::startPicture(format, some, 300, 300);
        ASSERT_NE(encoder, nullptr);
        const std::vector<uint8_t> rgb = testRows(300, 300);
        EXPECT_FALSE(encoder->writeRows(rgb.data(), 300) && encoder->finish());
    }
}

}  // namespace
