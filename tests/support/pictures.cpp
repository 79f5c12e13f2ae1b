// Pictures of the progressive renderer saved as the program saves them, and their comparison.
#include "support/pictures.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "platform/picturefile.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace pictures {

namespace {

// Renders a view by two routes and reports where the results differ. The stepped route works
// through the global fractal state and a sprite saved to a scratch file, and its counts are read
// from the state it leaves, so they must be taken before another render changes it. The batch
// route encodes into memory and gathers its counts band by band as it runs. Both give BMP bytes
// and a grid of counts, which the two comparisons take in pairs.
constexpr int kSprite = 1;

}  // namespace

std::vector<uint8_t> steppedPicture(const ViewSettings& view, int width, int height, int steps) {
    resetFractalState();
    fractal.formulaName = view.formula;
    fractal.juliaConstant = view.julia;
    fractal.palette = view.palette;
    fractal.viewCentre = view.centre;
    fractal.deepCentre = view.deepCentre;
    fractal.viewScale = view.scale;
    fractal.viewScaleExponent = view.scaleExponent;
    fractal.viewWidth = width;
    fractal.viewHeight = height;
    fractal.fractalSprite = kSprite;
    startRenderOfView(true);  // startRender of the view, or its deep render
    for (int i = 0; i < steps; ++i) stepRender(kSprite);
    harness::TempDir dir;
    const std::string path = dir.path + "/stepped.bmp";
    if (!platform::saveSprite(kSprite, path)) return {};
    // The bytes are read into the result before dir is destroyed and takes the file with it.
    return readFile(path);
}

Counts steppedCounts() {
    // The vector starts at zero, which is what a pixel without a painted point keeps. Points then
    // land at y * width + x: with width 100, point (3, 2) goes to index 203.
    Counts out{fractal.viewWidth, std::vector<int32_t>(static_cast<size_t>(fractal.viewWidth) *
                                                       static_cast<size_t>(fractal.viewHeight))};
    for (const FractalPoint& p : fractal.escapedPoints)
        out.at[static_cast<size_t>(p.y) * static_cast<size_t>(out.width) + static_cast<size_t>(p.x)] = p.iterations;
    return out;
}

BatchPicture batchPicture(const BatchRender& job, const std::atomic<bool>* stop,
                          const std::function<void(const BatchProgress&)>& progress) {
    BatchPicture out;
    const PictureRegion part = renderedRegion(job);
    platform::MemorySink memory;
    const std::unique_ptr<platform::PictureEncoder> encoder =
        platform::startPicture(platform::PictureFormat::Bmp, memory, part.width, part.height);
    if (!encoder) return out;
    Counts counts{part.width, {}};
    // The job is const, so a copy carries the hook; it replaces a count hook the caller had set.
    BatchRender counted = job;
    counted.counts = [&](const int32_t* band, int32_t rows) {
        counts.at.insert(counts.at.end(), band, band + static_cast<size_t>(rows) * static_cast<size_t>(part.width));
    };
    out.status = renderBatch(counted, [&](const uint8_t* rgb, int32_t rows) { return encoder->writeRows(rgb, rows); },
                             stop, progress);
    // The file is finished only after a complete render. If finishing fails, bytes and counts stay
    // empty while the status still reads Done.
    if (out.status == BatchStatus::Done && encoder->finish()) {
        out.bytes = std::move(memory.bytes);
        out.counts = std::move(counts);
    }
    return out;
}

std::string difference(const Counts& expected, const Counts& actual) {
    // Equal sizes are settled first, so one index serves both vectors below.
    if (expected.width != actual.width || expected.at.size() != actual.at.size())
        return "counts of " + std::to_string(expected.at.size()) + " pixels " + std::to_string(expected.width) +
               " wide and of " + std::to_string(actual.at.size()) + " pixels " + std::to_string(actual.width) + " wide";
    for (size_t i = 0; i < expected.at.size(); ++i)
        if (expected.at[i] != actual.at[i])
            return "pixel " + std::to_string(i % static_cast<size_t>(expected.width)) + "," +
                   std::to_string(i / static_cast<size_t>(expected.width)) + ": expected count " +
                   std::to_string(expected.at[i]) + ", got " + std::to_string(actual.at[i]);
    return {};
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string difference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual) {
    if (expected == actual) return {};
    const size_t common = std::min(expected.size(), actual.size());
    size_t at = 0;
    while (at < common && expected[at] == actual[at]) ++at;
    char text[200];
    // A difference inside the header, or an expected file too short to hold one, has no pixel to
    // name, so the byte offset is given instead. Past this point the headers are equal and the
    // expected file's width and height hold for both.
    if (at < platform::kBmpHeaderBytes || expected.size() < platform::kBmpHeaderBytes) {
        std::snprintf(text, sizeof text, "sizes %zu and %zu, first difference at byte %zu", expected.size(),
                      actual.size(), at);
        return text;
    }
    // Four bytes, lowest first: 0x20, 0x03, 0, 0 give 32 + 768 = 800.
    const auto word = [&](size_t offset) {
        return static_cast<int32_t>(expected[offset] | expected[offset + 1] << 8 | expected[offset + 2] << 16 |
                                    expected[offset + 3] << 24);
    };
    const int32_t width = word(18), height = word(22);
    const size_t rowBytes = platform::bmpRowBytes(width);
    const size_t offset = at - platform::kBmpHeaderBytes;
    // BMP rows run from the bottom up. At 800 x 600 a row takes 2400 bytes, so offset 2403 is in
    // the second stored row: y = 600 - 1 - 1 = 598, and x = 3 / 3 = 1.
    const auto y = static_cast<int32_t>(height - 1 - static_cast<int32_t>(offset / rowBytes));
    const auto x = static_cast<int32_t>(offset % rowBytes / 3);
    // No byte differs within the shared length, so one file is the start of the other and only the
    // sizes tell them apart.
    if (at >= common) {
        std::snprintf(text, sizeof text, "sizes %zu and %zu", expected.size(), actual.size());
        return text;
    }
    const size_t pixel = platform::kBmpHeaderBytes + (offset / rowBytes) * rowBytes + static_cast<size_t>(x) * 3;
    const auto colour = [&](const std::vector<uint8_t>& b) {
        // Pixels are stored blue, green, red, so the third byte becomes the top of rrggbb. A file
        // that ends before the pixel does gives -1, printed as ffffffff.
        return pixel + 2 < b.size() ? static_cast<int>(b[pixel + 2] << 16 | b[pixel + 1] << 8 | b[pixel]) : -1;
    };
    std::snprintf(text, sizeof text, "pixel %d,%d: expected rgb #%06x, got #%06x", x, y, colour(expected),
                  colour(actual));
    return text;
}

std::vector<PaletteColour> testPalette(int n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> channel(0, 255);
    std::vector<PaletteColour> palette{PaletteColour{}};
    // Braces evaluate their values left to right, so the channels are drawn in a fixed order and a
    // seed repeats its palette.
    while (static_cast<int>(palette.size()) < n)
        palette.push_back(PaletteColour{static_cast<int16_t>(channel(random)), static_cast<int16_t>(channel(random)),
                                        static_cast<int16_t>(channel(random))});
    // Matters for n = 0, where the first entry is already there and has to go.
    palette.resize(static_cast<size_t>(n));
    return palette;
}

}  // namespace pictures
