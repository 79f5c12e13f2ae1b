// The windowless render against the progressive renderer: for every formula, several views, sizes
// (with and without row padding, runs split across a row, long sides) and step counts, the
// BMP it builds equals, byte for byte, the program's saved picture after as many steps of a render
// with reset. Also: parts against the whole, bands, thread counts, stopping, a failing sink, refused
// jobs, progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fractal/batchrender.h"
#include "support/harness.h"
#include "support/pictures.h"

namespace {

class BatchRenderTest : public ::testing::Test {
protected:
    void SetUp() override { resetFractalState(); }
    void TearDown() override { resetFractalState(); }
};

ViewSettings view(const char* formula, double re, double im, float scale, int paletteSize = 11,
                  Complex julia = Complex{-0.76, -0.3375}) {
    return ViewSettings{formula, Complex{re, im}, scale, julia, pictures::testPalette(paletteSize, 7)};
}

BatchRender job(const ViewSettings& v, int width, int height, int steps, unsigned threads = 0) {
    BatchRender j;
    j.view = v;
    j.width = width;
    j.height = height;
    j.steps = steps;
    j.threads = threads;
    return j;
}

struct Case {
    const char* name;
    ViewSettings view;
    int width, height, steps;
};

// Every formula at 80 x 60 and 800 x 600, in views where points escape at many counts, some never,
// and (velorine at the centre pixel) the refused division; and the sizes and step counts at the edges.
std::vector<Case> cases() {
    return {
        {"mandelbrot start 80x60", view("mandelbrot", 0, 0, 3.0f), 80, 60, 120},
        {"mandelbrot seahorse 80x60", view("mandelbrot", -0.7453, 0.1127, 0.01f), 80, 60, 300},
        {"julia start 80x60", view("julia", 0, 0, 3.0f), 80, 60, 150},
        {"julia other k 80x60", view("julia", 0.1, -0.05, 2.2f, 11, Complex{0.285, 0.01}), 80, 60, 200},
        {"velorine start 80x60", view("velorine", 0, 0, 3.0f), 80, 60, 100},
        {"velorine zoomed 80x60", view("velorine", 0.3, -0.2, 0.5f), 80, 60, 150},
        {"polynom start 80x60", view("polynom", 0, 0, 3.0f), 80, 60, 150},
        {"polynom other k 80x60", view("polynom", -0.2, 0.1, 1.5f, 11, Complex{0.3, 0.4}), 80, 60, 150},
        {"mandelbrot 800x600", view("mandelbrot", 0, 0, 3.0f), 800, 600, 60},
        {"julia 800x600", view("julia", 0, 0, 3.0f), 800, 600, 60},
        {"velorine 800x600", view("velorine", 0, 0, 3.0f), 800, 600, 40},
        {"polynom 800x600", view("polynom", 0, 0, 3.0f), 800, 600, 60},
        {"rows with padding 83x47", view("mandelbrot", -0.5, 0.25, 1.7f), 83, 47, 90},
        {"runs split in a row 1000x3", view("mandelbrot", -0.6, 0.0, 2.5f), 1000, 3, 70},
        {"wide 8192x1", view("julia", 0.0, 0.01, 3.0f), 8192, 1, 50},
        {"tall 1x8192", view("mandelbrot", -0.75, 0.0, 2.0f), 1, 8192, 50},
        {"one pixel", view("mandelbrot", -1.9, 0.0, 0.1f), 1, 1, 40},
        {"no step: black", view("mandelbrot", 0, 0, 3.0f), 16, 12, 0},
        {"one step paints nothing", view("mandelbrot", 0, 0, 3.0f), 16, 12, 1},
        {"two steps", view("mandelbrot", 0, 0, 3.0f), 16, 12, 2},
        {"one colour", view("julia", 0, 0, 3.0f, 1), 40, 30, 80},
        {"64 colours", view("julia", 0, 0, 3.0f, 64), 40, 30, 400},
        {"tiny scale", view("mandelbrot", -0.74530001, 0.11270002, 2e-9f), 40, 30, 400},
    };
}

TEST_F(BatchRenderTest, EqualsTheSteppedPictureOfTheProgram) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> expected = pictures::steppedPicture(c.view, c.width, c.height, c.steps);
        ASSERT_FALSE(expected.empty());
        const pictures::Counts counts = pictures::steppedCounts();
        const pictures::BatchPicture result = pictures::batchPicture(job(c.view, c.width, c.height, c.steps));
        ASSERT_EQ(result.status, BatchStatus::Done);
        EXPECT_EQ(pictures::difference(expected, result.bytes), "");
        EXPECT_EQ(pictures::difference(counts, result.counts), "");
    }
}

