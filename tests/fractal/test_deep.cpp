// The numbers of a deep view and the deep render's bookkeeping: the wide scale rounds every zoom
// as a float without a bottom to its range would, decimals of any depth read back exactly, the
// windowless render at depth is the stepped program's picture byte for byte, and painted pixels
// carry over at depth and across the threshold in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <bit>
#include <cstring>
#include <random>
#include <thread>

#include "fractal/batchrender.h"
#include "fractal/deep_truth.h"
#include "fractal/deepform.h"
#include "fractal/deeprebase.h"
#include "fractal/deepvpkernel.h"
#include "fractal/formulas.h"
#include "support/harness.h"
#include "support/pictures.h"

namespace {

class DeepTest : public ::testing::Test {
protected:
    void SetUp() override { resetFractalState(); }
    void TearDown() override { resetFractalState(); }
};

// The scale as an MPFR number of a float's 24 bits with MPFR's own exponent range: what the
// program's float products would be if floats went on below FLT_MIN.
struct Float24 {
    BigReal value{24};
    explicit Float24(float v) { mpfr_set_flt(value.get(), v, MPFR_RNDN); }
    void times(float f) { mpfr_mul_d(value.get(), value.get(), static_cast<double>(f), MPFR_RNDN); }
    bool equals(WideScale s) const {
        BigReal w(24);
        mpfr_set_flt(w.get(), s.mantissa, MPFR_RNDN);
        mpfr_mul_2si(w.get(), w.get(), s.exponent, MPFR_RNDN);
        return mpfr_equal_p(w.get(), value.get()) != 0;
    }
};

TEST_F(DeepTest, ZoomsRoundAsFloatsWithoutABottomToTheirRange) {
    WideScale scale;  // 3.0
    Float24 expected(3.0f);
    // Three zooms in for one out down to the deepest scale, then three out for one in back up.
    int refused = 0, deepest = 0, press = 0;
    for (; refused < 10 && press < 30000; ++press) {
        const float factor = press % 4 == 3 ? 1.4f : 0.6f;
        WideScale next = scale;
        if (!zoomScale(next, factor)) {
            ASSERT_EQ(factor, 0.6f) << press;
            ++refused;
            continue;
        }
        scale = next;
        expected.times(factor);
        ASSERT_TRUE(expected.equals(scale)) << "press " << press << ": " << scale.mantissa << " 2^" << scale.exponent;
        ASSERT_TRUE(std::isnormal(scale.mantissa));
        if (scale.exponent < 0) {  // the canonical mantissa
            ASSERT_GE(scale.mantissa, FLT_MIN);
            ASSERT_LT(scale.mantissa / 0x1p64f, FLT_MIN);
        }
        deepest = std::min(deepest, scale.exponent);
    }
    EXPECT_EQ(refused, 10);
    EXPECT_LE(deepest, kMinScaleExponent);
    for (press = 0; (scale.exponent < 0 || scale.mantissa < 1.0f) && press < 60000; ++press) {
        const float factor = press % 4 == 3 ? 0.6f : 1.4f;
        ASSERT_TRUE(zoomScale(scale, factor));
        expected.times(factor);
        ASSERT_TRUE(expected.equals(scale)) << "press " << press << ": " << scale.mantissa << " 2^" << scale.exponent;
    }
    EXPECT_EQ(scale.exponent, 0);  // the way back led to the float range
}

TEST_F(DeepTest, ShallowZoomsKeepThePlainFloat) {
    WideScale scale;
    float plain = 3.0f;
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(zoomScale(scale, 0.6f));
        plain *= 0.6f;
        ASSERT_EQ(scale.exponent, 0);
        ASSERT_EQ(scale.mantissa, plain);
    }
}

TEST_F(DeepTest, ScalesAndCentresReadBackExactlyFromTheirText) {
    struct Case {
        const char* text;
        bool accepted;
    };
    for (const Case c : {Case{"1e-300", true}, Case{"1e-1000", true}, Case{"3.7e-1300", true}, Case{"2.5", true},
                         Case{"1e-1500", false}, Case{"0", false}, Case{"-1e-300", false}, Case{"1e39", false},
                         Case{"inf", false}, Case{"0x1p-200", false}, Case{" 1e-300", false}, Case{"1e-300x", false}}) {
        SCOPED_TRACE(c.text);
        WideScale s;
        ASSERT_EQ(readScale(c.text, s), c.accepted);
        if (!c.accepted) continue;
        WideScale back;
        ASSERT_TRUE(readScale(scaleText(s), back));
        EXPECT_EQ(back, s);
    }
    // Centres: random digits at random depths come back to the same bits at their precision.
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) {
        const long precision = 64 + static_cast<long>(random() % 3500);
        std::string text = random() % 2 ? "-0." : "1.";
        const int digits = 1 + static_cast<int>(random() % 1200);
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        text += 'e';
        text += std::to_string(static_cast<int>(random() % 40) - 20);
        BigReal value(precision), back(precision);
        ASSERT_TRUE(readDecimal(text, precision, value)) << text;
        const std::string printed = decimalText(value);
        ASSERT_TRUE(readDecimal(printed, precision, back)) << printed;
        ASSERT_TRUE(back == value) << text << " printed " << printed;
        EXPECT_LE(printed.size(), mpfr_get_str_ndigits(10, precision) + 8);
    }
}

// A double nearest to the full centre (its rounding, or the other side of a tie) leaves the full
// centre as it is, and the double becomes its rounding; a double moved on its own is adopted. The
// full centre keeps every bit it holds, whatever the precision asked for.
TEST_F(DeepTest, TheFullCentreRulesWhileTheDoubleIsOneOfItsNearest) {
    const long bits = 300;
    BigReal tie(bits);  // 1 + 2^-53: halfway between 1 and 1 + 2^-52
    mpfr_set_ui(tie.get(), 1, MPFR_RNDN);
    mpfr_add_d(tie.get(), tie.get(), 0x1p-53, MPFR_RNDN);
    BigReal past = tie;  // just above the tie: rounds up
    mpfr_nextabove(past.get());
    struct Case {
        const char* name;
        const BigReal& full;
        double given;     // viewCentre.re before
        bool kept;        // the full centre stays
        double rounded;   // viewCentre.re after
    };
    const Case cases[] = {
        {"tie, its rounding given", tie, 1.0, true, 1.0},
        {"tie, the other side given", tie, 1.0 + 0x1p-52, true, 1.0},
        {"above the tie, its rounding given", past, 1.0 + 0x1p-52, true, 1.0 + 0x1p-52},
        {"above the tie, the far side given", past, 1.0, false, 1.0},
        {"moved by a pan", tie, 1.0 + 0x1p-50, false, 1.0 + 0x1p-50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BigComplex full{c.full, BigReal(bits)};
        mpfr_set_d(full.im.get(), 0.5, MPFR_RNDN);
        Complex centre{c.given, 0.5};
        settleCentre(full, centre, 200);
        EXPECT_EQ(centre.re, c.rounded);
        EXPECT_EQ(centre.im, 0.5);
        if (c.kept) {
            EXPECT_TRUE(mpfr_equal_p(full.re.get(), c.full.get()));
            EXPECT_GE(full.re.precision(), bits);  // 200 asked for: never rounded down
        } else {
            EXPECT_EQ(full.re.toDouble(), c.given);
            EXPECT_GE(full.re.precision(), 200);
        }
    }
    // The program's centre: a tie beside the other double stays where it is when a render starts.
    fractal.viewScale = 1e-30f;
    fractal.viewWidth = 8;
    fractal.viewHeight = 6;
    fractal.deepCentre = BigComplex{tie, BigReal(bits)};
    fractal.viewCentre = Complex{1.0 + 0x1p-52, 0.0};
    startRenderOfView(true);
    ASSERT_TRUE(fractal.deep.active);
    EXPECT_TRUE(mpfr_equal_p(fractal.deepCentre.re.get(), tie.get()));
    EXPECT_EQ(fractal.viewCentre.re, 1.0);
}

// Where a view is deep: below 2^-40 while every coordinate it reaches lies below 2 in magnitude (as
// always), below 2^-40 x 2^b where it reaches the binade [2^b, 2^(b+1)): a shallow pixel there would
// be as few units in the last place apart as one below 2^-40 near 1.
TEST_F(DeepTest, TheDeepThresholdGrowsWithTheBinadeOfTheView) {
    struct Case {
        Complex centre;
        float scale;
        bool deep;
    };
    const float limit = 0x1p-40f;
    const Case cases[] = {
        {{0.0, 0.0}, limit, false},
        {{0.0, 0.0}, std::nextafter(limit, 0.0f), true},
        {{-1.75, 0.0}, limit, false},
        {{1.0, -1.99}, limit * 1.5f, false},
        {{-2.0, 0.0}, limit, true},            // the left half of the view is at 2 and beyond
        {{-2.0, 0.0}, 2 * limit, false},
        {{-2.0 + 0x1p-42, 0.0}, limit, true},  // its left edge reaches past 2
        {{0.3, 2.5}, 1.5f * limit, true},
        {{0.3, 2.5}, 2 * limit, false},
        {{3.1, 0.0}, 1.99f * limit, true},
        {{-5.0, 0.0}, 3.9f * limit, true},
        {{-5.0, 0.0}, 4 * limit, false},
        {{0.0, 1e300}, 1.0f, true},
        {{0.0, 0.0}, 1e-39f, true},            // below FLT_MIN's mantissa too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.re << "," << c.centre.im << " at " << c.scale);
        EXPECT_EQ(scaleIsDeep(WideScale{c.scale, 0}, c.centre), c.deep);
    }
    EXPECT_TRUE(scaleIsDeep(WideScale{1.5e-38f, -64}, Complex{}));
}

// The views of the truth tests at 1e-300 for each formula, and one where points move to orbits of
// their tiles, at 40 x 30: the windowless render's BMP against the program's saved picture after as
// many steps, with two workers and with three (the view's orbits are computed while they step, and
// they wait for values at different steps).
TEST_F(DeepTest, WindowlessRenderAtDepthIsTheSteppedPicture) {
    using namespace deeptruth;
    const Complex k{-0.76, -0.3375};
    const long bits = 1150;
    struct Case {
        const char* name;
        ViewSettings view;
        int steps;
        bool newOrbits = false;  // points there lose their digits and move to orbits of their own
    };
    const Case cases[] = {
        {"mandelbrot c = i", deepView("mandelbrot", centreOf("0", "1", bits), "1e-300"), 900},
        {"julia", deepView("julia", juliaFixedPoint(k, bits), "1e-300", k), 700},
        {"polynom", deepView("polynom", polynomFixedC(k, bits), "1e-300", k), 800},
        {"velorine", deepView("velorine", velorineFixedPoint(Complex{-0.671184539, 0.46249463}, k, bits), "1e-300", k),
         800},
        {"polynom at 1e-20", deepView("polynom", polynomFixedC(k, 200), "1e-20", k), 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchRender job;
        job.view = c.view;
        job.width = 40;
        job.height = 30;
        job.steps = c.steps;
        job.threads = 2;
        const pictures::BatchPicture result = pictures::batchPicture(job);
        ASSERT_EQ(result.status, BatchStatus::Done);
        const std::vector<uint8_t> stepped = pictures::steppedPicture(c.view, 40, 30, c.steps);
        ASSERT_TRUE(fractal.deep.active);
        EXPECT_GT(fractal.escapedPoints.size(), 0u);
        EXPECT_EQ(pictures::difference(stepped, result.bytes), "");
        EXPECT_EQ(pictures::difference(pictures::steppedCounts(), result.counts), "");
        if (c.newOrbits) {
            EXPECT_GT(fractal.deep.references.orbits.size(), 1u);
        }
        job.threads = 3;
        const pictures::BatchPicture three = pictures::batchPicture(job);
        ASSERT_EQ(three.status, BatchStatus::Done);
        EXPECT_EQ(pictures::difference(result.bytes, three.bytes), "");
        EXPECT_EQ(pictures::difference(result.counts, three.counts), "");
    }
}

// Inside a minibrot at 6.8e-599 no point escapes, and without the cycle test every point would run
// a million steps, its orbit computed a million values far: a stop ends the render, the workers
// waiting for values and the thread computing them included. (Its points cross a period in two
// moves, some 2,500 moves each, eight points side by side: 0.2 s of work on two cores at 256 x 192,
// so the view is sixteen times that: seconds.)
TEST_F(DeepTest, AStopEndsADeepRenderWhileItsOrbitIsComputed) {
    const harness::Deadline deadline(std::chrono::seconds(60), "the render did not stop");
    ViewSettings inside;
    for (const deeptruth::FixtureView& f : deeptruth::readFixture("tests/fractal/deep_truth_views.txt"))
        if (f.view.name.find("period 797, whole") != std::string::npos) inside = deeptruth::settingsOf(f.view);
    ASSERT_FALSE(inside.formula.empty());
    BatchRender job;
    job.view = inside;
    job.width = 1024;
    job.height = 768;
    job.steps = kMaxIterations;
    job.threads = 2;
    job.retireCycles = false;
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.store(true);
    });
    const pictures::BatchPicture result = pictures::batchPicture(job, &stop);
    stopper.join();
    EXPECT_EQ(result.status, BatchStatus::Stopped);
}

