// Tests of the progressive renderer: view mapping, the escape test, the step order, carry-over
// after pans and zooms, the pixel map, the colouring, the palette and the iteration cap.
// Most cases use a small view (8 x 6 or 80 x 60) so every pixel can be checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fractal/formulas.h"
#include "fractal/render.h"
#include "platform/platform.h"

namespace {

// Drives the progressive renderer through the global state `fractal` and checks what it leaves
// there and in sprite pixels. A render call fills the active list, steps move escaped points to
// the painted list, and two whole-view helpers then compare both lists, the pixel map and the
// sprite with each other. Those helpers read the state as it stands, so they belong after a render
// or a step. Expected values come from hand-worked tables or from a plain recomputation inside the
// test. Since all cases share one global state, the fixture resets it around each of them.
constexpr int kSprite = 1;

// The three palette entries are part of the expected results: entry 0 is black, so unpainted and
// barely eased pixels look alike, and the colour table further down is worked out from exactly
// these values in this order.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetFractalState();
        addPaletteColour(0, 0, 0);
        addPaletteColour(255, 128, 64);
        addPaletteColour(10, 200, 30);
    }
    void TearDown() override { resetFractalState(); }

    // The view comes in as arguments here, while startRenderOfView and zoomView work from the view
    // fields of `fractal`. Tests that zoom therefore set viewWidth and viewHeight and don't start
    // through this helper.
    static void render(int w, int h, double cr, double ci, double scale, bool reset) {
        startRender(cr, ci, w, h, kSprite, scale, reset);
    }
    static void steps(int n) {
        for (int i = 0; i < n; ++i) stepRender(kSprite);
    }
    // Packs red into the low byte, then green, then blue, the layout spritePixel is compared with.
    // Entry 1 of the palette, (255, 128, 64), becomes 255 + 32768 + 4194304 = 4227327.
    static uint32_t colourOf(const FractalPoint& p) {
        const RGB16 c = pointColour(p, fractal.colourPeriod);
        return static_cast<uint32_t>(c.r) + 256u * c.g + 65536u * c.b;
    }
};