// The picture does not depend on how the rows are shared out.
TEST_F(BatchRenderTest, AnyNumberOfThreadsGivesThePicture) {
    const ViewSettings v = view("mandelbrot", -0.7453, 0.1127, 0.02f);
    const std::vector<uint8_t> expected = pictures::steppedPicture(v, 700, 90, 250);
    const pictures::Counts counts = pictures::steppedCounts();
    for (unsigned threads : {1u, 2u, 3u, 7u, 64u}) {
        SCOPED_TRACE(threads);
        const pictures::BatchPicture result = pictures::batchPicture(job(v, 700, 90, 250, threads));
        ASSERT_EQ(result.status, BatchStatus::Done);
        EXPECT_EQ(pictures::difference(expected, result.bytes), "");
        EXPECT_EQ(pictures::difference(counts, result.counts), "");
    }
}

// Steps beyond the program's cap change nothing, as the program's own steps do nothing then.
TEST_F(BatchRenderTest, StepsBeyondTheCapAreTheCap) {
    const ViewSettings v = view("mandelbrot", -0.1, 0.0, 0.05f);  // inside the set: never escapes
    const pictures::BatchPicture capped = pictures::batchPicture(job(v, 3, 2, kMaxIterations));
    const pictures::BatchPicture beyond = pictures::batchPicture(job(v, 3, 2, kMaxIterations + 1000));
    ASSERT_EQ(beyond.status, BatchStatus::Done);
    EXPECT_EQ(capped.bytes, beyond.bytes);
}

TEST_F(BatchRenderTest, RefusesWhatCannotBeRendered) {
    const ViewSettings good = view("mandelbrot", 0, 0, 3.0f);
    ViewSettings unknown = good;
    unknown.formula = "mandelbrott";
    ViewSettings noPalette = good;
    noPalette.palette.clear();
    const BatchRender refused[] = {
        job(good, 0, 10, 10),    job(good, 10, 0, 10),       job(good, kBatchMaxSide + 1, 1, 10),
        job(good, 1, kBatchMaxSide + 1, 10), job(good, -5, 10, 10), job(good, 10, 10, -1),
        job(unknown, 10, 10, 10), job(noPalette, 10, 10, 10),
    };
    for (const BatchRender& j : refused) {
        SCOPED_TRACE(testing::Message() << j.width << "x" << j.height << " " << j.steps << " " << j.view.formula);
        const pictures::BatchPicture result = pictures::batchPicture(j);
        EXPECT_EQ(result.status, BatchStatus::Invalid);
        EXPECT_TRUE(result.bytes.empty());
    }
}

// Inside the set nothing escapes, so without a stop, and with every point iterated to the end
// (found periodic, the whole view would be done within a few thousand steps), this runs a million
// steps at each of its 480,000 points: hours on any machine.
BatchRender endless() {
    BatchRender j = job(view("mandelbrot", -0.1, 0.0, 0.05f), 800, 600, kMaxIterations);
    j.retireCycles = false;
    return j;
}

TEST_F(BatchRenderTest, AStopBeforeTheEndKeepsNothing) {
    const harness::Deadline deadline(std::chrono::seconds(60), "the render did not stop");
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.store(true);
    });
    const pictures::BatchPicture result = pictures::batchPicture(endless(), &stop);
    stopper.join();
    EXPECT_EQ(result.status, BatchStatus::Stopped);
    EXPECT_TRUE(result.bytes.empty());

    const pictures::BatchPicture already = pictures::batchPicture(job(endless().view, 8, 6, 10), &stop);  // raised before the start
    EXPECT_EQ(already.status, BatchStatus::Stopped);
}

// While the render runs: shares on the calling thread, rising, below one. The callback itself
// stops the render after a few, so there are always several to compare.
TEST_F(BatchRenderTest, ProgressRisesOnTheCallingThread) {
    const harness::Deadline deadline(std::chrono::seconds(60), "the render did not stop");
    std::atomic<bool> stop{false};
    std::vector<double> shares;
    const std::thread::id caller = std::this_thread::get_id();
    bool otherThread = false;
    const pictures::BatchPicture result = pictures::batchPicture(endless(), &stop, [&](const BatchProgress& p) {
        shares.push_back(p.share);
        otherThread = otherThread || std::this_thread::get_id() != caller;
        if (shares.size() == 3) stop.store(true);
    });
    EXPECT_EQ(result.status, BatchStatus::Stopped);
    ASSERT_GE(shares.size(), 3u);
    EXPECT_FALSE(otherThread);
    for (size_t i = 0; i < shares.size(); ++i) {
        EXPECT_GE(shares[i], 0.0);
        EXPECT_LT(shares[i], 1.0);
        if (i > 0) {
            EXPECT_GE(shares[i], shares[i - 1]);
        }
    }
}