// Every pixel of the view has one point, painted, active or retired.
void expectOnePointPerPixel(int width, int height) {
    std::vector<int> seen(static_cast<size_t>(width) * height, 0);
    for (const FractalPoint& p : fractal.escapedPoints) ++seen[static_cast<size_t>(p.y) * width + p.x];
    const DeepPoints& deep = fractal.deep.points;
    for (size_t i = 0; i < deep.size(); ++i) ++seen[static_cast<size_t>(deep.y[i]) * width + deep.x[i]];
    for (const DeepPoint& p : fractal.deep.retired) ++seen[static_cast<size_t>(p.y) * width + p.x];
    for (const FractalPoint& p : fractal.activePoints) ++seen[static_cast<size_t>(p.y) * width + p.x];
    for (const RetiredPoint& r : fractal.retiredPoints) ++seen[static_cast<size_t>(r.point.y) * width + r.point.x];
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "pixel " << i;
}

void startAt(const char* re, const char* im, const char* scale, int width, int height) {
    WideScale s;
    ASSERT_TRUE(readScale(scale, s));
    fractal.viewScale = s.mantissa;
    fractal.viewScaleExponent = s.exponent;
    fractal.deepCentre = deeptruth::centreOf(re, im, precisionFor(s));
    roundCentre(fractal.deepCentre, fractal.viewCentre);
    fractal.viewWidth = width;
    fractal.viewHeight = height;
    fractal.palette = pictures::testPalette(11, 3);
    startRenderOfView(true);
}

// Points run ahead with the bilinear tables, yet each pixel is painted on the frame after its
// count's step, with the count the steps one by one give it.
TEST_F(DeepTest, PointsRunAheadButArePaintedOnTheirCountsFrame) {
    startAt("0", "1", "1e-300", 40, 30);
    const ViewSettings view = deeptruth::deepView("mandelbrot", fractal.deepCentre, "1e-300");
    const std::vector<int32_t> plain = deeptruth::deepCounts(view, 40, 30, 900);
    std::vector<int32_t> painted(plain.size(), -1);
    size_t seen = 0, aheadMost = 0;
    for (int32_t frame = 1; frame <= 900; ++frame) {
        stepRender(fractal.fractalSprite);
        for (; seen < fractal.escapedPoints.size(); ++seen) {
            const FractalPoint& p = fractal.escapedPoints[seen];
            ASSERT_EQ(p.iterations, frame - 1) << "pixel " << p.x << "," << p.y;
            painted[static_cast<size_t>(p.y) * 40 + p.x] = p.iterations;
        }
        size_t ahead = 0;
        for (const int32_t n : fractal.deep.points.iterations) ahead += n > frame;
        aheadMost = std::max(aheadMost, ahead);
    }
    EXPECT_GT(aheadMost, 600u);  // most points knew their counts long before they were painted
    EXPECT_EQ(painted, plain);
}

TEST_F(DeepTest, APanByWholePixelsAtDepthMovesEveryPaintedPointAsMany) {
    startAt("0", "1", "1e-300", 40, 30);
    for (int i = 0; i < 830; ++i) stepRender(fractal.fractalSprite);
    const std::vector<FractalPoint> painted = fractal.escapedPoints;
    ASSERT_GT(painted.size(), 600u);
    // 5 pixels right and 3 down: the centre moves left and up by as many pixel widths
    panDeepView(-5.0 / 40.0 * static_cast<double>(fractal.viewScale), -3.0 / 30.0 * static_cast<double>(fractal.viewScale));
    startRenderOfView(false);
    size_t kept = 0;
    for (const FractalPoint& p : painted) {
        const int x = p.x + 5, y = p.y + 3;
        if (x >= 40 || y >= 30) continue;
        ++kept;
    }
    ASSERT_EQ(fractal.escapedPoints.size(), kept);
    for (size_t i = 0, j = 0; i < painted.size(); ++i) {
        if (painted[i].x + 5 >= 40 || painted[i].y + 3 >= 30) continue;
        const FractalPoint& now = fractal.escapedPoints[j++];
        EXPECT_EQ(now.x, painted[i].x + 5);
        EXPECT_EQ(now.y, painted[i].y + 3);
        EXPECT_EQ(now.iterations, painted[i].iterations);
    }
    expectOnePointPerPixel(40, 30);
}

TEST_F(DeepTest, CrossingTheThresholdEitherWayKeepsThePaintedPixelsThatFit) {
    // Just above the threshold: the shallow passes paint, then a zoom in goes deep.
    startAt("-0.7453", "0.1127", "1.2e-12", 40, 30);
    ASSERT_FALSE(fractal.deep.active);
    for (int i = 0; i < 400; ++i) stepRender(fractal.fractalSprite);
    const size_t shallowPainted = fractal.escapedPoints.size();
    ASSERT_GT(shallowPainted, 100u);
    zoomView(0.6f);
    ASSERT_TRUE(fractal.deep.active);
    // zooming in by 0.6 keeps the points of the middle 60 % in each direction, at most one a pixel
    EXPECT_GT(fractal.escapedPoints.size(), shallowPainted / 4);
    expectOnePointPerPixel(40, 30);
    for (int i = 0; i < 400; ++i) stepRender(fractal.fractalSprite);
    const size_t deepPainted = fractal.escapedPoints.size();
    zoomView(1.4f);
    zoomView(1.4f);
    ASSERT_FALSE(fractal.deep.active);
    EXPECT_GT(fractal.escapedPoints.size(), deepPainted / 4);
    expectOnePointPerPixel(40, 30);
    // the kept points have their own c again: each lies in its pixel of the shallow view
    const double scale = static_cast<double>(fractal.viewScale);
    for (const FractalPoint& p : fractal.escapedPoints) {
        EXPECT_EQ(std::round(((p.c.re - fractal.viewCentre.re) / scale + 0.5) * 40), p.x);
        EXPECT_EQ(std::round(((p.c.im - fractal.viewCentre.im) / scale + 0.5) * 30), p.y);
    }
}

// A constant picked while a deep render runs takes effect on the next step, as in a shallow render:
// the render begins again under it (the julia, velorine and polynom read it; the mandelbrot does
// not), its painted points kept where they are.
TEST_F(DeepTest, AConstantPickedAtDepthTakesEffectAtOnce) {
    const Complex k{-0.76, -0.3375}, picked{0.285, 0.01};
    for (const char* formula : {"julia", "velorine", "polynom", "mandelbrot"}) {
        SCOPED_TRACE(formula);
        resetFractalState();
        fractal.formulaName = formula;
        fractal.juliaConstant = k;
        startAt("-0.2", "0.7", "1e-30", 16, 12);
        for (int i = 0; i < 40; ++i) stepRender(fractal.fractalSprite);
        const std::vector<FractalPoint> painted = fractal.escapedPoints;
        fractal.juliaConstant = picked;
        stepRender(fractal.fractalSprite);
        const bool reads = std::string(formula) != "mandelbrot";
        const Complex inUse = fractal.deep.references.view.k;
        EXPECT_EQ(inUse.re, reads ? picked.re : k.re);
        EXPECT_EQ(fractal.iterationCount, reads ? 1 : 41);
        if (!reads) continue;
        // the painted points stayed, and every other pixel began again under the new constant
        ASSERT_GE(fractal.escapedPoints.size(), painted.size());
        for (size_t i = 0; i < painted.size(); ++i) {
            EXPECT_EQ(fractal.escapedPoints[i].x, painted[i].x);
            EXPECT_EQ(fractal.escapedPoints[i].iterations, painted[i].iterations);
        }
        // each as a fresh point of the new view after one pass (one step, or one run of them)
        DeepReferences fresh;
        startReferences(fresh, fractal.deep.references.view);
        enableSkips(fresh);
        extendViewOrbitsTo(fresh, 6, 100);
        const DeepPoints& points = fractal.deep.points;
        for (size_t i = 0; i < points.size(); ++i) {
            DeepPoint q = deepPointAt(fresh.view, points.x[i], points.y[i]);
            deepPass(&q, 1, fresh, kEscapeLimit, [](const DeepPoint&, void*) {}, nullptr, 0);
            EXPECT_EQ(points.iterations[i], q.iterations);
        }
        expectOnePointPerPixel(16, 12);
    }
}

