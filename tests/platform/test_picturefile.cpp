// The picture files: BMP and PNG written in bands of any height hold the same pixels, the BMP's
// bytes are those of the format (headers, bottom-up rows, padding), the PNG decodes to the rows and
// carries its text, the size limits of each format, and an encoder over a sink that fails.
#include <gtest/gtest.h>

#include <spng.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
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
    // Each band is its own piece of the zlib stream: other bands, other bytes, the same pixels.
    for (const std::vector<int32_t>& bands : {std::vector<int32_t>{1, 4, 0, 6}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}) {
        EXPECT_EQ(decodePng(encode(PictureFormat::Png, width, height, bands, text), w, h), testRows(width, height));
    }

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

// Bands deflated on other threads, in any order, give the bytes the encoder makes alone; a band
// prepared with other rows than it is written with is done again, not misused.
TEST(PictureFile, PngBandsPreparedElsewhereInAnyOrder) {
    const int32_t width = 300, height = 11;
    const std::vector<uint8_t> rgb = testRows(width, height);
    const std::vector<int32_t> bands = {3, 3, 3, 2};
    const std::vector<uint8_t> alone = encode(PictureFormat::Png, width, height, bands, "t");
    platform::MemorySink sink;
    const auto encoder = platform::startPicture(PictureFormat::Png, sink, width, height, std::string("t"));
    ASSERT_NE(encoder, nullptr);
    std::vector<std::thread> threads;
    for (int32_t first : {9, 6, 3, 0})
        threads.emplace_back([&, first] {
            encoder->prepareRows(first, rgb.data() + static_cast<size_t>(first) * width * 3, first == 9 ? 2 : 3);
        });
    for (std::thread& t : threads) t.join();
    encoder->prepareRows(0, rgb.data(), 2);  // another cut of the first rows: replaced, then not used
    int32_t row = 0;
    for (int32_t rows : bands) {
        EXPECT_TRUE(encoder->writeRows(rgb.data() + static_cast<size_t>(row) * width * 3, rows));
        row += rows;
    }
    EXPECT_TRUE(encoder->finish());
    EXPECT_EQ(sink.bytes, alone);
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

// A PNG chunk: length, type, data and the CRC of type and data (zlib's).
std::vector<uint8_t> chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    std::vector<uint8_t> out(body.size() + 8);
    const auto put = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    put(0, static_cast<uint32_t>(data.size()));
    std::memcpy(out.data() + 4, body.data(), body.size());
    put(4 + body.size(), static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(body.size()))));
    return out;
}

