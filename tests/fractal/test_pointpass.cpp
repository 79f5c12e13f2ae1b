// The passes over the point list on every instruction set the processor offers: the vector blocks,
// the blocks that fall back point by point and the tail must give the bits, the order and the
// escape calls of a plain loop over the formula's own step, in every mode, the exact cycle test and
// the saved orbit values included.
#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fractal/formulas.h"
#include "fractal/render.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool samePoint(const FractalPoint& a, const FractalPoint& b) {
    return a.x == b.x && a.y == b.y && a.iterations == b.iterations && sameBits(a.c.re, b.c.re) &&
           sameBits(a.c.im, b.c.im) && sameBits(a.z.re, b.z.re) && sameBits(a.z.im, b.z.im) &&
           sameBits(a.squaredMagnitude, b.squaredMagnitude);
}

bool sameValue(const Complex& a, const Complex& b) { return sameBits(a.re, b.re) && sameBits(a.im, b.im); }

// The fixture's points sit at x = i % 17, y = i / 17: the saved values are one per point, by pixel.
constexpr int64_t kRow = 17;
using Saved = std::vector<Complex>;

struct Outcome {
    std::vector<FractalPoint> kept;
    std::vector<FractalPoint> escaped;
    std::vector<FractalPoint> retired;
    Saved saved;
};

void record(const FractalPoint& p, void* context) { static_cast<Outcome*>(context)->escaped.push_back(p); }
void recordRetired(const FractalPoint& p, void* context) { static_cast<Outcome*>(context)->retired.push_back(p); }

// The pass written as the plainest loop over the formula's step.
// With retire, the cycle test: saved after the 32nd, 64th ... application, compared after every
// 16th from the 32nd on.
Outcome referencePass(const Formula& formula, const std::vector<FractalPoint>& points, const Complex& k,
                      double limit, PassMode mode, const Saved& savedBefore, bool retire = true) {
    Outcome o;
    o.saved = savedBefore;
    for (FractalPoint p : points) {
        if (mode != PassMode::IterateOnly && !(p.squaredMagnitude <= limit)) {
            o.escaped.push_back(p);
            continue;
        }
        Complex& saved = o.saved[static_cast<size_t>(p.y * kRow + p.x)];
        const int n = p.iterations;
        if (retire && mode == PassMode::PaintAndIterate && n >= 32 && n % 16 == 0 && sameValue(p.z, saved)) {
            o.retired.push_back(p);
            continue;
        }
        if (mode != PassMode::PaintOnly) {
            if (retire && (n == 32 || n == 64 || n == 128)) saved = p.z;
            if (formula.step != nullptr) formula.step(p.z, p.c, k);
            p.iterations += 1;
            p.squaredMagnitude = p.z.re * p.z.re + p.z.im * p.z.im;
        }
        o.kept.push_back(p);
    }
    return o;
}

Outcome runPass(const Formula& formula, std::vector<FractalPoint> points, const Complex& k, double limit,
                PassMode mode, const Saved& savedBefore, bool retire = true) {
    Outcome o;
    o.saved = savedBefore;
    const CycleCheck cycles{o.saved.data(), kRow, 0, recordRetired};
    const size_t left =
        formula.pass(points.data(), points.size(), k, limit, mode, record, retire ? &cycles : nullptr, &o);
    points.resize(left);
    o.kept = points;
    return o;
}

// 203 points (no vector width divides it) with runs that exercise every block shape: long runs
// where nothing escapes, a lone escape at each position of a block, runs where everything escapes,
// NaN and infinite magnitudes, magnitudes exactly at the limit, the two divisors of zero of
// velorine (z = 0 and z = 2), points whose z equals their saved value (at every position of a block,
// escaped or not), one whose saved value differs from z only in the sign of a zero, and counts on
// both sides of powers of two and of the check interval. Over 40 steps orbits close cycles of their
// own (c = 0, -1, -2 ...). The saved values are NaN but where a cycle is planted.
std::vector<FractalPoint> fixture(double limit, Saved& saved) {
    saved.assign(203, Complex{kNoOrbitValue, kNoOrbitValue});
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    std::vector<FractalPoint> points(203);
    for (size_t i = 0; i < points.size(); ++i) {
        FractalPoint& p = points[i];
        p.x = static_cast<int16_t>(i % 17);
        p.y = static_cast<int16_t>(i / 17);
        p.iterations = static_cast<int32_t>(i % 9 == 0 ? 16 + i % 5 : 28 + i % 9);  // around 32
        p.c = {coordinate(random), coordinate(random)};
        p.z = i % 3 == 0 ? p.c : Complex{coordinate(random), coordinate(random)};
        if (i % 50 == 7) p.z = {0.0, 0.0};
        if (i % 50 == 8) p.z = {2.0, 0.0};
        p.squaredMagnitude = i % 4 == 0 ? 0.0 : p.z.re * p.z.re + p.z.im * p.z.im;
        if (p.squaredMagnitude > limit) p.squaredMagnitude = limit / 2;
        const bool escapes = (i >= 64 && i < 128 && i % 9 == 0) || (i >= 128 && i < 160) || (i >= 160 && i % 2 == 0);
        if (escapes) p.squaredMagnitude = i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                          : i % 3 == 1 ? std::numeric_limits<double>::infinity()
                                                       : limit * 1.5;
        if (i == 20 || i == 101) p.squaredMagnitude = limit;  // exactly at the limit has not escaped
        if (i % 11 == 5 || (i >= 40 && i < 48)) {  // a cycle found this pass where the count is checked
            saved[i] = p.z;
            p.iterations = 48;
        }
        if (i == 30) {
            p.z = {0.0, 0.5};
            p.iterations = 32;
            saved[i] = {-0.0, 0.5};  // equal as numbers, not the same bits: not a cycle
        }
        if (i == 33 || i == 34 || i == 35) {
            p.c = Complex{i == 33 ? 0.0 : i == 34 ? -1.0 : -2.0, 0.0};
            p.z = p.c;
            p.iterations = 20;
            p.squaredMagnitude = 0.0;
        }
    }
    return points;
}

