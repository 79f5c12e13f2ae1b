// The windowless render against the progressive renderer: for every formula, several views, sizes
// (with and without row padding, runs split across a row, the largest side) and step counts, the
// BMP it builds equals, byte for byte, the program's saved picture after as many steps of a render
// with reset. Also: thread counts, stopping, refused jobs, progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "fractal/batchrender.h"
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
        {"widest 8192x1", view("julia", 0.0, 0.01, 3.0f), 8192, 1, 50},
        {"tallest 1x8192", view("mandelbrot", -0.75, 0.0, 2.0f), 1, 8192, 50},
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
        const BatchResult result = renderBatch(job(c.view, c.width, c.height, c.steps));
        ASSERT_EQ(result.status, BatchStatus::Done);
        EXPECT_EQ(pictures::difference(expected, result.picture.bytes), "");
    }
}

// The picture does not depend on how the rows are shared out.
TEST_F(BatchRenderTest, AnyNumberOfThreadsGivesThePicture) {
    const ViewSettings v = view("mandelbrot", -0.7453, 0.1127, 0.02f);
    const std::vector<uint8_t> expected = pictures::steppedPicture(v, 700, 90, 250);
    for (unsigned threads : {1u, 2u, 3u, 7u, 64u}) {
        SCOPED_TRACE(threads);
        const BatchResult result = renderBatch(job(v, 700, 90, 250, threads));
        ASSERT_EQ(result.status, BatchStatus::Done);
        EXPECT_EQ(pictures::difference(expected, result.picture.bytes), "");
    }
}

// Steps beyond the program's cap change nothing, as the program's own steps do nothing then.
TEST_F(BatchRenderTest, StepsBeyondTheCapAreTheCap) {
    const ViewSettings v = view("mandelbrot", -0.1, 0.0, 0.05f);  // inside the set: never escapes
    const BatchResult capped = renderBatch(job(v, 3, 2, kMaxIterations));
    const BatchResult beyond = renderBatch(job(v, 3, 2, kMaxIterations + 1000));
    ASSERT_EQ(beyond.status, BatchStatus::Done);
    EXPECT_EQ(capped.picture.bytes, beyond.picture.bytes);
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
        const BatchResult result = renderBatch(j);
        EXPECT_EQ(result.status, BatchStatus::Invalid);
        EXPECT_TRUE(result.picture.bytes.empty());
    }
}

// Fails the test, ending its process, when the scope has not ended by the deadline: a render
// whose stop is broken would otherwise run for hours, until the suite's timeout.
class Deadline {
public:
    Deadline(std::chrono::seconds limit, const char* what)
        : watcher_([this, limit, what] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "%s within %lld s\n", what, static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~Deadline() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watcher_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

// Inside the set nothing escapes, so without a stop this runs a million steps at each of its
// 480,000 points: hours on any machine.
BatchRender endless() {
    BatchRender j = job(view("mandelbrot", -0.1, 0.0, 0.05f), 800, 600, kMaxIterations);
    j.retireCycles = false;  // otherwise the whole view is found periodic within a few thousand steps
    return j;
}

TEST_F(BatchRenderTest, AStopBeforeTheEndKeepsNothing) {
    const Deadline deadline(std::chrono::seconds(60), "the render did not stop");
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.store(true);
    });
    const BatchResult result = renderBatch(endless(), &stop);
    stopper.join();
    EXPECT_EQ(result.status, BatchStatus::Stopped);
    EXPECT_TRUE(result.picture.bytes.empty());

    const BatchResult already = renderBatch(job(endless().view, 8, 6, 10), &stop);  // raised before the start
    EXPECT_EQ(already.status, BatchStatus::Stopped);
}

// While the render runs: shares on the calling thread, rising, below one. The callback itself
// stops the render after a few, so there are always several to compare.
TEST_F(BatchRenderTest, ProgressRisesOnTheCallingThread) {
    const Deadline deadline(std::chrono::seconds(60), "the render did not stop");
    std::atomic<bool> stop{false};
    std::vector<double> shares;
    const std::thread::id caller = std::this_thread::get_id();
    bool otherThread = false;
    const BatchResult result = renderBatch(endless(), &stop, [&](double share) {
        shares.push_back(share);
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

TEST_F(BatchRenderTest, ProgressEndsAtOneWhenDone) {
    std::vector<double> shares;
    const BatchResult result = renderBatch(job(view("mandelbrot", 0, 0, 3.0f), 40, 30, 50), nullptr,
                                           [&](double share) { shares.push_back(share); });
    ASSERT_EQ(result.status, BatchStatus::Done);
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(shares.back(), 1.0);
}

}  // namespace