std::string deflated(const std::string& text) {
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

void save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Files that --from and --join meet in the wild, each read for its text: what is taken, and what
// is refused with which reason. The fixtures are a 3 x 2 picture with a chunk put after its header
// (33 bytes in: the signature and IHDR) or a byte changed.
TEST(PictureFile, HostileFilesAreToldApart) {
    harness::TempDir dir;
    const std::string place = "--formula mandelbrot --centre 0,0 --size 3x2 --iterations 5";
    const std::vector<uint8_t> plain = encode(PictureFormat::Png, 3, 2, {2});
    const auto withChunk = [&](const std::vector<uint8_t>& extra, size_t at = 33) {
        std::vector<uint8_t> bytes = plain;
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
        return bytes;
    };
    const std::string key = std::string(platform::kPictureTextKeyword) + '\0';
    std::vector<uint8_t> good = withChunk(chunk("tEXt", key + place));
    std::vector<uint8_t> badCrc = good;
    badCrc[33 + 8 + key.size() + 3] ^= 1;  // a byte of the text, not its CRC
    std::vector<uint8_t> badHeaderCrc = good;
    badHeaderCrc[20] ^= 1;  // IHDR's width
    const size_t idat = plain.size() - 12;  // before IEND: after the image data
    const std::string escape = "--formula \x1b[31mred\x1b[0m";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* text;    // taken; nullptr: refused
        const char* reason;  // why, when refused
    };
    const Case cases[] = {
        {"tEXt", good, place.c_str(), nullptr},
        {"zTXt", withChunk(chunk("zTXt", key + '\0' + deflated(place))), place.c_str(), nullptr},
        {"iTXt", withChunk(chunk("iTXt", key + '\0' + '\0' + '\0' + '\0' + place)), place.c_str(), nullptr},
        {"escape codes", withChunk(chunk("tEXt", key + escape)), escape.c_str(), nullptr},
        {"signature only", std::vector<uint8_t>(plain.begin(), plain.begin() + 8), nullptr,
         "it ends early: the file is truncated"},
        {"truncated in the text", std::vector<uint8_t>(good.begin(), good.begin() + 50), nullptr,
         "it ends early: the file is truncated"},
        {"a bad CRC in the text", badCrc, nullptr, "the file is damaged (tEXt: CRC error)"},
        {"a bad CRC in the header", badHeaderCrc, nullptr, "the file is damaged (IHDR: CRC error)"},
        {"text after the image data", withChunk(chunk("tEXt", key + place), idat), nullptr,
         "it holds no place options"},
        {"a text of 100 KB", withChunk(chunk("tEXt", key + std::string(100000, 'x'))), nullptr,
         "its text is larger than 64 KB"},
        {"a zTXt of 10 MB", withChunk(chunk("zTXt", key + '\0' + deflated(std::string(10000000, 'x')))), nullptr,
         "its compressed text is larger than 64 KB or cut short"},
        {"not a PNG", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, nullptr, "not a PNG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path + "/case.png";
        save(path, c.bytes);
        std::string reason;
        const std::optional<std::string> text = platform::readPictureText(path, reason);
        if (c.text != nullptr) {
            EXPECT_EQ(text, std::string(c.text)) << reason;
        } else {
            EXPECT_FALSE(text);
            EXPECT_EQ(reason, c.reason);
        }
    }

    // Not files at all: a folder, and a FIFO that nobody writes to (opening it must not wait).
    std::string reason;
    EXPECT_FALSE(platform::readPictureText(dir.path, reason));
    EXPECT_EQ(reason, "it is a folder");
    const std::string fifo = dir.path + "/fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(platform::readPictureText(fifo, reason));
    EXPECT_EQ(reason, "it is not a regular file");
}

// The print resolution: PNG's pHYs in pixels per metre (read back as dots per inch), BMP's two
// resolution fields; and the program's name under the standard Software keyword.
TEST(PictureFile, ResolutionAndSoftware) {
    platform::PictureInfo info("--formula julia");
    info.software = "fraktal 9.9.9";
    info.dpi = 300;
    EXPECT_EQ(platform::pixelsPerMetre(300), 11811u);  // 300 / 0.0254 = 11811.02
    EXPECT_EQ(platform::pixelsPerMetre(72), 2835u);
    platform::MemorySink bmp;
    const auto encoder = platform::startPicture(PictureFormat::Bmp, bmp, 2, 2, info);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(word(bmp.bytes, 38), 11811u);
    EXPECT_EQ(word(bmp.bytes, 42), 11811u);

    harness::TempDir dir;
    platform::MemorySink png;
    const auto pngEncoder = platform::startPicture(PictureFormat::Png, png, 3, 2, info);
    const std::vector<uint8_t> rgb = testRows(3, 2);
    ASSERT_TRUE(pngEncoder && pngEncoder->writeRows(rgb.data(), 2) && pngEncoder->finish());
    save(dir.path + "/r.png", png.bytes);
    std::string reason;
    const auto reader = platform::openPicture(dir.path + "/r.png", reason);
    ASSERT_NE(reader, nullptr) << reason;
    EXPECT_EQ(reader->header().info.dpi, 300);
    EXPECT_EQ(reader->header().info.software, "fraktal 9.9.9");
    EXPECT_EQ(reader->header().info.text, "--formula julia");
    std::vector<uint8_t> back(rgb.size());
    EXPECT_TRUE(reader->readRows(back.data(), 1) && reader->readRows(back.data() + 9, 1) && reader->finish());
    EXPECT_EQ(back, rgb);
    EXPECT_EQ(platform::startPicture(PictureFormat::Png, png, 3, 2, platform::PictureInfo{}) != nullptr, true);
    info.dpi = platform::kMaxDpi + 1;
    EXPECT_EQ(platform::startPicture(PictureFormat::Png, png, 3, 2, info), nullptr);
}

// The reader meets a file cut inside its image data: the rows or the end say so.
TEST(PictureFile, ReaderTellsATruncatedPicture) {
    harness::TempDir dir;
    const std::vector<uint8_t> png = encode(PictureFormat::Png, 200, 100, {100});
    save(dir.path + "/cut.png", std::vector<uint8_t>(png.begin(), png.end() - 40));
    std::string reason;
    const auto reader = platform::openPicture(dir.path + "/cut.png", reason);
    ASSERT_NE(reader, nullptr) << reason;
    std::vector<uint8_t> rows(200 * 3 * 100);
    EXPECT_FALSE(reader->readRows(rows.data(), 100) && reader->finish());
    EXPECT_EQ(reader->reason(), "it ends early: the file is truncated");
}

}  // namespace
