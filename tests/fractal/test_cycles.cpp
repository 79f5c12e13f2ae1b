// Points whose orbit comes back to a value it held before, bit for bit, leave the work: the same
// view stepped with and without that, side by side, must show the same picture and paint the same
// points in the same order at every step; a change of the Julia constant mid-render brings the
// retired points back exactly where their orbits would be. Also: Brent's schedule point by point and
// in rows of the vector pass, against a plain loop of its own (long transients, cycles found only
// after late saves, an orbit that creeps near a cycle and escapes late), NaN, and the windowless
// render with and without, and one that must drop its points to end in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fractal/batchrender.h"
#include "fractal/formulas.h"
#include "fractal/render.h"
#include "platform/platform.h"
#include "support/harness.h"
#include "support/pictures.h"

namespace {

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool samePoint(const FractalPoint& a, const FractalPoint& b) {
    return a.x == b.x && a.y == b.y && a.iterations == b.iterations && sameBits(a.c.re, b.c.re) &&
           sameBits(a.c.im, b.c.im) && sameBits(a.z.re, b.z.re) && sameBits(a.z.im, b.z.im) &&
           sameBits(a.squaredMagnitude, b.squaredMagnitude);
}

// What Brent's schedule does with one point, by a plain loop over the formula's scalar step. At each
// step: a point whose |z|^2 (after the last application; 0 at first) is past the limit or not a
// number is painted with its count; otherwise, at a count that is a multiple of kCycleCheckEvery
// from kCycleSaveFrom on, a z equal bit for bit to the saved one retires the point; z is saved at
// kCycleSaveFrom and every power of two above; then the formula is applied once.
struct Fate {
    enum Kind { Active, Painted, Retired } kind = Active;
    int32_t count = 0;  // when painted or retired; else the count after the last step
    bool operator==(const Fate&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Fate& f) {
    constexpr const char* kNames[] = {"active", "painted", "retired"};
    return out << kNames[f.kind] << " at count " << f.count;
}

Fate plainFate(FormulaStep step, const Complex& c, const Complex& k, int steps) {
    Complex z = c, saved{kNoOrbitValue, kNoOrbitValue};
    double squaredMagnitude = 0.0;
    int32_t n = 0;
    for (int s = 0; s < steps; ++s) {
        if (!(squaredMagnitude <= kEscapeLimit)) return {Fate::Painted, n};
        if (n >= kCycleSaveFrom && n % kCycleCheckEvery == 0) {
            if (sameBits(z.re, saved.re) && sameBits(z.im, saved.im)) return {Fate::Retired, n};
            if (std::has_single_bit(static_cast<uint32_t>(n))) saved = z;
        }
        step(z, c, k);
        ++n;
        squaredMagnitude = z.re * z.re + z.im * z.im;
    }
    return {Fate::Active, n};
}

// The Mandelbrot step written out: z = z^2 + c.
void mandelbrotStep(Complex& z, const Complex& c, const Complex&) {
    const double re = z.re * z.re - z.im * z.im;
    const double im = z.re * z.im + z.im * z.re;
    z.re = re + c.re;
    z.im = im + c.im;
}

// The fate of every point of the renderer's lists, by pixel.
std::vector<Fate> fatesOf(const FractalState& state, int width, int height) {
    std::vector<Fate> out(static_cast<size_t>(width) * static_cast<size_t>(height), Fate{Fate::Active, -1});
    const auto at = [&](const FractalPoint& p) -> Fate& { return out[static_cast<size_t>(p.y) * width + p.x]; };
    for (const FractalPoint& p : state.activePoints) at(p) = {Fate::Active, p.iterations};
    for (const FractalPoint& p : state.escapedPoints) at(p) = {Fate::Painted, p.iterations};
    for (const RetiredPoint& r : state.retiredPoints) at(r.point) = {Fate::Retired, r.point.iterations};
    return out;
}

struct View {
    const char* name;
    const char* formula;
    Complex centre;
    double scale;
    Complex k;
};

// Views with much interior: the start view; a Julia set whose interior is drawn to a cycle of
// period 3 (the "rabbit"); velorine at its start view, whose centre pixel (z = 0) meets the refused
// division at once, with a constant under which most of the view settles on cycles; polynom.
const View kViews[] = {
    {"mandelbrot start", "mandelbrot", {0.0, 0.0}, 3.0, {-0.76, -0.3375}},
    {"julia, attracting 3-cycle", "julia", {0.0, 0.0}, 3.0, {-0.1226, 0.7449}},
    {"velorine through its zero divisor", "velorine", {0.0, 0.0}, 3.0, {-1.0, 0.5}},
    {"polynom", "polynom", {0.0, 0.0}, 3.0, {-0.76, -0.3375}},
};

constexpr int kWidth = 96, kHeight = 72;

// Two renders of one view side by side: `with` retires cycles (into sprite 1), `without` iterates
// every point to the end (sprite 2). The renderer's state is one global; each run keeps its own
// copy and swaps it in for its steps.
class CycleTest : public ::testing::Test {
protected:
    FractalState with, without;