// The painted points a zoom by 0.5 keeps: pixel (x, y) of a 40 x 30 view is at (2x - 20, 2y - 15)
// after it, in the same order, with its count.
std::vector<FractalPoint> keptByHalfZoom(const std::vector<FractalPoint>& painted) {
    std::vector<FractalPoint> kept;
    for (FractalPoint p : painted) {
        const int x = 2 * p.x - 20, y = 2 * p.y - 15;
        if (x < 0 || x >= 40 || y < 0 || y >= 30) continue;
        p.x = static_cast<int16_t>(x);
        p.y = static_cast<int16_t>(y);
        kept.push_back(p);
    }
    return kept;
}

void expectSamePlacesAndCounts(const std::vector<FractalPoint>& expected, const std::vector<FractalPoint>& now) {
    ASSERT_EQ(now.size(), expected.size());
    for (size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(now[i].x, expected[i].x) << i;
        EXPECT_EQ(now[i].y, expected[i].y) << i;
        EXPECT_EQ(now[i].iterations, expected[i].iterations) << i;
    }
}

// A zoom by 0.5 across the threshold puts every painted point that still fits on its pixel at
// exactly (2x - 20, 2y - 15) with its count, and the zoom back by 2 puts each where it was, with its
// own c again, bit for bit. A shallow view whose points are all retired (the inside of a minibrot
// of period 10 near -2) leaves none of them to the deep render. And the same at depth where the
// zoom takes the scale below FLT_MIN and its mantissa is lifted by 2^64.
TEST_F(DeepTest, AZoomByHalfPutsEveryPaintedPointOnItsPixelAcrossTheThresholdAndTheRescale) {
    struct Case {
        const char* name;
        const char* re;
        const char* im;
        const char* scale;
        bool shallowFirst;
        size_t painted, retired;  // at least, before the zoom
    };
    for (const Case& c : {Case{"across the threshold", "-0.7453", "0.1127", "1.6e-12", true, 300, 0},
                          Case{"across the threshold, all retired", "-1.999985881140392", "0", "1.6e-12", true, 0, 1000},
                          Case{"across the mantissa's rescale", "0", "1", "2e-38", false, 300, 0}}) {
        SCOPED_TRACE(c.name);
        resetFractalState();
        startAt(c.re, c.im, c.scale, 40, 30);
        ASSERT_EQ(fractal.deep.active, !c.shallowFirst);
        for (int i = 0; i < 400; ++i) stepRender(fractal.fractalSprite);
        const std::vector<FractalPoint> painted = fractal.escapedPoints;
        ASSERT_GE(painted.size(), c.painted);
        ASSERT_GE(fractal.retiredPoints.size(), c.retired);
        const int32_t exponent = fractal.viewScaleExponent;
        zoomView(0.5f);
        ASSERT_TRUE(fractal.deep.active);
        if (!c.shallowFirst) {
            ASSERT_EQ(fractal.viewScaleExponent, exponent - 64);
        }
        const std::vector<FractalPoint> kept = keptByHalfZoom(painted);
        if (c.painted > 0) {
            ASSERT_GT(kept.size(), 20u);
        }
        expectSamePlacesAndCounts(kept, fractal.escapedPoints);
        expectOnePointPerPixel(40, 30);
        // and back: each where it was
        zoomView(2.0f);
        EXPECT_EQ(fractal.deep.active, !c.shallowFirst);
        EXPECT_EQ(fractal.viewScaleExponent, exponent);
        std::vector<FractalPoint> back;
        for (const FractalPoint& p : painted)
            if (2 * p.x - 20 >= 0 && 2 * p.x - 20 < 40 && 2 * p.y - 15 >= 0 && 2 * p.y - 15 < 30) back.push_back(p);
        expectSamePlacesAndCounts(back, fractal.escapedPoints);
        if (c.shallowFirst) {
            for (size_t i = 0; i < back.size() && i < fractal.escapedPoints.size(); ++i) {
                EXPECT_EQ(fractal.escapedPoints[i].c.re, back[i].c.re) << i;
                EXPECT_EQ(fractal.escapedPoints[i].c.im, back[i].c.im) << i;
            }
        }
        expectOnePointPerPixel(40, 30);
    }
}

// A deep polynom picture wider than a run of 512 (points rebase onto the critical point's orbit,
// never onto orbits of tiles): the windowless render is the stepped program's picture, and regions
// that cut through runs hold the whole picture's pixels.
TEST_F(DeepTest, AWideDeepPolynomAndItsRegionsAreTheSteppedPicture) {
    using namespace deeptruth;
    const Complex k{-0.76, -0.3375};
    const ViewSettings view = deepView("polynom", polynomFixedC(k, 200), "1e-20", k);
    const int32_t width = 560, height = 30, steps = 300;
    BatchRender job;
    job.view = view;
    job.width = width;
    job.height = height;
    job.steps = steps;
    job.threads = 2;
    const pictures::BatchPicture whole = pictures::batchPicture(job);
    ASSERT_EQ(whole.status, BatchStatus::Done);
    EXPECT_EQ(pictures::difference(pictures::steppedPicture(view, width, height, steps), whole.bytes), "");
    EXPECT_EQ(fractal.deep.references.extraOrbitsBuilt, 0);  // no orbit of a tile or a pixel
    std::vector<uint8_t> rows;  // the whole picture's pixels, top row first
    job.region = PictureRegion{};
    ASSERT_EQ(renderBatch(job,
                          [&](const uint8_t* rgb, int32_t n) {
                              rows.insert(rows.end(), rgb, rgb + static_cast<size_t>(n) * width * 3);
                              return true;
                          }),
              BatchStatus::Done);
    for (const PictureRegion& r : {PictureRegion{8, 5, 515, 23}, PictureRegion{509, 13, 51, 9},
                                   PictureRegion{3, 23, 7, 7}, PictureRegion{500, 0, 60, 30}}) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
        BatchRender part = job;
        part.region = r;
        std::vector<uint8_t> got;
        ASSERT_EQ(renderBatch(part,
                              [&](const uint8_t* rgb, int32_t n) {
                                  got.insert(got.end(), rgb, rgb + static_cast<size_t>(n) * r.width * 3);
                                  return true;
                              }),
                  BatchStatus::Done);
        std::vector<uint8_t> expected;
        for (int32_t y = r.y; y < r.y + r.height; ++y) {
            const auto from = rows.begin() + (static_cast<ptrdiff_t>(y) * width + r.x) * 3;
            expected.insert(expected.end(), from, from + static_cast<ptrdiff_t>(r.width) * 3);
        }
        EXPECT_TRUE(got == expected);
    }
}

// At depth as in shallow renders, a pixel is painted on the step after the one that made it escape:
// every point a step paints has a count one less than the step's number, for every formula, and
// nothing is painted twice.
TEST_F(DeepTest, EveryPixelIsFirstPaintedOnTheStepAfterItsCount) {
    using namespace deeptruth;
    const Complex k{-0.76, -0.3375};
    const long bits = 250;
    const ViewSettings views[] = {
        deepView("mandelbrot", centreOf("0", "1", bits), "1e-30"),
        deepView("julia", juliaFixedPoint(k, bits), "1e-30", k),
        deepView("polynom", polynomFixedC(k, bits), "1e-30", k),
        deepView("velorine", velorineFixedPoint(Complex{-0.671184539, 0.46249463}, k, bits), "1e-30", k),
    };
    for (const ViewSettings& view : views) {
        SCOPED_TRACE(view.formula);
        pictures::steppedPicture(view, 24, 18, 0);  // the view's render begun, no step yet
        ASSERT_TRUE(fractal.deep.active);
        std::vector<int> painted(24 * 18, 0);
        for (int step = 1; step <= 600; ++step) {
            const size_t before = fractal.escapedPoints.size();
            stepRender(fractal.fractalSprite);
            ASSERT_EQ(fractal.iterationCount, step);
            for (size_t i = before; i < fractal.escapedPoints.size(); ++i) {
                const FractalPoint& p = fractal.escapedPoints[i];
                EXPECT_EQ(p.iterations, step - 1) << p.x << "," << p.y;
                EXPECT_EQ(++painted[static_cast<size_t>(p.y) * 24 + p.x], 1) << p.x << "," << p.y;
            }
        }
        EXPECT_GT(fractal.escapedPoints.size(), 24u * 18u / 4);
    }
}

}  // namespace

namespace kernel {

// The references of a deep view `width` x `height` pixels wide, and its points in pixel order.
DeepPoints pointsOfView(const ViewSettings& view, int width, int height, DeepReferences& refs) {
    startReferences(refs, deepViewOf(view.formula, view.deepCentre, WideScale{view.scale, view.scaleExponent},
                                     view.julia, width, height));
    DeepPoints points;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) points.push(deepPointAt(refs.view, x, y), refs.view);
    return points;
}

// Every point's state in the arrays, bit for bit.
std::string differenceOf(const DeepPoints& a, const DeepPoints& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const DeepPoint p = a.get(i), q = b.get(i);
        if (std::memcmp(&p, &q, sizeof p) != 0 || std::bit_cast<uint64_t>(a.t[i]) != std::bit_cast<uint64_t>(b.t[i]) ||
            std::bit_cast<uint64_t>(a.cr[i]) != std::bit_cast<uint64_t>(b.cr[i]) ||
            std::bit_cast<uint64_t>(a.ci[i]) != std::bit_cast<uint64_t>(b.ci[i]))
            return "point " + std::to_string(i) + " at pixel " + std::to_string(p.x) + "," + std::to_string(p.y);
    }
    return "";
}

void recordIterations(const DeepPoint& p, void* context) {
    static_cast<std::vector<int32_t>*>(context)->push_back(p.iterations * 65536 + p.y * 256 + p.x);
}

// The truth view whose name holds `name`, with its steps (an empty formula when there is none).
ViewSettings truthView(const std::string& name, int& steps) {
    for (const deeptruth::FixtureView& f : deeptruth::readFixture("tests/fractal/deep_truth_views.txt")) {
        if (f.view.name.find(name) == std::string::npos) continue;
        steps = f.view.steps;
        return deeptruth::settingsOf(f.view);
    }
    return ViewSettings{};
}

}  // namespace kernel