// Every pixel of the view has exactly one point (painted or active) and its flag set.
void expectOnePointPerPixel(int w, int h) {
    // Row-major tally, one cell per pixel. A pixel missing from both lists stays at 0, and one
    // that is both painted and active, or listed twice, ends above 1.
    std::vector<int> count(static_cast<size_t>(w) * h, 0);
    for (const auto* list : {&fractal.escapedPoints, &fractal.activePoints})
        for (const FractalPoint& p : *list) {
            // The bounds must hold before the coordinates are used as an index below. A failed
            // ASSERT leaves only this helper, so the calling test carries on after it.
            ASSERT_TRUE(p.x >= 0 && p.x < w && p.y >= 0 && p.y < h) << p.x << "," << p.y;
            ++count[static_cast<size_t>(p.y) * w + p.x];
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(count[static_cast<size_t>(y) * w + x], 1) << x << "," << y;
    // The size is checked apart from the flags, because a map left over from another view could
    // have every flag set and still not fit this one.
    ASSERT_EQ(fractal.pointMap.width, w);
    ASSERT_EQ(fractal.pointMap.height, h);
    ASSERT_EQ(fractal.pointMap.size(), static_cast<size_t>(w) * h);
    for (uint8_t f : fractal.pointMap.flags) ASSERT_EQ(f, 1);
}

// Every painted point shows its colour in the sprite, and every other pixel is black.
void expectSpriteShowsPainted(int w, int h) {
    // Zero is black, so a pixel whose point is still active must show nothing from an earlier
    // picture. If two painted points shared a pixel the later would win here, which is why
    // expectOnePointPerPixel is often run beside this check.
    std::vector<uint32_t> expected(static_cast<size_t>(w) * h, 0);
    for (const FractalPoint& p : fractal.escapedPoints) {
        const RGB16 c = pointColour(p, fractal.colourPeriod);
        expected[static_cast<size_t>(p.y) * w + p.x] = static_cast<uint32_t>(c.r) + 256u * c.g + 65536u * c.b;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(platform::spritePixel(kSprite, x, y), expected[static_cast<size_t>(y) * w + x])
                << x << "," << y;
}

TEST_F(RenderTest, ViewMappingOfCornersAndCentre) {
    // Pixel x, y in a view of w by h pixels, centred on cr, ci with extent s, and the point re, im
    // it must map to. The same extent spans the width and the height, whatever their ratio.
    struct Case { double x, y, w, h, cr, ci, s, re, im; };
    // Pixel 0 lies on the edge and the last pixel one step short of the other edge: (799 / 800 -
    // 0.5) * 3 = 1.49625, not 1.5. In the 8 x 6 view, the corner is -0.5 - 2 / 2 = -1.5 and 0.25 -
    // 2 / 2 = -0.75.
    const Case cases[] = {
        {0, 0, 800, 600, 0, 0, 3, -1.5, -1.5},
        {799, 599, 800, 600, 0, 0, 3, 1.49625, 1.495},
        {400, 300, 800, 600, 0, 0, 3, 0, 0},
        {799, 0, 800, 600, 0, 0, 3, 1.49625, -1.5},
        {0, 599, 800, 600, 0, 0, 3, -1.5, 1.495},
        {400, 300, 800, 600, 5, -2, 0.5, 5, -2},
        {0, 0, 8, 6, -0.5, 0.25, 2, -1.5, -0.75},
        {4, 3, 8, 6, -0.5, 0.25, 2, -0.5, 0.25},
    };
    for (const Case& c : cases) {
        const Complex z = viewMapping(c.x, c.y, c.w, c.h, c.cr, c.ci, c.s);
        EXPECT_DOUBLE_EQ(z.re, c.re) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(z.im, c.im) << c.x << "," << c.y;
    }
}

TEST_F(RenderTest, StartViewGivesRowMajorPointsWithMappedCoordinates) {
    startRenderOfView(true);
    // One active point for each of the 800 * 600 pixels.
    ASSERT_EQ(fractal.activePoints.size(), 480000u);
    EXPECT_EQ(platform::spriteWidth(fractal.fractalSprite), 800);
    EXPECT_EQ(platform::spriteHeight(fractal.fractalSprite), 600);
    const FractalPoint& first = fractal.activePoints.front();
    const FractalPoint& last = fractal.activePoints.back();
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    EXPECT_DOUBLE_EQ(first.c.re, -1.5);
    EXPECT_DOUBLE_EQ(first.c.im, -1.5);
    EXPECT_EQ(last.x, 799);
    EXPECT_EQ(last.y, 599);
    EXPECT_DOUBLE_EQ(last.c.re, 1.49625);
    EXPECT_DOUBLE_EQ(last.c.im, 1.495);
    const FractalPoint& second = fractal.activePoints[1];
    EXPECT_EQ(second.x, 1);
    EXPECT_EQ(second.y, 0);
    // Index 800 is the first point of the second row, which fixes the row length as well as the
    // order.
    const FractalPoint& nextRow = fractal.activePoints[800];
    EXPECT_EQ(nextRow.x, 0);
    EXPECT_EQ(nextRow.y, 1);
    // Orbits start at z = c with a magnitude of 0, not the magnitude of c. The first escape test
    // therefore lets every fresh point through, however far out it lies.
    for (const FractalPoint& p : {first, last}) {
        EXPECT_EQ(p.z.re, p.c.re);
        EXPECT_EQ(p.z.im, p.c.im);
        EXPECT_EQ(p.iterations, 0);
        EXPECT_EQ(p.squaredMagnitude, 0.0);
    }
    expectOnePointPerPixel(800, 600);
}

// The escape test is run by paintEscaped alone and by the step, which paints and iterates in one pass.
TEST_F(RenderTest, EscapeTestAboveLimitOrNotANumberKeepsOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The index counts into the active list of the 8 x 6 view, so 9 is pixel (1, 1). The table is
    // in rising index order, which makes the escaping indices collected from it come out in list
    // order.
    struct Case { size_t index; double magnitude; bool escapes; };
    const Case cases[] = {
        {3, 10.0, false}, {5, 10.0000001, true}, {9, nan, true}, {12, inf, true},
        {20, 9.999, false}, {21, -nan, true}, {40, 1e300, true}, {47, 0.0, false},
    };
    // The reset at the top of each round keeps the first route's painted points out of the second,
    // so both start from the same list.
    for (const bool viaStep : {false, true}) {
        SCOPED_TRACE(viaStep ? "stepRender" : "paintEscaped");
        resetFractalState();
        addPaletteColour(0, 0, 0);
        addPaletteColour(255, 128, 64);
        render(8, 6, 0, 0, 0.5, true);  // inside the set: no point escapes by itself
        for (const Case& c : cases) {
            fractal.activePoints[c.index].squaredMagnitude = c.magnitude;
            // A count other than zero shows that escaping keeps the count. It also gives a visible
            // colour: 255 * (1 - (cos 0.7 / 2 + 0.5)) is about 30 in red.
            fractal.activePoints[c.index].iterations = 7;
        }
        // Taken after the magnitudes are planted and before the pass, since the pass compacts the
        // active list.
        const std::vector<FractalPoint> before = fractal.activePoints;
        if (viaStep) stepRender(kSprite);
        else paintEscaped(kSprite);

        std::vector<size_t> escapedIndices;
        for (const Case& c : cases)
            if (c.escapes) escapedIndices.push_back(c.index);
        // Five of the eight planted points escape. The sizes must agree before the lists are
        // indexed side by side.
        ASSERT_EQ(fractal.escapedPoints.size(), escapedIndices.size());
        for (size_t i = 0; i < escapedIndices.size(); ++i) {
            const FractalPoint& want = before[escapedIndices[i]];
            EXPECT_EQ(fractal.escapedPoints[i].x, want.x);
            EXPECT_EQ(fractal.escapedPoints[i].y, want.y);
            EXPECT_EQ(fractal.escapedPoints[i].iterations, 7);
        }
        // The survivors stay in their order; the step has also iterated them once.
        std::vector<FractalPoint> survivors;
        // Builds the expected survivors by dropping the escaped indices, 48 - 5 = 43 points, so a
        // pass that filled gaps by swapping in the last point would fail on the order.
        for (size_t i = 0; i < before.size(); ++i) {
            bool gone = false;
            for (size_t e : escapedIndices) gone = gone || e == i;
            if (!gone) survivors.push_back(before[i]);
        }
        ASSERT_EQ(fractal.activePoints.size(), survivors.size());
        for (size_t i = 0; i < survivors.size(); ++i) {
            EXPECT_EQ(fractal.activePoints[i].x, survivors[i].x);
            EXPECT_EQ(fractal.activePoints[i].y, survivors[i].y);
            EXPECT_EQ(fractal.activePoints[i].c.re, survivors[i].c.re);
            // After the step a planted survivor stands at 8 and an untouched one at 1, while
            // paintEscaped alone leaves them at 7 and 0.
            EXPECT_EQ(fractal.activePoints[i].iterations, survivors[i].iterations + (viaStep ? 1 : 0));
        }
        // Iteration 7 with this palette is not black, so every escaped pixel shows.
        EXPECT_NE(colourOf(fractal.escapedPoints[0]), 0u);
        expectSpriteShowsPainted(8, 6);
        expectOnePointPerPixel(8, 6);
    }
}

// A step tests for escape first and iterates afterwards. The test sees the magnitude of the step
// before, so a point that leaves the limit in step one is painted in step two.
TEST_F(RenderTest, FirstStepPaintsNothingSecondPaintsIterationOne) {
    render(8, 6, 0, 0, 3, true);
    stepRender(kSprite);
    EXPECT_EQ(fractal.iterationCount, 1);
    EXPECT_TRUE(fractal.escapedPoints.empty());
    ASSERT_EQ(fractal.activePoints.size(), 48u);
    size_t beyond = 0;
    for (const FractalPoint& p : fractal.activePoints) {
        EXPECT_EQ(p.iterations, 1);
        // z = c^2 + c after the first application
        const double re = p.c.re * p.c.re - p.c.im * p.c.im + p.c.re;
        const double im = p.c.re * p.c.im + p.c.im * p.c.re + p.c.im;
        // Compared without a tolerance, so the expected values above must round just as the
        // formula's own step does.
        EXPECT_EQ(p.z.re, re);
        EXPECT_EQ(p.z.im, im);
        EXPECT_EQ(p.squaredMagnitude, re * re + im * im);
        // The corner c = (-1.5, -1.5) is one of these: it goes to (-1.5, 3), whose squared
        // magnitude is 11.25.
        if (p.squaredMagnitude > 10.0) ++beyond;
    }
    // Without a point beyond the limit, the checks after the second step would pass on empty
    // lists.
    ASSERT_GT(beyond, 0u);
    expectSpriteShowsPainted(8, 6);

    stepRender(kSprite);
    ASSERT_EQ(fractal.escapedPoints.size(), beyond);
    for (const FractalPoint& p : fractal.escapedPoints) {
        // Still 1 after two steps: the point is painted before the second iteration, so it never
        // gets that one.
        EXPECT_EQ(p.iterations, 1);
        EXPECT_GT(p.squaredMagnitude, 10.0);
    }
    for (const FractalPoint& p : fractal.activePoints) EXPECT_EQ(p.iterations, 2);
    expectSpriteShowsPainted(8, 6);
    expectOnePointPerPixel(8, 6);
}

TEST_F(RenderTest, RenderWithResetDiscardsThePictureUntilTheSecondStep) {
    render(8, 6, 0, 0, 3, true);
    steps(6);
    ASSERT_FALSE(fractal.escapedPoints.empty());
    // The same view again, so that only the reset flag can be what empties the painted list.
    render(8, 6, 0, 0, 3, true);
    EXPECT_EQ(fractal.iterationCount, 0);
    EXPECT_TRUE(fractal.escapedPoints.empty());
    EXPECT_EQ(fractal.activePoints.size(), 48u);
    expectOnePointPerPixel(8, 6);
    expectSpriteShowsPainted(8, 6);  // all black
    // Fresh points carry magnitude 0, so this step can only iterate. The picture comes back with
    // the one after it.
    stepRender(kSprite);
    EXPECT_TRUE(fractal.escapedPoints.empty());
    expectSpriteShowsPainted(8, 6);
    stepRender(kSprite);
    EXPECT_FALSE(fractal.escapedPoints.empty());
}

TEST_F(RenderTest, RenderWithoutResetRepaintsKeptPointsAndPaintsNothingNewOnFirstStep) {
    render(8, 6, 0, 0, 3, true);
    steps(8);
    // A copy, because the render below rewrites the list it is compared with.
    const std::vector<FractalPoint> painted = fractal.escapedPoints;
    ASSERT_FALSE(painted.empty());
    // With an unchanged view each painted point maps back onto its own pixel, so none may be lost,
    // moved or reordered.
    render(8, 6, 0, 0, 3, false);
    EXPECT_EQ(fractal.iterationCount, 0);
    ASSERT_EQ(fractal.escapedPoints.size(), painted.size());
    ASSERT_EQ(fractal.keptPoints.size(), painted.size());
    for (size_t i = 0; i < painted.size(); ++i) {
        EXPECT_EQ(fractal.escapedPoints[i].x, painted[i].x);
        EXPECT_EQ(fractal.escapedPoints[i].y, painted[i].y);
        EXPECT_EQ(fractal.escapedPoints[i].iterations, painted[i].iterations);
        EXPECT_EQ(fractal.escapedPoints[i].z.re, painted[i].z.re);
    }
    // Unfinished pixels start again from scratch.
    for (const FractalPoint& p : fractal.activePoints) EXPECT_EQ(p.iterations, 0);
    expectOnePointPerPixel(8, 6);
    expectSpriteShowsPainted(8, 6);
    stepRender(kSprite);
    // The carried points are in the painted list already and the restarted ones have magnitude 0,
    // so the first step adds nothing.
    EXPECT_EQ(fractal.escapedPoints.size(), painted.size());
}

TEST_F(RenderTest, WholePixelPanMovesEveryKeptPointByThatManyPixels) {
    constexpr int w = 80, h = 60;
    constexpr double scale = 3.0;
    render(w, h, 0, 0, scale, true);
    steps(12);
    const std::vector<FractalPoint> painted = fractal.escapedPoints;
    struct Pan { int dx, dy; };
    for (const Pan pan : {Pan{3, 2}, Pan{-7, 0}, Pan{0, -5}, Pan{-1, 1}}) {
        SCOPED_TRACE(::testing::Message() << "pan " << pan.dx << "," << pan.dy);
        // Restore the painted picture, then drag it by (dx, dy): the centre moves the other way.
        render(w, h, 0, 0, scale, true);
        // Only the painted list is put back. The active points and the pixel map still describe an
        // empty picture, and the render without reset has to bring both in line with this list.
        fractal.escapedPoints = painted;
        // One pixel is scale / w wide and scale / h high. For the pan (3, 2) the centre moves by
        // -3 * 3 / 80 = -0.1125 and -2 * 3 / 60 = -0.1.
        const double cr = -pan.dx * scale / w, ci = -pan.dy * scale / h;
        render(w, h, cr, ci, scale, false);

        std::vector<FractalPoint> expected;
        for (const FractalPoint& p : painted) {
            const int nx = p.x + pan.dx, ny = p.y + pan.dy;
            if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
            // The copy keeps the old c, and the exact comparison below demands it: a carried point
            // keeps the coordinate its orbit was computed from and only its pixel changes.
            FractalPoint q = p;
            q.x = static_cast<int16_t>(nx);
            q.y = static_cast<int16_t>(ny);
            expected.push_back(q);
        }
        ASSERT_EQ(fractal.escapedPoints.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(fractal.escapedPoints[i].x, expected[i].x);
            EXPECT_EQ(fractal.escapedPoints[i].y, expected[i].y);
            EXPECT_EQ(fractal.escapedPoints[i].c.re, expected[i].c.re);
            EXPECT_EQ(fractal.escapedPoints[i].iterations, expected[i].iterations);
        }
        // The uncovered strip is computed afresh from the new view.
        size_t fresh = 0;
        for (const FractalPoint& p : fractal.activePoints) {
            // Where this pixel was before the drag. Active points whose old place was inside the
            // view are merely unfinished ones and don't count as uncovered.
            const int ox = p.x - pan.dx, oy = p.y - pan.dy;
            if (ox < 0 || ox >= w || oy < 0 || oy >= h) ++fresh;
            const Complex c = viewMapping(p.x, p.y, w, h, cr, ci, scale);
            EXPECT_EQ(p.c.re, c.re);
            EXPECT_EQ(p.c.im, c.im);
            EXPECT_EQ(p.iterations, 0);
        }
        // All pixels less the overlap of the old and new view: for (3, 2) that is 4800 - 77 * 58 =
        // 334. Equality means no painted point was put into the strip.
        const size_t strip = static_cast<size_t>(w * h - (w - std::abs(pan.dx)) * (h - std::abs(pan.dy)));
        EXPECT_EQ(fresh, strip);
        expectOnePointPerPixel(w, h);
        expectSpriteShowsPainted(w, h);
    }
}

TEST_F(RenderTest, CarryOverRoundsHalvesAwayFromZeroAndFirstPointWins) {
    // Scale 8 over 8 pixels: pixel = re + 4 and row = (im + 4) * 6 / 8, exact in binary.
    render(8, 6, 0, 0, 8, true);
    // The iteration count serves as a label that tells the points apart afterwards. Only c decides
    // where a point lands, so the pixel fields are not set.
    auto painted = [](double re, double im, int iterations) {
        FractalPoint p;
        p.c = Complex{re, im};
        p.z = p.c;
        p.iterations = iterations;
        return p;
    };
    fractal.escapedPoints = {
        painted(-1.5, 0, 11),    // 2.5 -> 3 (to even would give 2)
        painted(-1.0, 0, 22),    // 3 exactly: already taken, dropped
        painted(-4.5, 0, 33),    // -0.5 -> -1, outside (to even would give pixel 0)
        painted(3.4, 0, 44),     // 7.4 -> 7
        painted(3.5, 0, 55),     // 7.5 -> 8, outside
        painted(-2.5, -4, 66),   // 1.5 -> 2, row 0
        painted(-2.4, -4, 77),   // 1.6 -> 2, row 0: taken by the point before
        painted(0, std::numeric_limits<double>::quiet_NaN(), 88),  // nowhere
    };
    render(8, 6, 0, 0, 8, false);
    struct Want { int x, y, iterations; };
    // Three of the eight points survive, in list order. An imaginary part of 0 gives row 4 * 6 / 8
    // = 3, and -4 gives row 0.
    const Want wants[] = {{3, 3, 11}, {7, 3, 44}, {2, 0, 66}};
    ASSERT_EQ(fractal.escapedPoints.size(), std::size(wants));
    for (size_t i = 0; i < std::size(wants); ++i) {
        EXPECT_EQ(fractal.escapedPoints[i].x, wants[i].x) << i;
        EXPECT_EQ(fractal.escapedPoints[i].y, wants[i].y) << i;
        EXPECT_EQ(fractal.escapedPoints[i].iterations, wants[i].iterations) << i;
    }
    expectOnePointPerPixel(8, 6);
    expectSpriteShowsPainted(8, 6);
}

TEST_F(RenderTest, ZoomInAndOutKeepOnePointPerPixel) {
    // startRenderOfView and zoomView take the size from these fields, so they must be set before
    // the render starts.
    fractal.viewWidth = 80;
    fractal.viewHeight = 60;
    startRenderOfView(true);
    steps(15);
    zoomView(0.6f);
    EXPECT_EQ(fractal.viewScale, 3.0f * 0.6f);
    EXPECT_EQ(fractal.iterationCount, 0);
    expectOnePointPerPixel(80, 60);
    expectSpriteShowsPainted(80, 60);
    steps(15);

    // Zooming out folds several painted points onto one pixel: the first in list order stays.
    const std::vector<FractalPoint> painted = fractal.escapedPoints;
    // Multiplied as float and widened afterwards, so that it carries the same rounding as the
    // scale after zoomView(1.4f).
    const double scale = static_cast<double>(fractal.viewScale * 1.4f);
    // Index of the first painted point that lands on each pixel, or -1 while nobody has claimed
    // it.
    std::vector<int> claimedBy(80 * 60, -1);
    size_t collisions = 0;
    for (size_t i = 0; i < painted.size(); ++i) {
        // The inverse of the view mapping for a centre of 0. std::round takes halves away from
        // zero, as the carry-over does.
        const double x = std::round((painted[i].c.re / scale + 0.5) * 80);
        const double y = std::round((painted[i].c.im / scale + 0.5) * 60);
        if (x < 0 || x >= 80 || y < 0 || y >= 60) continue;
        int& owner = claimedBy[static_cast<size_t>(y) * 80 + static_cast<size_t>(x)];
        if (owner < 0) owner = static_cast<int>(i);
        else ++collisions;
    }
    // Without two points on one pixel, the rule that the first one stays would not be exercised.
    ASSERT_GT(collisions, 0u);
    zoomView(1.4f);
    // The pointers lead into the local copy, which the zoom doesn't touch. They are collected in
    // pixel order here and need sorting before they can be compared with the painted list.
    std::vector<const FractalPoint*> winners;
    for (int owner : claimedBy)
        if (owner >= 0) winners.push_back(&painted[static_cast<size_t>(owner)]);
    std::sort(winners.begin(), winners.end());  // list order = address order within `painted`
    ASSERT_EQ(fractal.escapedPoints.size(), winners.size());
    for (size_t i = 0; i < winners.size(); ++i) {
        EXPECT_EQ(fractal.escapedPoints[i].c.re, winners[i]->c.re);
        EXPECT_EQ(fractal.escapedPoints[i].c.im, winners[i]->c.im);
        EXPECT_EQ(fractal.escapedPoints[i].iterations, winners[i]->iterations);
    }
    expectOnePointPerPixel(80, 60);
    expectSpriteShowsPainted(80, 60);
}

TEST_F(RenderTest, ZoomIsComputedInSinglePrecision) {
    zoomView(0.6f);
    zoomView(1.4f);
    EXPECT_EQ(fractal.viewScale, 2.52f);
    // The grouping matters: each product is rounded to float before the next factor is applied.
    EXPECT_EQ(fractal.viewScale, (3.0f * 0.6f) * 1.4f);
}

// A zoom whose scale would leave the float range at the top, or go deeper than the deepest scale,
// is refused and the view stays as it is, so however often one zoom is asked for, the other one
// still changes the view. Below FLT_MIN the mantissa stays a normal float with the exponent apart.
TEST_F(RenderTest, ZoomsStopAtTheEndsOfTheRangeAndCanAlwaysBeUndone) {
    fractal.viewWidth = 8;
    fractal.viewHeight = 6;
    // One zoom factor, the factor that leads the other way, and how often the first is pressed.
    struct Case {
        float factor, undo;
        int presses;
    };
    auto scale = [] { return WideScale{fractal.viewScale, fractal.viewScaleExponent}; };
    // The exponents decide first, and the mantissas are compared only when those are equal.
    auto larger = [](WideScale a, WideScale b) {
        return a.exponent != b.exponent ? a.exponent > b.exponent : a.mantissa > b.mantissa;
    };
    // From 3.0, a factor of 1.4 reaches the largest float after about 260 presses, so 300 already
    // run into the end. The larger counts press on long after zooms are refused.
    for (const Case c : {Case{0.6f, 1.4f, 7000}, Case{1.4f, 0.6f, 300}, Case{0.6f, 1.4f, 9000}, Case{1.4f, 0.6f, 2000}}) {
        SCOPED_TRACE(::testing::Message() << c.factor << " x " << c.presses);
        fractal.viewScale = 3.0f;
        fractal.viewScaleExponent = 0;
        startRenderOfView(true);
        int changes = 0;
        for (int i = 0; i < c.presses; ++i) {
            const WideScale before = scale();
            zoomView(c.factor);
            // Checked after every press, so a mantissa that slips to zero, a denormal or infinity
            // is caught at the press that caused it.
            ASSERT_TRUE(std::isnormal(fractal.viewScale)) << "press " << i << ": " << fractal.viewScale;
            changes += !(scale() == before);
        }
        EXPECT_LT(changes, c.presses);  // the end of the range was reached
        // Keeps a zoom that is refused far too early from passing as the end of the range.
        EXPECT_GT(changes, 150);
        // A refused zoom starts no render either.
        const WideScale last = scale();
        // Brings the count to 2 so that a restart would show: an accepted zoom sets it back to 0,
        // a refused one leaves it alone.
        steps(2);
        zoomView(c.factor);
        EXPECT_EQ(scale(), last);
        EXPECT_EQ(fractal.iterationCount, 2);
        // The other zoom still works: it moves the scale back and starts a render.
        zoomView(c.undo);
        EXPECT_EQ(larger(scale(), last), c.undo > 1.0f);
        // The line above compares two truth values, and for an undo of 0.6 an unchanged scale
        // would satisfy it too. This rules that out.
        EXPECT_FALSE(scale() == last);
        EXPECT_EQ(fractal.iterationCount, 0);
        // With exponent 0 the mantissa is the whole scale, so the product can be checked exactly.
        if (last.exponent == 0) {
            EXPECT_EQ(fractal.viewScale, last.mantissa * c.undo);
        }
    }
}

TEST_F(RenderTest, EveryStepAtTheCapSleepsTenMilliseconds) {
    fractal.maxIterations = 2;
    render(8, 6, 0, 0, 0.5, true);
    // The clock is set after the render, so whatever time that took is not in the difference.
    platform::setFakeTicks(1000.0);  // a sleep moves the fake clock
    steps(2);
    EXPECT_EQ(platform::ticks(), 1000.0);  // below the cap: no sleep
    // The count stands at the cap of 2, so each of these three steps sleeps 10 ms: 1000 + 3 * 10 =
    // 1030.
    steps(3);
    EXPECT_EQ(fractal.iterationCount, 2);
    EXPECT_EQ(platform::ticks(), 1030.0);
    // The fake clock belongs to the platform and not to `fractal`, so the test hands it back
    // itself.
    platform::clearFakeTicks();
}

TEST_F(RenderTest, PointMapIsRebuiltByResetAndClearedInPlaceOtherwise) {
    render(8, 6, 0, 0, 3, true);
    // The address of the buffer. If it is the same after the next render, the flags were cleared
    // without a new allocation.
    const uint8_t* storage = fractal.pointMap.flags.data();
    render(8, 6, 0.1, 0, 3, false);
    EXPECT_EQ(fractal.pointMap.flags.data(), storage);
    expectOnePointPerPixel(8, 6);
    // A view of another size without reset still ends with a map of exactly that view.
    steps(6);
    // Painted points from the 8 x 6 view are carried into the smaller one, so both the map and the
    // pixels have to follow the new size.
    render(4, 3, 0, 0, 3, false);
    expectOnePointPerPixel(4, 3);
    render(10, 7, 0, 0, 3, true);
    expectOnePointPerPixel(10, 7);
}

TEST_F(RenderTest, ColourEasesAlongTheCyclicPalette) {
    struct Case { int iterations; int period; int r, g, b; };
    // The phase is iterations / period and a segment is pi long, about 31.4 iterations at period
    // 10. For 16 the phase is 1.6 and the weight of the next entry 1 - (cos 1.6 / 2 + 0.5) =
    // 0.515, so red is 255 * 0.515 = 131. With period 5, 8 iterations give the same phase.
    const Case cases[] = {
        {0, 10, 0, 0, 0},         // segment start: exactly entry 0
        {1, 10, 1, 0, 0},         // a trace of entry 1
        {16, 10, 131, 66, 33},    // near the middle of segment 0
        {31, 10, 255, 128, 64},   // end of segment 0, almost entry 1
        {32, 10, 255, 128, 64},   // start of segment 1
        {50, 10, 98, 174, 42},
        {70, 10, 9, 175, 26},     // segment 2 eases from entry 2 back to entry 0
        {94, 10, 0, 0, 0},
        {95, 10, 0, 0, 0},        // segment 3 starts over at entry 0
        {100, 10, 21, 10, 5},
        {8, 5, 131, 66, 33},      // the period scales the phase
    };
    for (const Case& c : cases) {
        FractalPoint p;
        p.iterations = c.iterations;
        const RGB16 got = pointColour(p, c.period);
        EXPECT_EQ(got.r, c.r) << c.iterations;
        EXPECT_EQ(got.g, c.g) << c.iterations;
        EXPECT_EQ(got.b, c.b) << c.iterations;
    }
}

// Tests and tools may step a render before any palette exists: that paints black, never faults.
TEST_F(RenderTest, EmptyPalettePaintsBlack) {
    // Removes the colours SetUp added. The count of 40 chosen below would give a visible colour
    // with them.
    fractal.palette.clear();
    FractalPoint p;
    p.iterations = 40;
    const RGB16 c = pointColour(p, 10);
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0);
    render(8, 6, 0, 0, 3, true);
    steps(3);
    // Points still escape and change lists without a palette; only their colour is black.
    EXPECT_FALSE(fractal.escapedPoints.empty());
    expectSpriteShowsPainted(8, 6);
}

TEST_F(RenderTest, IterationOneWithStartPaletteIsAlmostBlack) {
    // Black and white alone, in place of the fixture's colours, so all three channels ease alike.
    fractal.palette.clear();
    addPaletteColour(0, 0, 0);
    addPaletteColour(255, 255, 255);
    FractalPoint p;
    p.iterations = 1;
    const RGB16 c = pointColour(p, 10);
    // 255 * (1 - (cos 0.1 / 2 + 0.5)) = 0.637 rounds to 1
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.g, 1);
    EXPECT_EQ(c.b, 1);
}

