// The scales of a zoom movie's frames: the first and last are the start and end scales exactly,
// none turns back, each is the constant-rate scale rounded once to 24 bits, and each is in the
// form the program holds scales in (it reads back from its own text), deep scales included.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "fractal/deepview.h"
#include "fractal/zoomframes.h"

namespace {

WideScale scaleOf(const char* text) {
    WideScale s;
    EXPECT_TRUE(readScale(text, s)) << text;
    return s;
}

// log2 of the scale, in double: enough to check the rate (a 24-bit rounding moves it by 2^-24 / ln 2).
double log2Of(WideScale s) { return std::log2(static_cast<double>(s.mantissa)) + s.exponent; }

bool below(WideScale a, WideScale b) { return log2Of(a) < log2Of(b); }

TEST(ZoomFrames, FirstAndLastExactEveryFrameOnTheRateAndNoneTurningBack) {
    struct Case {
        const char *start, *end;
        int64_t frames;
    } cases[] = {
        {"3", "0.0005", 30},            // shallow
        {"3", "1e-30", 2},              // just the two ends
        {"3", "1e-38", 301},            // across FLT_MIN into the wide exponent
        {"3", "1e-300", 4},             // deep
        {"3", "1e-300", 2000},
        {"3", "1e-1400", 977},          // the deepest scale
        {"2.5e-200", "1e-320", 50},     // from one deep scale to another
        {"0.0005", "3", 30},            // a zoom out
        {"3", "2.9999", 1000},          // slower than a float resolves: equal neighbours
        {"0.125", "0.125", 5},          // no zoom at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " to " + c.end + ", " + std::to_string(c.frames) + " frames");
        const WideScale start = scaleOf(c.start), end = scaleOf(c.end);
        EXPECT_EQ(zoomFrameScale(start, end, 0, c.frames), start);
        EXPECT_EQ(zoomFrameScale(start, end, c.frames - 1, c.frames), end);
        const bool zoomIn = below(end, start);
        WideScale previous = start;
        for (int64_t k = 0; k < c.frames; ++k) {
            const WideScale s = zoomFrameScale(start, end, k, c.frames);
            // The program's own form: its text reads back to the same mantissa and exponent.
            WideScale back;
            ASSERT_TRUE(readScale(scaleText(s), back)) << k;
            ASSERT_EQ(back, s) << k << ": " << scaleText(s);
            ASSERT_TRUE(std::isnormal(s.mantissa)) << k;
            ASSERT_FALSE(zoomIn ? below(previous, s) : below(s, previous)) << k << ": turned back at " << scaleText(s);
            const double rate = log2Of(start) + (log2Of(end) - log2Of(start)) * static_cast<double>(k) /
                                                    static_cast<double>(c.frames - 1);
            ASSERT_NEAR(log2Of(s), rate, 1e-7 + std::abs(rate) * 1e-14) << k << ": " << scaleText(s);
            previous = s;
        }
    }
}

TEST(ZoomFrames, AFrameIsTheSameWhicheverFramesAreAskedFor) {
    // Parts of a movie ask for their frames alone: frame k never depends on what came before.
    const WideScale start = scaleOf("3"), end = scaleOf("1e-300");
    const WideScale a = zoomFrameScale(start, end, 1234, 3000);
    zoomFrameScale(start, end, 17, 3000);
    EXPECT_EQ(zoomFrameScale(start, end, 1234, 3000), a);
    // Exactly halfway between 3 and 3 x 2^-20 lies 3 x 2^-10.
    const WideScale half = zoomFrameScale(scaleOf("3"), WideScale{3.0f * 0x1p-20f, 0}, 5, 11);
    EXPECT_EQ(half, (WideScale{3.0f * 0x1p-10f, 0}));
}

}  // namespace