// The deep pass takes a block of points through vectors only where every lane takes the common path;
// the same points passed one by one take the scalar code. Both must give every point the same bits
// and hand the same points to the handlers, at every depth and through both forms of the difference,
// rebasing, escapes and retirement included.
TEST_F(DeepTest, VectorBlocksGiveEveryPointTheScalarStepsBits) {
    using namespace deeptruth;
    const Complex k{-0.76, -0.3375};
    struct Case {
        const char* name;
        ViewSettings view;
        int steps;
    };
    // a minibrot at depth: plain differences that fall below their floor at its period
    int minibrotSteps = 0;
    const ViewSettings minibrot = kernel::truthView("period 797, beside", minibrotSteps);
    ASSERT_FALSE(minibrot.formula.empty());
    const Case cases[] = {
        {"mandelbrot c = i at 1e-30", deepView("mandelbrot", centreOf("0", "1", 220), "1e-30"), 300},
        {"minibrot of period 797 at 2.7e-599", minibrot, minibrotSteps},
        {"mandelbrot c = i at 1e-300", deepView("mandelbrot", centreOf("0", "1", 1150), "1e-300"), 900},
        {"mandelbrot c = i at 1e-1000", deepView("mandelbrot", centreOf("0", "1", 3480), "1e-1000"), 3400},
        // c's term flushed to 0 as the points turn plain
        {"mandelbrot c = i at 1e-310", deepView("mandelbrot", centreOf("0", "1", 1180), "1e-310"), 900},
        // Z on the real axis: products of two small parts below the normal range
        {"mandelbrot at the tip -2, 1e-300", deepView("mandelbrot", centreOf("-2", "0", 1150), "1e-300"), 900},
        {"julia at 1e-300", deepView("julia", juliaFixedPoint(k, 1150), "1e-300", k), 700},
        {"inside the minibrot of period 3 at 1e-30",
         deepView("mandelbrot", centreOf("-1.75487766624669276004950889635852869189460661777279314398928397064608", "0", 220),
                  "1e-30"),
         300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 24, height = 16;
        DeepReferences refs;
        DeepPoints whole = kernel::pointsOfView(c.view, width, height, refs), single = whole;
        std::vector<int32_t> escapedWhole, escapedSingle;
        size_t left = whole.size();
        for (int step = 0; step < c.steps && left > 0; ++step) {
            extendViewOrbits(refs);
            left = deepPassRange(whole, 0, left, refs, kEscapeLimit, kernel::recordIterations, kernel::recordIterations,
                                 &escapedWhole);
            size_t out = 0;
            for (size_t i = 0; i < single.size(); ++i) {
                const size_t kept = deepPassRange(single, i, i + 1, refs, kEscapeLimit, kernel::recordIterations,
                                                  kernel::recordIterations, &escapedSingle);
                if (kept == i + 1) single.moveDown(i, out++);
            }
            single.resize(out);
            whole.resize(left);
            ASSERT_EQ(kernel::differenceOf(whole, single), "") << "after step " << step;
        }
        EXPECT_EQ(escapedWhole, escapedSingle);
        EXPECT_GT(escapedWhole.size(), 0u);  // escaped or retired
    }
}

// Near a minibrot's nucleus at depth Z and the difference are both tiny: delta (2Z + delta) lies far
// below delta itself, and c's offset, far below delta, is of its size. A term is judged against the
// term it joins, in the plain form too (where delta (2Z + delta) underflowed to 0 in double, a point
// at a minibrot's period lost its difference and never escaped). Checked on one step from a made-up
// orbit against MPFR.
TEST_F(DeepTest, TermsAreJudgedAgainstTheTermTheyJoin) {
    struct Case {
        const char* name;
        Complex z;        // Z at the point's index, x 2^zExponent
        int zExponent;
        Complex d;        // delta = d x 2^dExponent
        int dExponent;
        Complex dc;       // x 2^scaleExponent
        int scaleExponent;
    };
    const Case cases[] = {
        {"tiny Z, c's offset as large as delta (2Z + delta)", {0.7, 0.4}, -1000, {0.5, 0.25}, -1010, {0.75, -0.5}, -2010},
        {"tiny Z, c's offset far larger", {0.7, -0.4}, -1000, {0.5, 0.25}, -1010, {0.75, 0.5}, -1990},
        {"Z of size 1, c's offset negligible", {0.7, 0.4}, 0, {0.5, 0.25}, -1010, {0.75, -0.5}, -2010},
        {"plain delta, tiny Z", {0.7, 0.4}, -1000, {0.5, 0.25}, -900, {0.75, -0.5}, -1840},
        // a plain delta near its floor where Z is tiny or 0 (a minibrot's period, Z_0 after a
        // rebasing): delta (2Z + delta) and c's offset both lie below the doubles' normal range
        {"plain delta near its floor, tiny Z", {0.7, 0.4}, -1100, {0x1.8p-976, -0x1p-976}, 0, {0.75, -0.5}, -1945},
        {"plain delta near its floor, Z = 0", {0.0, 0.0}, 0, {0x1.8p-976, -0x1p-976}, 0, {0.5, 0.25}, -1950},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeepReferences refs;
        refs.view.formula = DeepFormula::Mandelbrot;
        refs.view.scale = WideScale{1e-30f, c.scaleExponent};
        refs.view.width = refs.view.height = 8;
        auto orbit = std::make_shared<ReferenceOrbit>();
        orbit->values = {ReferenceValue{Complex{}},
                         ReferenceValue{Complex{std::ldexp(c.z.re, c.zExponent), std::ldexp(c.z.im, c.zExponent)}},
                         ReferenceValue{Complex{0.25, 0.5}}, ReferenceValue{Complex{0.125, 0.5}}};
        refs.orbits.push_back(orbit);
        DeepPoint p;
        p.index = 1;
        p.iterations = 1;
        p.d = c.d;
        p.exponent = c.dExponent;
        p.dc = c.dc;
        ASSERT_EQ(deepPass(&p, 1, refs, kEscapeLimit, [](const DeepPoint&, void*) {}, nullptr), 1u);
        ASSERT_EQ(p.index, 2);
        // delta' = delta (2Z + delta) + dc, to 300 bits
        const long bits = 300;
        BigReal zr(bits), zi(bits), dr(bits), di(bits), cr(bits), ci(bits), ar(bits), ai(bits), t(bits), er(bits),
            ei(bits);
        auto set = [](BigReal& v, double x, int e) {
            mpfr_set_d(v.get(), x, MPFR_RNDN);
            mpfr_mul_2si(v.get(), v.get(), e, MPFR_RNDN);
        };
        set(zr, c.z.re, c.zExponent + 1);
        set(zi, c.z.im, c.zExponent + 1);
        set(dr, c.d.re, c.dExponent);
        set(di, c.d.im, c.dExponent);
        set(cr, c.dc.re, c.scaleExponent);
        set(ci, c.dc.im, c.scaleExponent);
        mpfr_add(ar.get(), zr.get(), dr.get(), MPFR_RNDN);
        mpfr_add(ai.get(), zi.get(), di.get(), MPFR_RNDN);
        mpfr_mul(er.get(), dr.get(), ar.get(), MPFR_RNDN);
        mpfr_mul(t.get(), di.get(), ai.get(), MPFR_RNDN);
        mpfr_sub(er.get(), er.get(), t.get(), MPFR_RNDN);
        mpfr_add(er.get(), er.get(), cr.get(), MPFR_RNDN);
        mpfr_mul(ei.get(), dr.get(), ai.get(), MPFR_RNDN);
        mpfr_mul(t.get(), di.get(), ar.get(), MPFR_RNDN);
        mpfr_add(ei.get(), ei.get(), t.get(), MPFR_RNDN);
        mpfr_add(ei.get(), ei.get(), ci.get(), MPFR_RNDN);
        // the pass's delta' relative to the truth
        BigReal gr(bits), gi(bits);
        set(gr, p.d.re, p.exponent);
        set(gi, p.d.im, p.exponent);
        mpfr_sub(gr.get(), gr.get(), er.get(), MPFR_RNDN);
        mpfr_sub(gi.get(), gi.get(), ei.get(), MPFR_RNDN);
        mpfr_div(gr.get(), gr.get(), er.get(), MPFR_RNDN);
        mpfr_div(gi.get(), gi.get(), ei.get(), MPFR_RNDN);
        EXPECT_LT(std::fabs(gr.toDouble()), 1e-13);
        EXPECT_LT(std::fabs(gi.toDouble()), 1e-13);
    }
}

// Where a point arrives at a value every period passes through, z = Z + delta is taken as Z and
// |z| < |delta| as false whenever the difference lies far enough below Z (drops): it must hold to the
// bit, at the edge of the gap too, for mantissas anywhere in [1, 2) and either sign.
TEST(DeepFormTest, ADroppedDifferenceLeavesZToTheBit) {
    using deepform::Scaled;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> part(-2.0, 2.0);
    const auto scaled = [&](int64_t e) { return deepform::normalised(Complex{part(random), part(random)}, e); };
    const int64_t gaps[] = {-2000, -300, -123, -122, -121, -120, -119, -60, -1, 0, 5};
    int dropped = 0;
    for (const int64_t gap : gaps) {
        for (int i = 0; i < 2000; ++i) {
            const int64_t e = -1100 + static_cast<int64_t>(random() % 1200);
            const Scaled z = scaled(e);
            Scaled delta = scaled(e + gap);
            if (i == 0) delta = Scaled{};
            if (!deepform::drops(z, delta)) continue;
            ++dropped;
            const Scaled sum = deepform::add(z, delta);
            ASSERT_EQ(std::bit_cast<uint64_t>(sum.m.re), std::bit_cast<uint64_t>(z.m.re)) << gap;
            ASSERT_EQ(std::bit_cast<uint64_t>(sum.m.im), std::bit_cast<uint64_t>(z.m.im)) << gap;
            ASSERT_EQ(sum.e, z.e);
            ASSERT_FALSE(deepform::smaller(sum, delta)) << gap;
        }
        // the gap decides alone, the values aside
        const Scaled z = scaled(-500), delta = scaled(-500 + gap);
        EXPECT_EQ(deepform::drops(z, delta), gap < -120) << gap;
    }
    EXPECT_FALSE(deepform::drops(Scaled{}, scaled(-2000)));
    EXPECT_GT(dropped, 8000);
}

// The window's deep step runs in fixed chunks on every core: its picture is the windowless render's
// byte for byte on a view of several chunks, and retiring points in exact cycles (a minibrot's inside
// at depth) changes no pixel.
TEST_F(DeepTest, TheWindowsStepOnEveryCoreIsTheWindowlessPicture) {
    using namespace deeptruth;
    struct Case {
        const char* name;
        ViewSettings view;
        int steps;
        bool inside;  // points there never escape
    };
    const Case cases[] = {
        {"mandelbrot c = i at 1e-300", deepView("mandelbrot", centreOf("0", "1", 1150), "1e-300"), 900, false},
        {"julia at 1e-300 (two orbits)",
         deepView("julia", juliaFixedPoint(Complex{-0.76, -0.3375}, 1150), "1e-300", Complex{-0.76, -0.3375}), 700,
         false},
        {"inside the minibrot of period 3 at 1e-30",
         deepView("mandelbrot",
                  centreOf("-1.754877666246692760049508896358528691894606617772793143989283970646080655128081090738227"
                           "0928422503036",
                           "0", 220),
                  "1e-30"),
         300, true},
    };
    const int width = 128, height = 80;  // 10,240 points: two chunks
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchRender job;
        job.view = c.view;
        job.width = width;
        job.height = height;
        job.steps = c.steps;
        job.threads = 2;
        const pictures::BatchPicture result = pictures::batchPicture(job);
        ASSERT_EQ(result.status, BatchStatus::Done);
        const std::vector<uint8_t> stepped = pictures::steppedPicture(c.view, width, height, c.steps);
        EXPECT_EQ(pictures::difference(stepped, result.bytes), "");
        if (c.inside) {
            EXPECT_GT(fractal.deep.retired.size(), static_cast<size_t>(width * height / 2));
            expectOnePointPerPixel(width, height);
            // the same picture with every point iterated
            resetFractalState();
            job.retireCycles = false;
            const pictures::BatchPicture all = pictures::batchPicture(job);
            EXPECT_EQ(pictures::difference(all.bytes, result.bytes), "");
        }
    }
}