TEST_F(RenderTest, RandomPaletteIsBlackThenTenDrawnColours) {
    platform::seedRandom(1234);
    randomizePalette();
    ASSERT_EQ(fractal.palette.size(), 11u);
    EXPECT_EQ(fractal.palette[0].r, 0);
    EXPECT_EQ(fractal.palette[0].g, 0);
    EXPECT_EQ(fractal.palette[0].b, 0);
    // The same seed replays the same draws, so the loop can recompute the palette one number at a
    // time.
    platform::seedRandom(1234);
    bool allSame = true;
    for (size_t i = 1; i < 11; ++i) {
        // Separate declarators are evaluated from left to right, which fixes the draw order as r,
        // g, b. As arguments of one call they would have no fixed order.
        const int r = platform::randomInt(255), g = platform::randomInt(255), b = platform::randomInt(255);
        EXPECT_EQ(fractal.palette[i].r, r) << i;
        EXPECT_EQ(fractal.palette[i].g, g) << i;
        EXPECT_EQ(fractal.palette[i].b, b) << i;
        allSame = allSame && r == fractal.palette[1].r;
    }
    // A generator stuck on one value would match itself in the loop above, so the reds must also
    // differ somewhere.
    EXPECT_FALSE(allSame);
    randomizePalette();  // replaces, never appends
    EXPECT_EQ(fractal.palette.size(), 11u);
}