    void SetUp() override { resetFractalState(); }
    void TearDown() override { resetFractalState(); }

    void start(const View& v) {
        for (bool retire : {true, false}) {
            resetFractalState();
            fractal.formulaName = v.formula;
            fractal.juliaConstant = v.k;
            fractal.palette = pictures::testPalette(11, 7);
            fractal.retireCycles = retire;
            startRender(v.centre.re, v.centre.im, kWidth, kHeight, retire ? 1 : 2, v.scale, true);
            std::swap(fractal, retire ? with : without);
        }
    }
    void steps(int n) {
        for (auto [state, sprite] : {std::pair{&with, 1}, std::pair{&without, 2}}) {
            std::swap(fractal, *state);
            for (int i = 0; i < n; ++i) stepRender(sprite);
            std::swap(fractal, *state);
        }
    }
    void setConstant(const Complex& k) { with.juliaConstant = without.juliaConstant = k; }

    // The same pixels, the same painted points in the same order, and every point still iterating
    // with retirement is, bit for bit, the same point iterating without it, in the same order.
    void expectSamePicture(const std::string& what) {
        SCOPED_TRACE(what);
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (platform::spritePixel(1, x, y) != platform::spritePixel(2, x, y) && ++differing <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " differs";
        ASSERT_EQ(with.escapedPoints.size(), without.escapedPoints.size());
        for (size_t i = 0; i < with.escapedPoints.size(); ++i)
            if (!samePoint(with.escapedPoints[i], without.escapedPoints[i]) && ++differing <= 3)
                ADD_FAILURE() << "painted point " << i << " differs";
        ASSERT_EQ(with.activePoints.size() + with.retiredPoints.size(), without.activePoints.size());
        size_t j = 0;
        for (const FractalPoint& p : with.activePoints) {
            while (j < without.activePoints.size() &&
                   (without.activePoints[j].x != p.x || without.activePoints[j].y != p.y))
                ++j;
            ASSERT_LT(j, without.activePoints.size()) << "active point " << p.x << "," << p.y << " out of order";
            if (!samePoint(p, without.activePoints[j]) && ++differing <= 3)
                ADD_FAILURE() << "active point " << p.x << "," << p.y << " differs";
        }
        EXPECT_EQ(with.iterationCount, without.iterationCount);
    }
};

TEST_F(CycleTest, RetiringCyclesChangesNoPictureAtAnyStep) {
    int late = 0;  // points retired after a value saved at 128 or later
    for (const View& v : kViews) {
        SCOPED_TRACE(v.name);
        start(v);
        int done = 0;
        for (int at : {2, 3, 64, 65, 513, 2500}) {
            steps(at - done);
            done = at;
            expectSamePicture("after " + std::to_string(at) + " steps");
            if (HasFailure()) return;
        }
        // the test means something only if points did leave the work
        EXPECT_GT(with.retiredPoints.size(), 100u);
        EXPECT_LT(with.activePoints.size(), without.activePoints.size());
        for (const RetiredPoint& r : with.retiredPoints) late += r.point.iterations > 128;
        // and each point left exactly when the schedule finds its cycle, no sooner, no later
        const FormulaStep step = findFormula(v.formula)->step;
        const std::vector<Fate> fates = fatesOf(with, kWidth, kHeight);
        int wrong = 0;
        for (const FractalPoint& p : without.activePoints) {
            const Fate expected = plainFate(step, p.c, v.k, with.iterationCount);
            const Fate got = fates[static_cast<size_t>(p.y) * kWidth + p.x];
            if (!(got == expected) && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << p.x << "," << p.y << ": " << got << ", expected " << expected;
        }
    }
    EXPECT_GT(late, 500);  // and some only after a value saved at 128 or later (about 770 here)
}

// The Julia pick changes the constant under a running render: points still iterating go on with
// the new one. Retired points must come back with the z and count they would have had (their
// cycle advanced by the steps they missed), and no cycle found under the old constant may count
// under the new one. Changes at several steps, back and forth, then a long run.
TEST_F(CycleTest, AConstantChangedMidRenderBringsRetiredPointsBackExactly) {
    const struct {
        const char* formula;
        Complex k, nearby;
    } kCases[] = {
        {"julia", {-0.1226, 0.7449}, {-0.12, 0.75}},
        {"velorine", {-1.0, 0.5}, {-1.01, 0.49}},
        {"polynom", {-0.1226, 0.7449}, {-0.12, 0.75}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.formula);
        start(View{"", c.formula, {0.0, 0.0}, 3.0, c.k});
        steps(700);
        ASSERT_FALSE(with.retiredPoints.empty());
        setConstant(c.nearby);  // a little away: some retired orbits now escape
        steps(1);
        expectSamePicture("the step after a change");
        EXPECT_TRUE(with.retiredPoints.empty());
        steps(300);
        setConstant(c.k);  // and back
        steps(37);
        setConstant(c.k);  // the same value again: nothing to revive
        steps(600);
        expectSamePicture("after changes back and forth");
        if (HasFailure()) return;
    }
}

// The Mandelbrot formula does not read the constant: a change keeps its retired points retired.
TEST_F(CycleTest, AConstantChangeLeavesTheMandelbrotsRetiredPointsAlone) {
    start(kViews[0]);
    steps(300);
    const size_t retired = with.retiredPoints.size();
    ASSERT_GT(retired, 0u);
    setConstant(Complex{0.3, 0.1});
    steps(1);
    EXPECT_GE(with.retiredPoints.size(), retired);
    expectSamePicture("after a change of the constant");
}

// A formula named under a running render (the program always restarts, but a caller may not) is a
// change of the orbit's rule like any other.
TEST_F(CycleTest, AFormulaChangedMidRenderBringsRetiredPointsBack) {
    start(kViews[0]);
    steps(400);
    ASSERT_FALSE(with.retiredPoints.empty());
    with.formulaName = without.formulaName = "polynom";
    steps(250);
    expectSamePicture("after the formula changed");
}

// c = i is a Misiurewicz point: z = i, -1 + i, -i, -1 + i, -i, ... Its orbit repeats from count 1,
// but values are saved from count 32 on and compared every 16th count: it is iterated as any other
// point until count 48, the first compared count after a saved one, and leaves there. Then a point
// of period 3 (c = -1.7548776662466927, the "airplane", whose orbit settles on an exact cycle in
// double): 48 - 32 is no multiple of 3, so the value saved at 32 is replaced at 64 unmatched, and
// the cycle is found only after that power of two, at the first compared count whose distance from
// 64 is a multiple of 3 (112), if the orbit has reached its cycle by then.
TEST_F(CycleTest, BrentsScheduleFindsCyclesAtTheComparedCountsOnly) {
    fractal.palette = pictures::testPalette(3, 1);
    const struct {
        Complex c;
        int retiredAt;
    } kPoints[] = {{{0.0, 1.0}, 48}, {{-1.7548776662466927, 0.0}, 112}};
    for (const auto& point : kPoints) {
        SCOPED_TRACE(point.retiredAt);
        startRender(0.0, 0.0, 1, 1, 1, 1.0, true);  // one pixel, given its c in place of its own
        fractal.activePoints[0].c = point.c;
        fractal.activePoints[0].z = point.c;
        for (int step = 1; step <= point.retiredAt; ++step) {
            stepRender(1);
            ASSERT_EQ(fractal.activePoints.size(), 1u) << "left at step " << step;
            EXPECT_EQ(fractal.activePoints[0].iterations, step);
        }
        Complex z = fractal.activePoints[0].z;  // the plain orbit, as a check that it is a cycle
        const Complex start = z;
        int period = 0;
        do {
            const double re = z.re * z.re - z.im * z.im + point.c.re;
            z.im = z.re * z.im + z.im * z.re + point.c.im;
            z.re = re;
            ++period;
        } while ((z.re != start.re || z.im != start.im) && period < 100);
        ASSERT_LT(period, 100) << "the orbit is in no cycle yet";
        stepRender(1);  // compares z after retiredAt applications with the saved one
        EXPECT_TRUE(fractal.activePoints.empty());
        ASSERT_EQ(fractal.retiredPoints.size(), 1u);
        EXPECT_EQ(fractal.retiredPoints[0].point.iterations, point.retiredAt);
        EXPECT_TRUE(fractal.escapedPoints.empty());
        EXPECT_EQ(platform::spritePixel(1, 0, 0), 0u);
    }
}

// A z with a NaN part has escaped (|z|^2 is not a number): it is painted, never retired, even
// when its saved value holds the very same bits.
TEST_F(CycleTest, ANotANumberIsPaintedNotRetired) {
    fractal.palette = pictures::testPalette(3, 1);
    startRender(0.0, 0.0, 2, 1, 1, 1.0, true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (FractalPoint& p : fractal.activePoints) {
        p.z = Complex{nan, 0.5};
        p.iterations = kCycleSaveFrom + kCycleCheckEvery;  // a count at which the values are compared
        p.squaredMagnitude = p.z.re * p.z.re + p.z.im * p.z.im;
        fractal.savedOrbit[static_cast<size_t>(p.x)] = p.z;
    }
    stepRender(1);
    EXPECT_TRUE(fractal.retiredPoints.empty());
    EXPECT_EQ(fractal.escapedPoints.size(), 2u);
}

// Points of every fate side by side: a cycle from the first count, cycles found only after a
// value saved at 64, 128, 1024, 2048 and 4096, a long transient (c = 0.2499 creeps to its fixed
// point for about 1,800 steps), an orbit that stays near a cycle for about 10,000 steps and then
// escapes (c = 1/4 + 1e-7: a test with any tolerance would retire it), one that never settles in
// double (c = -5/4, where the 2-cycle doubles), and early escapes. Each runs alone on a one-pixel
// view (the scalar path) and in rows 20 pixels wide (the vector pass, in blocks whose points
// escape, retire or go on beside each other), against the plain loop.
TEST_F(CycleTest, BrentsScheduleOnPointsAloneAndInRowsOfTheVectorPass) {
    const struct {
        const char* name;
        Complex c;
    } kRows[] = {
        {"c = i", {0.0, 1.0}},
        {"airplane, period 3", {-1.7548776662466927, 0.0}},
        {"rabbit, period 3", {-0.1226, 0.7449}},
        {"period 3, after a save at 128", {-1.76, 0.0}},
        {"after a save at 1024", {0.3, 0.5}},
        {"long transient, c = 0.2499", {0.2499, 0.0}},
        {"after a save at 4096", {-0.5, 0.5}},
        {"near a cycle, escapes late", {0.25 + 1e-7, 0.0}},
        {"never settles, c = -1.25", {-1.25, 0.0}},
        {"escapes at once", {1.0, 1.0}},
        {"escapes after 33", {-0.75, 0.1}},
        {"escapes after 315", {-0.75, 0.01}},
    };
    constexpr int kRowCount = static_cast<int>(std::size(kRows)), kSteps = 10500;
    fractal.palette = pictures::testPalette(3, 1);
    std::vector<Fate> expected;
    for (const auto& row : kRows) expected.push_back(plainFate(mandelbrotStep, row.c, Complex{}, kSteps));
    // the rows mean what they say
    EXPECT_EQ(expected[0], (Fate{Fate::Retired, 48}));
    EXPECT_EQ(expected[1], (Fate{Fate::Retired, 112}));
    EXPECT_GT(expected[3].count, 128);
    EXPECT_GT(expected[5].count, 2048);
    EXPECT_EQ(expected[5].kind, Fate::Retired);
    EXPECT_GT(expected[6].count, 4096);
    EXPECT_EQ(expected[7].kind, Fate::Painted);
    EXPECT_GT(expected[7].count, 9000);
    EXPECT_EQ(expected[8], (Fate{Fate::Active, kSteps}));

    auto run = [&](int width, int height, auto rowOf) {
        resetFractalState();
        fractal.palette = pictures::testPalette(3, 1);
        startRender(0.0, 0.0, width, height, 1, 1.0, true);  // each pixel given its row's c
        for (FractalPoint& p : fractal.activePoints) p.z = p.c = kRows[rowOf(p.x, p.y)].c;
        for (int step = 0; step < kSteps && !fractal.activePoints.empty(); ++step) stepRender(1);
        // (a view with nothing left stops early: the rest is as if it had run on)
        const std::vector<Fate> got = fatesOf(fractal, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int row = rowOf(x, y);
                Fate want = expected[static_cast<size_t>(row)];
                if (want.kind == Fate::Active) want.count = fractal.iterationCount;
                EXPECT_EQ(got[static_cast<size_t>(y) * width + x], want) << kRows[row].name << " at " << x << "," << y;
            }
    };
    for (int row = 0; row < kRowCount; ++row) {
        SCOPED_TRACE(kRows[row].name);
        run(1, 1, [row](int, int) { return row; });
    }
    // 20 pixels a row, 12 rows of the table: each pixel row holds them in another order of blocks
    run(20, 3, [](int x, int y) { return (y * 20 + x) % kRowCount; });
}

// The windowless render drops cycles too: the same bytes as with every point iterated to the end,
// and as the stepped program, for every formula.
TEST_F(CycleTest, TheWindowlessRenderIsTheSameWithAndWithoutRetiring) {
    for (const View& v : kViews) {
        SCOPED_TRACE(v.name);
        const ViewSettings view{v.formula, v.centre, static_cast<float>(v.scale), v.k, pictures::testPalette(11, 7)};
        BatchRender job;
        job.view = view;
        job.width = 160;
        job.height = 120;
        job.steps = 3000;
        const pictures::BatchPicture retiring = pictures::batchPicture(job);
        job.retireCycles = false;
        const pictures::BatchPicture iterating = pictures::batchPicture(job);
        ASSERT_EQ(retiring.status, BatchStatus::Done);
        ASSERT_EQ(iterating.status, BatchStatus::Done);
        EXPECT_EQ(pictures::difference(iterating.bytes, retiring.bytes), "");
        EXPECT_EQ(pictures::difference(iterating.counts, retiring.counts), "");
        EXPECT_EQ(pictures::difference(pictures::steppedPicture(view, 160, 120, 3000), retiring.bytes), "");
        EXPECT_EQ(pictures::difference(pictures::steppedCounts(), retiring.counts), "");
    }
}

// Deep inside the set every point settles on an exact cycle within a few dozen steps, and the
// windowless render drops it there: a million steps of 2000 x 2000 such points are then about
// 10^8 applications, a fraction of a second. Iterated to the end they would be 4 x 10^12, an hour
// and more on any machine: a render that ignored the cycle test could not end in time.
TEST_F(CycleTest, AWindowlessRenderOfTheInteriorEndsWhenItsPointsHaveCycled) {
    const harness::Deadline deadline(std::chrono::seconds(120), "the interior was not dropped: the render did not end");
    BatchRender job;
    job.view = ViewSettings{"mandelbrot", {-0.1, 0.0}, 0.05f, {}, pictures::testPalette(11, 7)};
    job.width = 2000;
    job.height = 2000;
    job.steps = kMaxIterations;
    const pictures::BatchPicture result = pictures::batchPicture(job);
    ASSERT_EQ(result.status, BatchStatus::Done);
    EXPECT_EQ(std::count(result.counts.at.begin(), result.counts.at.end(), 0), 2000 * 2000);  // nothing escaped
}

}  // namespace