// At the end: the share is one and every band has been handed over.
TEST_F(BatchRenderTest, ProgressEndsAtOneWhenDone) {
    std::vector<double> shares;
    int64_t bandsDone = 0, bands = 0;
    const pictures::BatchPicture result =
        pictures::batchPicture(job(view("mandelbrot", 0, 0, 3.0f), 40, 30, 50), nullptr, [&](const BatchProgress& p) {
            shares.push_back(p.share);
            bandsDone = std::max(bandsDone, p.bandsDone);
            bands = p.bands;
        });
    ASSERT_EQ(result.status, BatchStatus::Done);
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(shares.back(), 1.0);
    EXPECT_EQ(bandsDone, bands);
}

// Rows differ in cost by orders of magnitude: here the top half escapes within a few steps and the
// bottom half holds the set's interior, which runs every step (cycles are not retired). When the
// top half's bands are handed over, the share tells the work done, far below half; the pixels done
// are half.
TEST_F(BatchRenderTest, ProgressCountsWorkNotPixels) {
    BatchRender j = job(view("mandelbrot", -0.2, -1.25, 2.5f), 64, 64, 3000, 1);
    j.bandRows = 4;
    j.retireCycles = false;
    double shareAtHalf = -1.0;
    int64_t pixelsAtHalf = 0;
    const pictures::BatchPicture result = pictures::batchPicture(j, nullptr, [&](const BatchProgress& p) {
        if (p.bandsDone == 8 && shareAtHalf < 0.0) {
            shareAtHalf = p.share;
            pixelsAtHalf = p.pixelsDone;
        }
    });
    ASSERT_EQ(result.status, BatchStatus::Done);
    EXPECT_GE(shareAtHalf, 0.0);
    EXPECT_LT(shareAtHalf, 0.3);
    EXPECT_GE(pixelsAtHalf, 64 * 32);
}

// The pixels a job hands to its sink, row after row, and the bands' heights.
struct Rows {
    BatchStatus status = BatchStatus::Invalid;
    std::vector<uint8_t> rgb;
    std::vector<int32_t> bands;
};

Rows rowsOf(const BatchRender& j) {
    Rows out;
    out.status = renderBatch(j, [&](const uint8_t* rgb, int32_t rows) {
        const PictureRegion part = renderedRegion(j);
        out.rgb.insert(out.rgb.end(), rgb, rgb + static_cast<size_t>(rows) * static_cast<size_t>(part.width) * 3);
        out.bands.push_back(rows);
        return true;
    });
    return out;
}

// The region's pixels cut out of the whole picture's.
std::vector<uint8_t> crop(const std::vector<uint8_t>& whole, int32_t wholeWidth, const PictureRegion& r) {
    std::vector<uint8_t> out;
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        const auto from = whole.begin() + (static_cast<ptrdiff_t>(y) * wholeWidth + r.x) * 3;
        out.insert(out.end(), from, from + static_cast<ptrdiff_t>(r.width) * 3);
    }
    return out;
}

// Band I of N as --tile cuts it: rows floor((I-1)H/N) to floor(IH/N)-1.
PictureRegion tile(int32_t i, int32_t n, int32_t width, int32_t height) {
    const auto first = static_cast<int32_t>(int64_t{i - 1} * height / n);
    const auto end = static_cast<int32_t>(int64_t{i} * height / n);
    return PictureRegion{0, first, width, end - first};
}