// Once every point has escaped, a step computes no value of the orbit: the Julia set of k = i is a
// dendrite, every pixel around its point z = i escapes (the view has no pixel on the centre itself),
// while the centre's orbit i, -1 + i, -i, -1 + i, ... never does.
TEST_F(DeepTest, NoOrbitGrowsWhenNoPointIsLeft) {
    fractal.formulaName = "julia";
    fractal.juliaConstant = Complex{0.0, 1.0};
    startAt("0", "1", "1e-20", 15, 11);
    ASSERT_TRUE(fractal.deep.active);
    for (int i = 0; i < 400 && fractal.deep.points.size() > 0; ++i) stepRender(fractal.fractalSprite);
    ASSERT_EQ(fractal.deep.points.size(), 0u);
    const size_t length = fractal.deep.references.orbits[0]->values.size();
    for (int i = 0; i < 10; ++i) stepRender(fractal.fractalSprite);
    EXPECT_EQ(fractal.deep.references.orbits[0]->values.size(), length);
    EXPECT_EQ(fractal.deep.referenceIterationsLastStep, 0);
}

// A velorine view centred exactly on a pole: the reference's divisor is 0 at the first step, so
// every point's first step is refused and taken otherwise; it must still be taken in that pass,
// each pixel escaping at its own count (most escape at once: 1/z^2 is huge).
TEST_F(DeepTest, AVelorinePointWhoseDivisorVanishesLosesNoStep) {
    using namespace deeptruth;
    for (const char* pole : {"0", "2"}) {
        SCOPED_TRACE(pole);
        const ViewSettings view = deepView("velorine", centreOf(pole, "0", 200), "1e-20", Complex{-0.76, -0.3375});
        const std::vector<int32_t> truth = truthCounts(view, 8, 6, 50);
        const std::vector<int32_t> deep = deepCounts(view, 8, 6, 50);
        EXPECT_EQ(deep, truth);
    }
}

// On a pole at depth every divisor beside it vanishes in double too, the reference's and those of
// the orbits of tiles: each pixel fell to an orbit of its own, computed in MPFR (seconds for a
// window's 480,000). A point within 2^-40 of a pole escapes with that step whatever its orbit, so it
// takes the step from its own z: only the pixel on the pole itself (f there is the numerator)
// gets an orbit. The counts are the truth's, and the windowless render is the window's picture.
TEST_F(DeepTest, AVelorineViewOnItsPoleAtDepthBuildsNoOrbitPerPixel) {
    using namespace deeptruth;
    for (const char* pole : {"0", "2"}) {
    for (const char* scale : {"1e-20", "1e-100", "1e-300"}) {
        SCOPED_TRACE(testing::Message() << pole << " at " << scale);
        const ViewSettings view = deepView("velorine", centreOf(pole, "0", 1150), scale, Complex{-0.76, -0.3375});
        EXPECT_EQ(deepCounts(view, 8, 6, 20), truthCounts(view, 8, 6, 20));
        BatchRender job;
        job.view = view;
        job.width = 40;
        job.height = 30;
        job.steps = 20;
        job.threads = 2;
        const pictures::BatchPicture result = pictures::batchPicture(job);
        ASSERT_EQ(result.status, BatchStatus::Done);
        EXPECT_EQ(pictures::difference(pictures::steppedPicture(view, 40, 30, 20), result.bytes), "");
        EXPECT_GE(fractal.escapedPoints.size(), 40u * 30u - 1);  // all but perhaps the one on the pole
        EXPECT_LE(fractal.deep.references.extraOrbitsBuilt, 1);
    }
    }
}

// The nucleus of a minibrot of period 404 and size about 6.4e-303 near c = i (Newton's method).
ViewSettings minibrot404(const char* scale) {
    using namespace deeptruth;
    return deepView(
        "mandelbrot",
        centreOf("1.38990395329436888052556544031473034420155621899732918069538679903442801816875943683779021017"
                 "79359143574589367131213950009080427360859525225676145670744127537892273212022798135311628451673"
                 "00156981534293518858504746183913216554509766156976184347970185298701492719032110089267472159286"
                 "95327130161235953465259973375386951878721527749e-150",
                 "0.99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
                 "99999999999999999999999999999999999999999999999999999999998889801590169108043582208382785588440"
                 "88993917720082412673382482705767537157272048792535937158672249820190444633033777742384779829496"
                 "003958041731383949804629750185104881667521732382",
                 1200),
        scale);
}

// Inside a minibrot at depth, points skip runs of steps through the wrap of its periodic orbit: the
// cycle test follows their moves (steps and runs), so they retire although runs jump over the counts
// the test would look at; the picture is the one where every point goes on to the last step, and
// the windowless render's.
TEST_F(DeepTest, AMinibrotsInsideRetiresAlthoughItsPointsSkipRuns) {
    using namespace deeptruth;
    const ViewSettings view = minibrot404("6e-303");
    const int width = 32, height = 24, steps = 24000;
    const std::vector<uint8_t> retiring = pictures::steppedPicture(view, width, height, steps);
    const size_t retired = fractal.deep.retired.size();
    EXPECT_GT(retired, static_cast<size_t>(width * height / 8));
    EXPECT_GT(fractal.escapedPoints.size(), static_cast<size_t>(width * height / 16));
    expectOnePointPerPixel(width, height);
    // every point iterated to the last step
    BatchRender job;
    job.view = view;
    job.width = width;
    job.height = height;
    job.steps = steps;
    job.threads = 2;
    job.retireCycles = false;
    const pictures::BatchPicture all = pictures::batchPicture(job);
    ASSERT_EQ(all.status, BatchStatus::Done);
    EXPECT_EQ(pictures::difference(all.bytes, retiring), "");
    job.retireCycles = true;
    const pictures::BatchPicture batch = pictures::batchPicture(job);
    EXPECT_EQ(pictures::difference(batch.bytes, retiring), "");
}

namespace sidebyside {

struct Ended {
    std::vector<int64_t> escaped, retired;  // x, y and count of each
};
int64_t keyOf(const DeepPoint& p) { return (int64_t{p.iterations} << 32) | (p.y << 16) | p.x; }
void recordEscaped(const DeepPoint& p, void* context) { static_cast<Ended*>(context)->escaped.push_back(keyOf(p)); }
void recordRetired(const DeepPoint& p, void* context) { static_cast<Ended*>(context)->retired.push_back(keyOf(p)); }

}  // namespace sidebyside

// The windowless render moves the points of a run side by side where they take plain steps alone
// (their differences past every radius), and takes the two moves of each period of a periodic
// orbit (the longest run from the anchor, the careful step) without the general path's look-ups.
// Each point must end as when moved alone through its own path, bit for bit, and reach the
// handlers alike: at c = i (some thirty plain steps before each escape), at minibrots (runs and
// careful steps each period; inside the one of period 404 points go round for the whole 50,000
// steps, some retiring), and beside the main cardioid where
// the multiplier is 0.97 e^(0.02 i) (1 / |1 - multiplier| about 28: differences of 28 dc), where
// plain differences larger than every radius settle on a fixed point and retire amid their plain
// steps; with and without the cycle test, with a last step that stops points midway.
TEST_F(DeepTest, PointsMovedSideBySideEndAsEachMovedAlone) {
    using namespace deeptruth;
    using namespace sidebyside;
    int minibrotSteps = 0;
    const ViewSettings minibrot = kernel::truthView("period 797, beside", minibrotSteps);
    ASSERT_FALSE(minibrot.formula.empty());
    // c = lambda/2 e^(i theta) - lambda^2/4 e^(2 i theta) has a fixed point of multiplier lambda
    const double lambda = 0.97, theta = 0.02;
    const Complex cardioid{lambda / 2 * std::cos(theta) - lambda * lambda / 4 * std::cos(2 * theta),
                           lambda / 2 * std::sin(theta) - lambda * lambda / 4 * std::sin(2 * theta)};
    char re[64], im[64];
    std::snprintf(re, sizeof re, "%.17g", cardioid.re);
    std::snprintf(im, sizeof im, "%.17g", cardioid.im);
    struct Case {
        const char* name;
        ViewSettings view;
        int width, height, last;
        size_t retiring;  // points that retire with the cycle test
    } const cases[] = {
        {"c = i at 1e-300", deepView("mandelbrot", centreOf("0", "1", 1150), "1e-300"), 24, 18, 2999, 0},
        {"c = i at 1e-300, stopped midway", deepView("mandelbrot", centreOf("0", "1", 1150), "1e-300"), 24, 18, 815, 0},
        {"minibrot of period 797 at 2.7e-599", minibrot, 16, 12, minibrotSteps - 1, 0},
        {"minibrot of period 404 at 2e-302, 50,000 steps", minibrot404("2e-302"), 20, 15, 49999, 21},
        {"beside the cardioid, multiplier 0.97", deepView("mandelbrot", centreOf(re, im, 200), "8e-13"), 16, 12, 40000,
         16 * 12},
    };
    for (const Case& c : cases) {
        for (const bool retire : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (retire ? ", retiring" : ""));
            DeepReferences refs;
            DeepPoints alone = kernel::pointsOfView(c.view, c.width, c.height, refs);
            enableSkips(refs);
            extendViewOrbitsTo(refs, 2 * static_cast<size_t>(c.last) + 8, INT32_MAX);
            DeepPoints together = alone;
            Ended byLanes, byPoint;
            deepRunPoints(together, 0, together.size(), refs, kEscapeLimit, c.last, recordEscaped,
                          retire ? recordRetired : nullptr, &byLanes);
            for (size_t i = 0; i < alone.size(); ++i) {
                DeepRunStats stats;
                const DeepRunEnd end = deepQuadraticRun(alone, i, refs, kEscapeLimit, c.last + 1, retire, stats);
                if (end == DeepRunEnd::Escaped && alone.iterations[i] <= c.last) byPoint.escaped.push_back(keyOf(alone.get(i)));
                if (end == DeepRunEnd::Retired) byPoint.retired.push_back(keyOf(alone.get(i)));
            }
            EXPECT_EQ(kernel::differenceOf(together, alone), "");
            std::sort(byLanes.escaped.begin(), byLanes.escaped.end());
            std::sort(byLanes.retired.begin(), byLanes.retired.end());
            std::sort(byPoint.escaped.begin(), byPoint.escaped.end());
            std::sort(byPoint.retired.begin(), byPoint.retired.end());
            EXPECT_EQ(byLanes.escaped, byPoint.escaped);
            EXPECT_EQ(byLanes.retired, byPoint.retired);
            // the views do what they are here for
            EXPECT_EQ(byPoint.retired.size(), retire ? c.retiring : 0u);
            if (c.retiring == 0) {
                EXPECT_FALSE(byPoint.escaped.empty());
            }
        }
    }
}