void expectSame(const Outcome& got, const Outcome& want, const char* what) {
    for (size_t i = 0; i < want.saved.size(); ++i)
        if (!sameValue(got.saved[i], want.saved[i])) {
            ADD_FAILURE() << what << ": saved value " << i << " differs";
            break;
        }
    ASSERT_EQ(got.kept.size(), want.kept.size()) << what;
    ASSERT_EQ(got.escaped.size(), want.escaped.size()) << what;
    ASSERT_EQ(got.retired.size(), want.retired.size()) << what;
    int differingRetired = 0;
    for (size_t i = 0; i < want.retired.size(); ++i)
        if (!samePoint(got.retired[i], want.retired[i]) && ++differingRetired <= 3)
            ADD_FAILURE() << what << ": retired point " << i << " differs";
    int differing = 0;
    for (size_t i = 0; i < want.kept.size(); ++i)
        if (!samePoint(got.kept[i], want.kept[i]) && ++differing <= 3)
            ADD_FAILURE() << what << ": kept point " << i << " differs";
    for (size_t i = 0; i < want.escaped.size(); ++i)
        if (!samePoint(got.escaped[i], want.escaped[i]) && ++differing <= 3)
            ADD_FAILURE() << what << ": escaped point " << i << " differs";
}

class PointPassTest : public ::testing::Test {
protected:
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

TEST_F(PointPassTest, EveryInstructionSetGivesThePlainLoopsBitsOrderAndEscapes) {
    const double limit = 10.0;
    const Complex k{-0.76, -0.3375};
    Saved savedAtStart;
    const std::vector<FractalPoint> start = fixture(limit, savedAtStart);
    std::vector<const Formula*> formulas;
    for (int f = 0; f < kFormulaCount; ++f) formulas.push_back(&formulaTable()[f]);
    formulas.push_back(findFormula("none"));
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        for (const Formula* formula : formulas) {
            SCOPED_TRACE(*formula->name != '\0' ? formula->name : "unknown name");
            for (PassMode mode : {PassMode::PaintAndIterate, PassMode::PaintOnly, PassMode::IterateOnly})
                for (bool retire : {true, false})
                    expectSame(runPass(*formula, start, k, limit, mode, savedAtStart, retire),
                               referencePass(*formula, start, k, limit, mode, savedAtStart, retire),
                               retire ? "one pass" : "one pass without retiring");
            // 40 steps: escapes appear wherever the orbits take them, blocks compact into gaps
            std::vector<FractalPoint> viaPass = start, viaLoop = start;
            Saved savedViaPass = savedAtStart, savedViaLoop = savedAtStart;
            size_t retired = 0;
            for (int step = 0; step < 40; ++step) {
                const Outcome got = runPass(*formula, viaPass, k, limit, PassMode::PaintAndIterate, savedViaPass);
                const Outcome want =
                    referencePass(*formula, viaLoop, k, limit, PassMode::PaintAndIterate, savedViaLoop);
                expectSame(got, want, ("step " + std::to_string(step)).c_str());
                if (HasFailure()) return;
                if (step > 0) retired += want.retired.size();  // after the planted ones
                viaPass = got.kept;
                viaLoop = want.kept;
                savedViaPass = got.saved;
                savedViaLoop = want.saved;
            }
            // under z^2 + c, c = 0, -1 and -2 close cycles of period 1, 2 and 1 within a few steps
            if (formula == findFormula("mandelbrot")) {
                EXPECT_GT(retired, 0u) << "no orbit closed a cycle of its own";
            }
        }
    }
}

}  // namespace