// Every part of a picture holds exactly the whole picture's pixels, whatever the bands and
// threads: the whole is wide enough for runs of 512 to split rows, odd in both sides, and a view
// where points escape at many counts and some never.
TEST_F(BatchRenderTest, PartsHoldExactlyTheWholesPixels) {
    const ViewSettings v = view("mandelbrot", -0.7453, 0.1127, 0.03f);
    const int32_t width = 1037, height = 61, steps = 300;
    const Rows whole = rowsOf(job(v, width, height, steps));
    ASSERT_EQ(whole.status, BatchStatus::Done);
    ASSERT_EQ(whole.rgb.size(), static_cast<size_t>(width) * height * 3);

    std::vector<std::pair<std::string, PictureRegion>> parts;
    for (int32_t n : {1, 3, 7})
        for (int32_t i = 1; i <= n; ++i) parts.push_back({"tile " + std::to_string(i) + "/" + std::to_string(n),
                                                           tile(i, n, width, height)});
    const std::pair<std::string, PictureRegion> regions[] = {
        {"top left corner", {0, 0, 40, 9}},          {"top right corner", {width - 40, 0, 40, 9}},
        {"bottom left corner", {0, height - 9, 40, 9}}, {"bottom right corner", {width - 513, height - 9, 513, 9}},
        {"left edge", {0, 20, 1, 13}},               {"right edge", {width - 1, 20, 1, 13}},
        {"top edge across runs", {500, 0, 30, 1}},   {"bottom edge", {511, height - 1, 526, 1}},
        {"first pixel", {0, 0, 1, 1}},               {"last pixel", {width - 1, height - 1, 1, 1}},
        {"middle pixel", {518, 30, 1, 1}},           {"off the run grid", {517, 5, 519, 50}},
        {"all of it", {0, 0, width, height}},
    };
    parts.insert(parts.end(), std::begin(regions), std::end(regions));
    for (const auto& [name, region] : parts) {
        SCOPED_TRACE(name);
        BatchRender j = job(v, width, height, steps);
        j.region = region;
        const Rows part = rowsOf(j);
        ASSERT_EQ(part.status, BatchStatus::Done);
        EXPECT_TRUE(part.rgb == crop(whole.rgb, width, region));
    }
    // The tiles of each N cover every row once.
    for (int32_t n : {1, 3, 7}) {
        int32_t next = 0;
        for (int32_t i = 1; i <= n; ++i) {
            const PictureRegion t = tile(i, n, width, height);
            EXPECT_EQ(t.y, next);
            next = t.y + t.height;
        }
        EXPECT_EQ(next, height);
    }
}

// Bands of any height on any number of threads: the rows arrive in order, all of them, and the
// ring of bands (far fewer slots than bands here) never hands over a band that is not complete.
TEST_F(BatchRenderTest, BandsArriveCompleteAndInOrder) {
    const ViewSettings v = view("julia", 0.0, 0.0, 2.8f);
    const std::vector<uint8_t> expected = pictures::steppedPicture(v, 300, 203, 200);
    const pictures::Counts counts = pictures::steppedCounts();
    const Rows reference = rowsOf(job(v, 300, 203, 200));
    ASSERT_EQ(reference.status, BatchStatus::Done);
    for (int32_t bandRows : {1, 2, 5, 203, 500})
        for (unsigned threads : {1u, 2u, 7u}) {
            SCOPED_TRACE(testing::Message() << bandRows << " rows a band, " << threads << " threads");
            BatchRender j = job(v, 300, 203, 200, threads);
            j.bandRows = bandRows;
            const Rows rows = rowsOf(j);
            ASSERT_EQ(rows.status, BatchStatus::Done);
            EXPECT_TRUE(rows.rgb == reference.rgb);
            const int32_t band = std::min(bandRows, 203);
            ASSERT_EQ(rows.bands.size(), static_cast<size_t>((203 + band - 1) / band));
            for (size_t b = 0; b + 1 < rows.bands.size(); ++b) EXPECT_EQ(rows.bands[b], band);
            const pictures::BatchPicture bmp = pictures::batchPicture(j);
            EXPECT_EQ(pictures::difference(expected, bmp.bytes), "");
            EXPECT_EQ(pictures::difference(counts, bmp.counts), "");
        }
}

// A sink that fails stops the render: no band after it, and the render says so.
TEST_F(BatchRenderTest, AFailingSinkStopsTheRender) {
    const ViewSettings v = view("mandelbrot", 0, 0, 3.0f);
    for (unsigned threads : {1u, 3u}) {
        BatchRender j = job(v, 200, 100, 50, threads);
        j.bandRows = 4;
        int calls = 0;
        const BatchStatus status = renderBatch(j, [&](const uint8_t*, int32_t) { return ++calls < 3; });
        EXPECT_EQ(status, BatchStatus::SinkFailed);
        EXPECT_EQ(calls, 3);
    }
}

TEST_F(BatchRenderTest, RefusesRegionsOutsideThePicture) {
    const ViewSettings v = view("mandelbrot", 0, 0, 3.0f);
    const PictureRegion outside[] = {
        {-1, 0, 10, 10}, {0, -1, 10, 10}, {91, 0, 10, 10}, {0, 51, 10, 10}, {0, 0, 101, 1},
        {0, 0, 1, 61},   {5, 5, -1, 3},   {5, 5, 3, 0},
    };
    for (const PictureRegion& r : outside) {
        SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << "+" << r.x << "+" << r.y);
        BatchRender j = job(v, 100, 60, 10);
        j.region = r;
        int calls = 0;
        EXPECT_EQ(renderBatch(j, [&](const uint8_t*, int32_t) { return ++calls > 0; }), BatchStatus::Invalid);
        EXPECT_EQ(calls, 0);
    }
}

}  // namespace
