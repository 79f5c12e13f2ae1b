// The progress line: on a terminal rewritten in place at every update; in a log a plain line only
// once the interval has passed, and a last one when done; the time left from the share of work.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/progressline.h"

namespace {

// What the line wrote, through a memory stream.
struct Captured {
    Captured() : file(open_memstream(&data, &size)) {}
    ~Captured() {
        if (file != nullptr) std::fclose(file);
        std::free(data);
    }
    std::string text() {
        std::fflush(file);
        return std::string(data, size);
    }
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file;
};

TEST(ProgressLine, PlainLinesInALogEveryInterval) {
    Captured out;
    ProgressLine line(out.file, false, "rendering p.png (10x10, 5 steps)", 10.0);
    line.update(0.5, "band 1 of 4", 0.1, "");
    line.update(9.0, "band 2 of 4", 0.2, "");
    EXPECT_EQ(out.text(), "");  // nothing before the interval
    line.update(10.0, "band 2 of 4", 0.25, "1.5 kpixels/s");
    EXPECT_EQ(out.text(),
              "fraktal: rendering p.png (10x10, 5 steps): band 2 of 4, 25%, about 30 s left (1.5 kpixels/s)\n");
    line.update(15.0, "band 3 of 4", 0.5, "");
    line.update(20.5, "band 3 of 4", 0.6, "");
    line.end(21.0, "band 4 of 4", 1.0, "");
    EXPECT_EQ(out.text(),
              "fraktal: rendering p.png (10x10, 5 steps): band 2 of 4, 25%, about 30 s left (1.5 kpixels/s)\n"
              "fraktal: rendering p.png (10x10, 5 steps): band 3 of 4, 60%, about 14 s left\n"
              "fraktal: rendering p.png (10x10, 5 steps): band 4 of 4, 100%, done\n");
}

TEST(ProgressLine, AShortJobInALogSaysNothing) {
    Captured out;
    ProgressLine line(out.file, false, "rendering p.png", 10.0);
    line.update(1.0, "band 1 of 1", 1.0, "");
    line.end(1.0, "band 1 of 1", 1.0, "");
    EXPECT_EQ(out.text(), "");
    EXPECT_FALSE(line.shown());
}

TEST(ProgressLine, OnATerminalEveryUpdateRewritesTheLine) {
    Captured out;
    ProgressLine line(out.file, true, "rendering p.png", 10.0);
    line.update(0.2, "band 0 of 2", 0.0, "");
    line.update(2.0, "band 1 of 2", 0.5, "");
    line.end(4.0, "band 2 of 2", 1.0, "");
    EXPECT_EQ(out.text(), "\r\033[Kfraktal: rendering p.png: band 0 of 2, 0%"
                          "\r\033[Kfraktal: rendering p.png: band 1 of 2, 50%, about 2 s left\n");
}

TEST(ProgressLine, Texts) {
    EXPECT_EQ(durationText(42.4), "42 s");
    EXPECT_EQ(durationText(185), "3 min 05 s");
    EXPECT_EQ(durationText(7620), "2 h 07 min");
    EXPECT_EQ(pixelRateText(850), "850 pixels/s");
    EXPECT_EQ(pixelRateText(12400), "12.4 kpixels/s");
    EXPECT_EQ(pixelRateText(3.1e6), "3.1 Mpixels/s");
}

}  // namespace