// The lanes the windowless render takes points through (the period of a periodic orbit from its
// anchor, runs, plain steps) each leave a point to its own path wherever its next move could take
// another turn. Points placed on the edges of those turns, rather than where a view's points happen
// to pass, must end as when moved alone, bit for bit: at the anchor of the minibrot of period 404
// with differences from far inside the longest run's radius to just past it and to plain ones; at
// the smallest |Z| with plain differences whose step turns careful or does not, down to the plain
// floor; on the first period with either form near the exponent where one turns into the other;
// with counts just before the last step and moves at the cycle test's saves.
TEST_F(DeepTest, PointsOnTheEdgesOfTheLanesEndAsEachMovedAlone) {
    using namespace sidebyside;
    int wholeSteps = 0;
    const ViewSettings whole = kernel::truthView("period 797, whole", wholeSteps);
    ASSERT_FALSE(whole.formula.empty());
    struct Case {
        const char* name;
        ViewSettings view;
        int last;
    } const cases[] = {
        {"minibrot of period 404 at 2e-302", minibrot404("2e-302"), 49999},
        // the longest run's radius at the anchor lies below the plain floor here
        {"minibrot of period 797 at 6.76e-599", whole, wholeSteps - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int last = c.last;
        DeepReferences refs;
        DeepPoints base = kernel::pointsOfView(c.view, 4, 3, refs);
        enableSkips(refs);
        extendViewOrbitsTo(refs, 2 * static_cast<size_t>(last) + 8, INT32_MAX);
        const ReferenceOrbit& orbit = *refs.orbits[0];
        ASSERT_TRUE(orbit.periodic());
        const auto anchor = static_cast<int32_t>(orbit.table.anchor());
        const int32_t hot = anchor == orbit.periodFrom ? orbit.wrapAt - 1 : anchor - 1;
        int64_t longest = 0;
        double r = 0;
        int32_t er = 0;
        size_t end = 0;
        ASSERT_NE(orbit.table.longestAnchored(longest, r, er, end), nullptr);
        ASSERT_EQ(end, static_cast<size_t>(hot));
        // about the square root of the scale: the size of a difference at the smallest |Z|
        const int32_t root = (c.view.scaleExponent + std::ilogb(c.view.scale)) / 2;
        struct State {
            const char* name;
            int32_t index;
            double re, im;  // the difference: (re, im) x 2^exponent, settled into its form
            int32_t exponent;
            int32_t iterations, moves;
        };
        const double below = 1 - 0x1p-52, above = 1 + 0x1p-52;
        const int32_t inside = std::min(er - 40, 2 * root);  // well inside the radius, scaled
        const int32_t late = last - static_cast<int32_t>(longest);
        const State states[] = {
            {"at the anchor, deep inside the radius", anchor, 1.25, -0.5, inside, 500, 10},
            {"at the anchor, just inside the radius", anchor, r * below, 0, er, 500, 10},
            {"at the anchor, on the radius", anchor, r, 0, er, 500, 10},
            {"at the anchor, just past the radius", anchor, r * above, 0, er, 500, 10},
            {"at the anchor, far below the scale", anchor, 1.5, 1.5, 2 * root - 300, 500, 10},
            {"at the anchor, plain", anchor, 0.75, 0.25, -900, 500, 10},
            {"at the anchor, at the last step", anchor, 1.25, -0.5, inside, last, 10},
            {"at the anchor, the run's end the last step", anchor, 1.25, -0.5, inside, late, 10},
            {"at the anchor, the run's end past the last step", anchor, 1.25, -0.5, inside, late + 1, 10},
            {"at the anchor, a state to keep", anchor, 1.25, -0.5, inside, 500, 32},
            {"at the anchor, a state to keep after the run", anchor, 1.25, -0.5, inside, 500, 63},
            {"at the anchor, compared", anchor, 1.25, -0.5, inside, 500, 40},
            {"at the smallest |Z|, about the square root of the scale", hot, 1.0, 0.5, root, 500, 10},
            {"at the smallest |Z|, larger", hot, 1.0, 0.5, root + 30, 500, 10},
            {"at the smallest |Z|, far larger", hot, -1.0, 0.5, -200, 500, 10},
            {"at the smallest |Z|, smaller", hot, 1.0, -0.5, root - 30, 500, 10},
            {"at the smallest |Z|, at the plain floor", hot, 1.0, 0.0, -980, 500, 10},
            {"at the smallest |Z|, scaled", hot, 1.0, 0.5, -1000, 500, 10},
            {"on the first period, scaled", 2, 1.0, 0.5, 2 * root, 2, 2},
            {"on the first period, scaled, where it turns plain", 64, 1.0, 0.5, -961, 64, 8},
            {"on the first period, just plain", 64, 1.0, 0.5, -960, 64, 8},
            {"on the first period, plain", 128, 1.0, 0.5, -700, 128, 9},
            {"on the first period, larger than every radius", 128, 1.0, 0.5, -20, 128, 9},
            {"on the first period, at an odd index", 131, 1.0, 0.5, 2 * root, 131, 9},
            {"on the first period, through the wrap", hot / 2 + 50, 1.0, -0.75, 2 * root, hot / 2 + 50, 12},
        };
        for (const bool retire : {true, false}) {
            SCOPED_TRACE(retire ? "retiring" : "not retiring");
            DeepPoints alone;
            for (const State& s : states) {
                for (size_t i = 0; i < base.size(); ++i) {
                    DeepPoint p = base.get(i);
                    Complex d{s.re, s.im};
                    int32_t e = s.exponent;
                    if (e >= deepform::kPlainFrom) {  // plain: the difference itself
                        d = Complex{std::ldexp(s.re, e), std::ldexp(s.im, e)};
                        e = 0;
                    }
                    deepform::settle(d, e);
                    p.index = s.index;
                    p.d = d;
                    p.exponent = e;
                    p.iterations = s.iterations;
                    p.squaredMagnitude = 0;
                    alone.push(p, refs.view);
                    alone.moves.back() = s.moves;
                }
            }
            DeepPoints together = alone;
            Ended byLanes, byPoint;
            deepRunPoints(together, 0, together.size(), refs, kEscapeLimit, last, recordEscaped,
                          retire ? recordRetired : nullptr, &byLanes);
            for (size_t i = 0; i < alone.size(); ++i) {
                DeepRunStats stats;
                const DeepRunEnd ending = deepQuadraticRun(alone, i, refs, kEscapeLimit, last + 1, retire, stats);
                if (ending == DeepRunEnd::Escaped && alone.iterations[i] <= last)
                    byPoint.escaped.push_back(keyOf(alone.get(i)));
                if (ending == DeepRunEnd::Retired) byPoint.retired.push_back(keyOf(alone.get(i)));
            }
            for (size_t n = 0; n < std::size(states); ++n) {
                DeepPoints a, b;
                for (size_t i = 0; i < base.size(); ++i) {
                    a.push(together.get(n * base.size() + i), refs.view);
                    b.push(alone.get(n * base.size() + i), refs.view);
                }
                EXPECT_EQ(kernel::differenceOf(a, b), "") << states[n].name;
                // and the cycle test's clock and kept state
                for (size_t i = n * base.size(); i < (n + 1) * base.size(); ++i) {
                    EXPECT_TRUE(together.moves[i] == alone.moves[i] && together.savedPlace[i] == alone.savedPlace[i] &&
                                together.savedExponent[i] == alone.savedExponent[i] &&
                                std::bit_cast<uint64_t>(together.savedRe[i]) == std::bit_cast<uint64_t>(alone.savedRe[i]) &&
                                std::bit_cast<uint64_t>(together.savedIm[i]) == std::bit_cast<uint64_t>(alone.savedIm[i]))
                        << states[n].name << ", point " << i;
                }
            }
            std::sort(byLanes.escaped.begin(), byLanes.escaped.end());
            std::sort(byLanes.retired.begin(), byLanes.retired.end());
            std::sort(byPoint.escaped.begin(), byPoint.escaped.end());
            std::sort(byPoint.retired.begin(), byPoint.retired.end());
            EXPECT_EQ(byLanes.escaped, byPoint.escaped);
            EXPECT_EQ(byLanes.retired, byPoint.retired);
        }
    }
}

namespace cyclestate {

// A point's state before one of its moves, as the cycle test compares it, and where it stood.
struct State {
    int32_t orbit = 0, index = 0, exponent = 0;
    uint64_t re = 0, im = 0;
    int32_t iterations = 0;
    int pass = 0;  // the pass after which the point held it
};
enum Component { Place, Exponent, Re, Im, kComponents };
constexpr const char* kComponentNames[] = {"place on the orbit", "exponent", "real part of d", "imaginary part of d"};

std::array<bool, kComponents> differing(const State& a, const State& b) {
    return {a.orbit != b.orbit || a.index != b.index, a.exponent != b.exponent, a.re != b.re, a.im != b.im};
}

// x, y and the count of a point retired, or of its first exact repeat on Brent's schedule.
int64_t keyOf(int32_t x, int32_t y, int32_t iterations) { return (int64_t{iterations} << 32) | (y << 16) | x; }

void recordRetired(const DeepPoint& p, void* context) {
    static_cast<std::vector<int64_t>*>(context)->push_back(keyOf(p.x, p.y, p.iterations));
}
void ignorePoint(const DeepPoint&, void*) {}

}  // namespace cyclestate

// A point retires when its whole state before a move (its place on the orbit, the exponent and both
// parts of d) equals, bit for bit, the one kept at the last power of two of its moves; a state equal
// but for any one part is no repeat. The views hold such states for every part: at the centre of the
// period 2 bulb d stays 0 while the index alternates; at julia 3/16's attracting fixed point 1/4
// (multiplier 1/2) a scaled difference halves at every move, its mantissa coming back under other
// exponents and states coming back equal but for one part of d; around the other julia's repelling
// fixed point states come back at other places on the orbits. Each point is moved on its own
// without the cycle test, its states recorded move by move; the passes with the test (vector blocks
// and the scalar path) must retire exactly the points whose states repeat, at the count of their
// first repeat on the schedule.
TEST_F(DeepTest, APointRetiresOnlyWhenItsWholeStateRepeats) {
    using namespace deeptruth;
    using namespace cyclestate;
    struct Case {
        const char* name;
        ViewSettings view;
        int steps;
    };
    const Case cases[] = {
        {"the centre of the period 2 bulb, c = -1, at 1e-30", deepView("mandelbrot", centreOf("-1", "0", 220), "1e-30"),
         200},
        // z -> z^2 + 3/16 has the attracting fixed point 1/4 of multiplier 1/2
        {"julia k = 3/16 at its fixed point 1/4, 1e-300",
         deepView("julia", centreOf("0.25", "0", 1150), "1e-300", Complex{0.1875, 0}), 200},
        {"julia k = -0.76 - 0.3375i at 1e-300",
         deepView("julia", juliaFixedPoint(Complex{-0.76, -0.3375}, 1150), "1e-300", Complex{-0.76, -0.3375}), 400},
    };
    std::array<int, kComponents> nearMisses{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 16, height = 12;
        DeepReferences refs;
        DeepPoints whole = kernel::pointsOfView(c.view, width, height, refs), alone = whole;
        // each point on its own without the test: its state before every move
        std::vector<std::vector<State>> history(whole.size());
        const auto record = [&](int pass) {
            for (size_t i = 0; i < alone.size(); ++i) {
                std::vector<State>& h = history[static_cast<size_t>(alone.y[i]) * width + alone.x[i]];
                if (static_cast<size_t>(alone.moves[i]) != h.size()) continue;
                h.push_back({alone.orbit[i], alone.index[i], alone.exponent[i], std::bit_cast<uint64_t>(alone.dr[i]),
                             std::bit_cast<uint64_t>(alone.di[i]), alone.iterations[i], pass});
            }
        };
        std::vector<int64_t> retired;
        size_t left = whole.size();
        record(-1);
        for (int pass = 0; pass < c.steps; ++pass) {
            extendViewOrbits(refs);
            left = deepPassRange(whole, 0, left, refs, kEscapeLimit, ignorePoint, recordRetired, &retired);
            whole.resize(left);
            size_t out = 0;
            for (size_t i = 0; i < alone.size(); ++i)
                if (deepPassRange(alone, i, i + 1, refs, kEscapeLimit, ignorePoint, nullptr, nullptr) == i + 1)
                    alone.moveDown(i, out++);
            alone.resize(out);
            record(pass);
        }
        // Brent's schedule on the recorded states: before move n (n > 32) the state is compared with
        // the one before the last power of two below n; the test of move n ran when a pass followed.
        std::vector<int64_t> repeats;
        for (size_t p = 0; p < history.size(); ++p) {
            const std::vector<State>& h = history[p];
            for (size_t n = kCycleSaveFrom + 1; n < h.size() && h[n].pass < c.steps - 1; ++n) {
                const State& kept = h[std::bit_floor(n - 1)];
                const std::array<bool, kComponents> parts = differing(kept, h[n]);
                const int count = static_cast<int>(std::count(parts.begin(), parts.end(), true));
                if (count == 0) {
                    const auto x = static_cast<int32_t>(p % width), y = static_cast<int32_t>(p / width);
                    repeats.push_back(keyOf(x, y, h[n].iterations));
                    break;
                }
                if (count == 1)
                    ++nearMisses[static_cast<size_t>(std::find(parts.begin(), parts.end(), true) - parts.begin())];
            }
        }
        std::sort(retired.begin(), retired.end());
        std::sort(repeats.begin(), repeats.end());
        EXPECT_EQ(retired, repeats);
    }
    // the views hold a state equal to a kept one but for each part alone
    for (int part = 0; part < kComponents; ++part)
        EXPECT_GT(nearMisses[static_cast<size_t>(part)], 0) << kComponentNames[part];
}

namespace {

// What a pass painted, in its order: pixel, count and |z|^2 to the last bit.
struct Painted {
    int32_t x = 0, y = 0, iterations = 0;
    uint64_t magnitude = 0;
    bool operator==(const Painted&) const = default;
};
void recordPainted(const DeepPoint& p, void* context) {
    static_cast<std::vector<Painted>*>(context)->push_back(
        Painted{p.x, p.y, p.iterations, std::bit_cast<uint64_t>(p.squaredMagnitude)});
}

}  // namespace

// The window's velorine and polynom step runs in fixed chunks on every core, reading the orbits
// only; the points whose move builds an orbit of a tile or a pixel move after the chunks, in their
// order. After every step each point's state, the points painted (in their order) and the orbits
// built are those of the one-thread pass over all the points, whatever the threads and the chunks:
// where points rebase onto critical orbits (the views at preimages of the critical points, whose
// centres escape first) and where a refused step moves one to an orbit of its own (the velorine
// centred on its pole 2: the pixel on the pole).
TEST_F(DeepTest, TheVelorineAndPolynomStepOnEveryCoreIsTheOneThreadPass) {
    using namespace deeptruth;
    struct Case {
        std::string name;
        ViewSettings view;
        int steps = 0;
        bool tiles = false;  // points move to orbits of pixels, not onto critical orbits
    };
    std::vector<Case> cases;
    for (FixtureView f : readFixture("tests/fractal/deep_truth_views.txt"))
        if (f.view.name.find("preimage of its critical point") != std::string::npos && f.view.formula != "julia") {
            // the polynom's points rebase after some 700 steps at 1e-300, the velorine's within 200 at 1e-30
            const int steps = f.view.formula == "polynom" ? 780 : 200;
            if (f.view.formula == "velorine") f.view.scale = "1e-30";
            cases.push_back(Case{f.view.name, settingsOf(f.view), steps});
        }
    ASSERT_EQ(cases.size(), 3u);  // the polynom's and the velorine's two
    cases.push_back(Case{"velorine on its pole 2 at 1e-20", deepView("velorine", centreOf("2", "0", 200), "1e-20"), 40, true});
    const int width = 48, height = 36;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the one-thread pass, as the window's step takes it
        DeepReferences refs;
        DeepPoints points = kernel::pointsOfView(c.view, width, height, refs);
        std::vector<Painted> painted;
        std::vector<int64_t> built;
        size_t rebased = 0;
        for (int step = 0; step < c.steps; ++step) {
            if (c.view.formula == "velorine") extendViewOrbits(refs);
            else extendViewOrbitsTo(refs, 2 * static_cast<size_t>(step) + 6, INT32_MAX);
            points.resize(deepPassRange(points, 0, points.size(), refs, kEscapeLimit, recordPainted, nullptr, &painted,
                                        step));
            releaseUnusedOrbits(refs, points);
            built.push_back(refs.extraOrbitsBuilt);
            rebased = std::max<size_t>(rebased, std::count_if(points.orbit.begin(), points.orbit.end(),
                                                              [](int32_t o) { return o == 1 || o == 2; }));
        }
        EXPECT_GT(painted.size(), static_cast<size_t>(width * height / 4));
        if (c.tiles) {
            EXPECT_GT(refs.extraOrbitsBuilt, 0);
        } else {
            EXPECT_GT(rebased, static_cast<size_t>(width * height / 20));
            EXPECT_EQ(refs.extraOrbitsBuilt, 0);
        }
        const std::pair<unsigned, size_t> runs[] = {{1, 256}, {2, 256}, {3, 256}, {2, 600}};
        for (const auto& [threads, chunk] : runs) {
            SCOPED_TRACE(testing::Message() << threads << " threads, chunks of " << chunk);
            pictures::steppedPicture(c.view, width, height, 0);
            ASSERT_TRUE(fractal.deep.active);
            fractal.deep.threads = threads;
            fractal.deep.chunk = chunk;
            for (int step = 0; step < c.steps; ++step) {
                stepRender(fractal.fractalSprite);
                ASSERT_EQ(fractal.deep.references.extraOrbitsBuilt, built[static_cast<size_t>(step)]) << "step " << step;
            }
            std::vector<Painted> window;
            for (const FractalPoint& p : fractal.escapedPoints)
                window.push_back(Painted{p.x, p.y, p.iterations, std::bit_cast<uint64_t>(p.squaredMagnitude)});
            EXPECT_TRUE(window == painted);
            EXPECT_EQ(kernel::differenceOf(fractal.deep.points, points), "");
            EXPECT_EQ(fractal.deep.references.orbits.size(), refs.orbits.size());
        }
    }
}