TEST_F(RenderTest, CapStopsCountingAndIterating) {
    fractal.maxIterations = 3;
    render(8, 6, 0, 0, 0.5, true);  // a view inside the set: nothing escapes for a while
    steps(3);
    ASSERT_EQ(fractal.iterationCount, 3);
    // Copied at the cap, to show that the two further steps neither iterate a point nor drop one.
    const std::vector<FractalPoint> before = fractal.activePoints;
    const size_t painted = fractal.escapedPoints.size();
    steps(2);
    EXPECT_EQ(fractal.iterationCount, 3);
    EXPECT_EQ(fractal.escapedPoints.size(), painted);
    ASSERT_EQ(fractal.activePoints.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(fractal.activePoints[i].iterations, 3);
    // The count returns to 0 and the cap stays at 3, so the step after this iterates again.
    render(8, 6, 0, 0, 0.5, false);  // a new render starts counting again
    stepRender(kSprite);
    EXPECT_EQ(fractal.iterationCount, 1);
}

// The step paints and iterates in one pass; it must agree bit for bit with the two passes it fuses.
TEST_F(RenderTest, StepEqualsPaintThenIterateForEveryFormula) {
    for (int f = 0; f < kFormulaCount; ++f) {
        const std::string name = formulaTable()[f].name;
        SCOPED_TRACE(name);
        fractal.formulaName = name;
        render(40, 30, -0.3, 0.1, 3.5, true);
        // Gives most formulas a start with orbits under way. With the five steps below, counts
        // stay at 8, short of the 32 where the pass begins its cycle test.
        steps(3);
        // A copy of the whole state by value, lists included, from which the second route starts
        // again.
        const FractalState start = fractal;
        steps(5);
        const FractalState fused = fractal;
        fractal = start;
        // Paint first, then iterate, as the step does. The other order would paint points one step
        // sooner.
        for (int i = 0; i < 5; ++i) {
            paintEscaped(kSprite);
            iteratePoints(name);
        }
        ASSERT_EQ(fused.activePoints.size(), fractal.activePoints.size());
        ASSERT_EQ(fused.escapedPoints.size(), fractal.escapedPoints.size());
        for (size_t i = 0; i < fractal.activePoints.size(); ++i) {
            const FractalPoint& a = fused.activePoints[i];
            const FractalPoint& b = fractal.activePoints[i];
            ASSERT_EQ(a.x, b.x);
            ASSERT_EQ(a.y, b.y);
            ASSERT_EQ(a.z.re, b.z.re);
            ASSERT_EQ(a.z.im, b.z.im);
            ASSERT_EQ(a.iterations, b.iterations);
            ASSERT_EQ(a.squaredMagnitude, b.squaredMagnitude);
        }
        for (size_t i = 0; i < fractal.escapedPoints.size(); ++i) {
            ASSERT_EQ(fused.escapedPoints[i].x, fractal.escapedPoints[i].x);
            ASSERT_EQ(fused.escapedPoints[i].y, fractal.escapedPoints[i].y);
            ASSERT_EQ(fused.escapedPoints[i].iterations, fractal.escapedPoints[i].iterations);
        }
    }
}

TEST_F(RenderTest, ResetRestoresStartValuesAndFreesMemory) {
    render(80, 60, 0, 0, 3, true);
    steps(4);
    fractal.viewScale = 1.0f;
    fractal.formulaName = "julia";
    fractal.juliaConstant = {1, 1};
    resetFractalState();
    // Capacity and not size: clearing a vector would leave its memory allocated and fail here.
    EXPECT_EQ(fractal.activePoints.capacity(), 0u);
    EXPECT_EQ(fractal.escapedPoints.capacity(), 0u);
    EXPECT_EQ(fractal.pointMap.flags.capacity(), 0u);
    EXPECT_TRUE(fractal.palette.empty());
    EXPECT_EQ(fractal.viewScale, 3.0f);
    EXPECT_EQ(fractal.iterationCount, 0);
    EXPECT_EQ(fractal.maxIterations, 1000000);
    EXPECT_EQ(fractal.escapeLimit, 10.0);
    EXPECT_EQ(fractal.colourPeriod, 10);
    EXPECT_EQ(fractal.formulaName, "mandelbrot");
    EXPECT_EQ(fractal.juliaConstant.re, -0.76);
    EXPECT_EQ(fractal.juliaConstant.im, -0.3375);
    EXPECT_EQ(fractal.fractalSprite, 1);
}

}  // namespace