// The velorine and polynom step blocks of points in vectors where their step is the ordinary one,
// and every other point alone. After every step each point's state (bit for bit), the points
// painted (in their order, with |z|^2 to the bit) and the orbits built must be those of the
// one-thread pass that moves every point alone; and in the windowless render, where points move
// side by side to their ends, each must end as when moved alone. Over views just past the deep
// threshold (5e-13, where every term of a sum counts in its last bits), at 1e-20, 1e-300 and
// 1e-1000, where points rebase onto critical orbits (the views at preimages of the critical
// points), and where a refused step moves a point to an orbit of its own (the velorine on its
// poles).
TEST_F(DeepTest, VelorineAndPolynomLanesTakeTheStepOfEachPointAlone) {
    using namespace deeptruth;
    struct Case {
        std::string name;
        std::string scale;  // another scale than the view's, or none
        int steps;
    };
    const Case cases[] = {
        {"polynom around its repelling fixed c at 1e-20", "5e-13", 300},
        {"velorine around a repelling fixed point at 1e-20", "5e-13", 300},
        {"polynom around its repelling fixed c at 1e-20", "", 300},
        {"polynom around its repelling fixed c at 1e-300", "", 2400},
        {"polynom around its repelling fixed c at 1e-1000", "", 6000},
        {"polynom at a preimage of its critical point at 1e-300", "", 780},
        {"velorine around a repelling fixed point at 1e-20", "", 300},
        {"velorine around a repelling fixed point at 1e-300", "", 2400},
        {"velorine around a repelling fixed point at 1e-1000", "", 6000},
        {"velorine at a preimage of its critical point 1.3103", "1e-30", 200},
        {"velorine at a preimage of its critical point 1.5462", "1e-30", 200},
        {"velorine on its pole 2 at 1e-20", "", 40},
        {"velorine on its pole 0 at 1e-300", "", 40},
    };
    const int width = 24, height = 18;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.scale.empty() ? "" : ", at " + c.scale));
        ViewSettings view;
        if (c.name.find("on its pole") != std::string::npos) {
            const bool two = c.name.find("pole 2") != std::string::npos;
            const std::string scale = two ? "1e-20" : "1e-300";
            view = deepView("velorine", centreOf(two ? "2" : "0", "0", two ? 200 : 1150), scale);
        } else {
            int steps = 0;
            view = kernel::truthView(c.name, steps);
            ASSERT_FALSE(view.formula.empty());
            if (!c.scale.empty()) {
                ViewSettings again = deepView(view.formula, view.deepCentre, c.scale, view.julia);
                view = again;
            }
        }
        const auto grow = [&](DeepReferences& refs, int step) {
            if (view.formula == "velorine") extendViewOrbits(refs);
            else extendViewOrbitsTo(refs, 2 * static_cast<size_t>(step) + 6, INT32_MAX);
        };
        DeepReferences aloneRefs, lanesRefs;
        DeepPoints alone = kernel::pointsOfView(view, width, height, aloneRefs);
        DeepPoints lanes = kernel::pointsOfView(view, width, height, lanesRefs);
        const DeepPoints start = alone;
        std::vector<Painted> paintedAlone, paintedLanes;
        size_t inVectors = 0, moved = 0, rebased = 0;
        for (int step = 0; step < c.steps; ++step) {
            grow(aloneRefs, step);
            grow(lanesRefs, step);
            for (size_t i = 0; i < alone.size(); ++i) moved += alone.iterations[i] <= step && alone.m[i] <= kEscapeLimit;
            alone.resize(deepPassRange(alone, 0, alone.size(), aloneRefs, kEscapeLimit, recordPainted, nullptr,
                                       &paintedAlone, step));
            extendOrbitsForPass(lanes, 0, lanes.size(), lanesRefs, kEscapeLimit, step);
            std::vector<size_t> deferred;
            const size_t left = deepFormulaPassShared(lanes, 0, lanes.size(), lanesRefs, kEscapeLimit, recordPainted,
                                                      &paintedLanes, step, deferred, &inVectors);
            deepPassDeferred(lanes, deferred, lanesRefs, kEscapeLimit);
            lanes.resize(left);
            ASSERT_EQ(kernel::differenceOf(lanes, alone), "") << "after step " << step;
            ASSERT_TRUE(paintedLanes == paintedAlone) << "after step " << step;
            ASSERT_EQ(lanesRefs.extraOrbitsBuilt, aloneRefs.extraOrbitsBuilt) << "after step " << step;
            rebased = std::max<size_t>(rebased, std::count_if(alone.orbit.begin(), alone.orbit.end(),
                                                              [](int32_t o) { return o == 1 || o == 2; }));
        }
        // the views do what they are here for: most steps in vectors (but at the poles, where
        // every step is refused), points painted, and the rebasing and refused steps they stand for
        const bool pole = c.name.find("on its pole") != std::string::npos;
        if (!pole) {
            EXPECT_GT(inVectors, moved / 2);
        }
        EXPECT_GT(paintedAlone.size(), 0u);
        if (c.name.find("preimage") != std::string::npos) {
            EXPECT_GT(rebased, static_cast<size_t>(width * height / 20));
        }
        if (pole) {
            EXPECT_GT(aloneRefs.extraOrbitsBuilt, 0);
        }

        // The windowless render: every point side by side to its end, against each moved alone.
        const int32_t last = c.steps - 1;
        DeepReferences runRefs, oneRefs;
        DeepPoints together = kernel::pointsOfView(view, width, height, runRefs);
        kernel::pointsOfView(view, width, height, oneRefs);
        std::vector<Painted> byLanes, byPoint;
        DeepRunStats stats;
        size_t runInVectors = 0;
        deepFormulaRunPoints(together, 0, together.size(), runRefs, kEscapeLimit, last, recordPainted, &byLanes, stats,
                             &runInVectors);
        DeepPoints each;
        for (size_t i = 0; i < start.size(); ++i) {
            DeepPoint p = start.get(i);
            deepRunAhead(p, oneRefs, kEscapeLimit, last + 1);
            if (!(p.squaredMagnitude <= kEscapeLimit) && p.iterations <= last) recordPainted(p, &byPoint);
            each.push(p, oneRefs.view);
        }
        EXPECT_EQ(kernel::differenceOf(together, each), "");
        EXPECT_TRUE(byLanes == byPoint);
        if (!pole) {
            EXPECT_GT(runInVectors, static_cast<size_t>(stats.steps) / 2);
        }
    }
}

// The same for states the views above rarely or never reach, one step from each: random points on
// the view's orbit and the critical orbits, half of them where the reference passes near a
// critical point (before or after the step), with differences, exponents and c's offsets drawn at
// random: plain differences up to 2^-2 beside the reference, scaled ones around the scale's
// exponent and at the bottom of the double range, differences not brought into their range, and
// 0. So every term of a step, and of the rebase test after it, counts in the last bits somewhere:
// views centred beside the velorine's critical points (where the step against them sums terms of
// like size) and at preimages of the critical points, at their depths and just past the deep
// threshold.
TEST_F(DeepTest, VelorineAndPolynomLanesTakeTheStepOfEachPointAloneFromAnyState) {
    using namespace deeptruth;
    struct Case {
        std::string name;
        ViewSettings view;
    };
    std::vector<Case> cases;
    for (const char* name : {"velorine around a repelling fixed point at 1e-300",
                             "velorine at a preimage of its critical point 1.3103 at 1e-300",
                             "polynom around its repelling fixed c at 1e-20",
                             "polynom at a preimage of its critical point at 1e-300"}) {
        int steps = 0;
        const ViewSettings view = kernel::truthView(name, steps);
        ASSERT_FALSE(view.formula.empty()) << name;
        cases.push_back(Case{name, view});
        cases.push_back(Case{std::string(name) + ", at 5e-13", deepView(view.formula, view.deepCentre, "5e-13", view.julia)});
    }
    int steps = 0;
    const Complex k = kernel::truthView("velorine around a repelling fixed point at 1e-20", steps).julia;
    for (const char* scale : {"5e-13", "1e-300"}) {
        cases.push_back(Case{std::string("velorine beside 1.3103 at ") + scale,
                             deepView("velorine", centreOf("1.3112509753212432", "0.0005", 1150), scale, k)});
        cases.push_back(Case{std::string("velorine beside 1.5462 at ") + scale,
                             deepView("velorine", centreOf("1.5462159140890381", "0.003", 1150), scale, k)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeepReferences aloneRefs, lanesRefs;
        kernel::pointsOfView(c.view, 4, 4, aloneRefs);
        kernel::pointsOfView(c.view, 4, 4, lanesRefs);
        const bool velorine = aloneRefs.view.formula == DeepFormula::Velorine;
        const size_t own = ownOrbitCount(aloneRefs.view.formula);
        // the places where the reference is near a critical point, before or after the step
        std::vector<std::vector<int32_t>> near(own);
        for (size_t o = 0; o < own; ++o) {
            extendOrbit(*aloneRefs.orbits[o], aloneRefs.view, 1000);
            extendOrbit(*lanesRefs.orbits[o], lanesRefs.view, 1000);
            const ReferenceOrbit& orbit = *aloneRefs.orbits[o];
            const auto isNear = [&](size_t n) {
                return velorine ? std::min(deepform::maxPart(orbit.offsets[3 * n].value),
                                           deepform::maxPart(orbit.offsets[3 * n + 1].value)) < 0.125
                                : deepform::maxPart(orbit.offsets[2 * n].value) < 0x1p-20;
            };
            for (size_t n = 0; n + 2 < orbit.values.size(); ++n)
                if (isNear(n) || isNear(n + 1)) near[o].push_back(static_cast<int32_t>(n));
        }
        std::mt19937_64 random(12345), randomC(678);
        const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
        const auto whole = [&](int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(random); };
        const int32_t E = aloneRefs.view.scale.exponent;
        DeepPoints alone;
        size_t nearPoints = 0;
        for (int i = 0; i < 4000; ++i) {
            DeepPoint p = deepPointAt(aloneRefs.view, static_cast<int32_t>(whole(0, 3)), static_cast<int32_t>(whole(0, 3)));
            p.x = static_cast<int16_t>(i % 64);
            p.y = static_cast<int16_t>(i / 64);
            p.orbit = static_cast<int32_t>(whole(0, static_cast<int64_t>(own) - 1));
            const std::vector<int32_t>& places = near[static_cast<size_t>(p.orbit)];
            if (!places.empty() && whole(0, 1) == 0) {
                p.index = places[static_cast<size_t>(whole(0, static_cast<int64_t>(places.size()) - 1))];
                ++nearPoints;
            } else {
                const auto size = static_cast<int64_t>(aloneRefs.orbits[static_cast<size_t>(p.orbit)]->values.size());
                p.index = static_cast<int32_t>(whole(0, size - 2));
            }
            p.iterations = p.index;
            const double size2 = std::ldexp(1.0, static_cast<int>(whole(-34, 34)));
            p.d = Complex{uniform(-size2, size2), uniform(-size2, size2)};
            switch (whole(0, 5)) {
            case 0: p.exponent = static_cast<int32_t>(whole(-60, 0)); break;
            case 1: p.exponent = E + static_cast<int32_t>(whole(-40, 40)); break;
            case 2: p.exponent = static_cast<int32_t>(whole(-1150, -900)); break;
            case 3: p.exponent = static_cast<int32_t>(whole(-3400, -1100)); break;
            case 4: p.exponent = static_cast<int32_t>(whole(-1150, 0)); break;
            default: p.d = whole(0, 1) ? Complex{} : Complex{uniform(-1, 1) * 1e-310, 0.0}; break;
            }
            // a third with c's offset from 2^-40 to 2^4 (drawn apart, the states above as they
            // were): the polynom's step and rebase test with dc of any size, subnormal in units
            // of 2^E near the bottom
            if (std::uniform_int_distribution<int>(0, 2)(randomC) == 0) {
                const double sizeC = std::ldexp(1.0, std::uniform_int_distribution<int>(-E - 40, -E + 4)(randomC));
                std::uniform_real_distribution<double> part(-sizeC, sizeC);
                p.dc = Complex{part(randomC), part(randomC)};
            }
            alone.push(p, aloneRefs.view);
        }
        EXPECT_GT(nearPoints, alone.size() / 4);
        // Each point at a place of its own (lanes gathered one by one), and runs of 16 at one place
        // (blocks read straight from the arrays, the place's values shared).
        DeepPoints runs = alone;
        for (size_t i = 0; i < runs.size(); ++i) {
            runs.orbit[i] = alone.orbit[i - i % 16];
            runs.index[i] = alone.index[i - i % 16];
            runs.iterations[i] = alone.iterations[i - i % 16];
        }
        for (const DeepPoints* from : {&alone, &runs}) {
            SCOPED_TRACE(from == &alone ? "a place a point" : "16 points a place");
            const DeepPoints& start = *from;
            DeepPoints one = start, lanes = start;
            std::vector<Painted> paintedAlone, paintedLanes;
            one.resize(deepPassRange(one, 0, one.size(), aloneRefs, kEscapeLimit, recordPainted, nullptr,
                                     &paintedAlone, INT32_MAX));
            std::vector<size_t> deferred;
            size_t inVectors = 0;
            lanes.resize(deepFormulaPassShared(lanes, 0, lanes.size(), lanesRefs, kEscapeLimit, recordPainted,
                                               &paintedLanes, INT32_MAX, deferred, &inVectors));
            deepPassDeferred(lanes, deferred, lanesRefs, kEscapeLimit);
            EXPECT_EQ(kernel::differenceOf(lanes, one), "");
            EXPECT_TRUE(paintedLanes == paintedAlone);
            // (the polynom's steps beside its critical point go point by point)
            EXPECT_GT(inVectors, start.size() / 4);
        }
    }
}
