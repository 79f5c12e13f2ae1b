// The bilinear table against the perturbed step taken one by one in MPFR: a skip lands where the
// steps land, to within what its radius promises; every step a skip covers keeps its dropped terms
// below the tolerance and its point inside the escape circle; the table is the same whether built
// at once on every core or value by value; and at depth the runs are long.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <iterator>
#include <random>
#include <vector>

#include "fractal/bigreal.h"
#include "fractal/bilinear.h"

namespace {

constexpr long kBits = 320;

// A complex number in MPFR with the few operations the perturbed steps take.
struct Big {
    BigReal re{kBits}, im{kBits};
    Big() = default;
    Big(double mantissaRe, double mantissaIm, int64_t exponent) {
        mpfr_set_d(re.get(), mantissaRe, MPFR_RNDN);
        mpfr_set_d(im.get(), mantissaIm, MPFR_RNDN);
        mpfr_mul_2si(re.get(), re.get(), static_cast<long>(exponent), MPFR_RNDN);
        mpfr_mul_2si(im.get(), im.get(), static_cast<long>(exponent), MPFR_RNDN);
    }
};
Big mul(const Big& a, const Big& b) {
    Big out;
    BigReal t(kBits);
    mpfr_mul(out.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
    mpfr_mul(t.get(), a.im.get(), b.im.get(), MPFR_RNDN);
    mpfr_sub(out.re.get(), out.re.get(), t.get(), MPFR_RNDN);
    mpfr_mul(out.im.get(), a.re.get(), b.im.get(), MPFR_RNDN);
    mpfr_mul(t.get(), a.im.get(), b.re.get(), MPFR_RNDN);
    mpfr_add(out.im.get(), out.im.get(), t.get(), MPFR_RNDN);
    return out;
}
Big add(const Big& a, const Big& b) {
    Big out;
    mpfr_add(out.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
    mpfr_add(out.im.get(), a.im.get(), b.im.get(), MPFR_RNDN);
    return out;
}
Big sub(const Big& a, const Big& b) {
    Big out;
    mpfr_sub(out.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
    mpfr_sub(out.im.get(), a.im.get(), b.im.get(), MPFR_RNDN);
    return out;
}
Big timesI(const Big& a) {
    Big out;
    mpfr_neg(out.re.get(), a.im.get(), MPFR_RNDN);
    mpfr_set(out.im.get(), a.re.get(), MPFR_RNDN);
    return out;
}
// log2 |a|; -infinity for 0.
double log2Magnitude(const Big& a) {
    BigReal m(64);
    mpfr_hypot(m.get(), a.re.get(), a.im.get(), MPFR_RNDN);
    if (mpfr_zero_p(m.get())) return -HUGE_VAL;
    long e = 0;
    const double d = mpfr_get_d_2exp(&e, m.get(), MPFR_RNDN);
    return std::log2(d) + static_cast<double>(e);
}
Big fromDouble(const Complex& z) { return Big(z.re, z.im, 0); }
// log2 (2^a + 2^b)
double logSum(double a, double b) {
    const double hi = std::max(a, b), lo = std::min(a, b);
    return hi == -HUGE_VAL ? hi : hi + std::log2(1.0 + std::exp2(lo - hi));
}

// An orbit of the formula in double, the way the deep pass holds the reference's values.
std::vector<Complex> orbitOf(BilinearFormula formula, Complex c, Complex k, size_t length) {
    std::vector<Complex> z;
    Complex v = formula == BilinearFormula::Mandelbrot ? Complex{} : c;
    for (size_t n = 0; n < length; ++n) {
        z.push_back(v);
        const Complex sq{v.re * v.re - v.im * v.im, 2.0 * v.re * v.im};
        if (formula == BilinearFormula::Mandelbrot) v = Complex{sq.re + c.re, sq.im + c.im};
        else if (formula == BilinearFormula::Julia) v = Complex{sq.re + k.re, sq.im + k.im};
        else v = Complex{k.re - sq.im + (v.re * c.re - v.im * c.im), k.im + sq.re + (v.re * c.im + v.im * c.re)};
    }
    return z;
}

struct Orbit {
    const char* name;
    BilinearFormula formula;
    Complex c;   // mandelbrot's and polynom's c, julia's start
    Complex k;   // julia's and polynom's constant
    size_t length;
};

// c = i: preperiodic, |2Z| = 2 or 2 sqrt 2 for ever, so |A| grows without bound along a run; a
// point inside the main cardioid whose orbit settles (|A| shrinks); one near the boundary; a julia
// orbit drawn to its attracting 3-cycle; a bounded polynom orbit.
const Orbit kOrbits[] = {
    {"mandelbrot c = i", BilinearFormula::Mandelbrot, {0.0, 1.0}, {}, 4000},
    {"mandelbrot in the cardioid", BilinearFormula::Mandelbrot, {-0.5, 0.5}, {}, 4000},
    {"mandelbrot near the boundary", BilinearFormula::Mandelbrot, {-0.7436438870371587, 0.1318259042053119}, {}, 300},
    {"julia, the rabbit", BilinearFormula::Julia, {0.1, 0.1}, {-0.12, 0.75}, 2000},
    {"polynom", BilinearFormula::Polynom, {-0.6, 0.3}, {-0.76, -0.3375}, 2000},
};

struct Trial {
    size_t index;
    int64_t steps;
    ScaledDelta start;
    Complex dc;
    int32_t cExponent;
};

class BilinearTest : public ::testing::TestWithParam<Orbit> {};

// Random points at depths from 1e-5 to far below the double range; each one that finds a run is
// stepped one by one in MPFR through the same reference values and compared with the skip.
TEST_P(BilinearTest, SkipLandsWhereTheStepsLand) {
    const Orbit& o = GetParam();
    const std::vector<Complex> z = orbitOf(o.formula, o.c, o.k, o.length);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int found = 0, tried = 0;
    double worst = -HUGE_VAL;
    for (const int32_t cExponent : {-16, -60, -1000, -1100, -3300}) {
        BilinearSettings settings;
        settings.formula = o.formula;
        settings.cRadius = wideNormalised(1.5, cExponent);
        settings.c = o.c;
        BilinearTable table;
        table.reset(settings);
        table.extend(z.data(), z.size());
        for (int i = 0; i < 60; ++i, ++tried) {
            Trial t;
            t.cExponent = cExponent;
            t.dc = Complex{unit(random), unit(random)};  // |dc| <= sqrt 2 x 2^cExponent
            // delta between the size of dc and 2^40 times it, at aligned and unaligned indices
            t.start = ScaledDelta{Complex{unit(random), unit(random)}, cExponent + static_cast<int32_t>(random() % 40)};
            t.index = (random() % 2 ? 2 : 1) * (random() % (z.size() / 2));
            const BilinearRun* run = table.find(t.index, t.start, INT64_MAX, t.steps);
            if (!run) continue;
            ++found;
            SCOPED_TRACE(testing::Message() << "index " << t.index << " steps " << t.steps << " 2^" << cExponent);
            ASSERT_EQ(t.index % static_cast<size_t>(t.steps), 0u);
            ASSERT_LT(t.index + static_cast<size_t>(t.steps), z.size());
            ScaledDelta skipped = t.start;
            applyRun(*run, skipped, t.dc, t.cExponent);

            // The steps in MPFR: the whole perturbed step and its linear part. Their difference
            // e follows e' = A e + dropped exactly, so |e| <= b with b' = |A| b + |dropped|; and
            // the linear part's terms taken in magnitude bound what rounding can reach.
            Big delta(t.start.d.re, t.start.d.im, t.start.exponent), linear = delta;
            const Big dc(t.dc.re, t.dc.im, t.cExponent);
            const Big two(2.0, 0.0, 0);
            double lBound = -HUGE_VAL, lTerms = log2Magnitude(delta);
            for (int64_t s = 0; s < t.steps; ++s) {
                const size_t n = t.index + static_cast<size_t>(s);
                const Big Z = fromDouble(z[n]);
                Big a, b, dropped;
                if (o.formula == BilinearFormula::Polynom) {
                    a = add(timesI(mul(two, Z)), fromDouble(o.c));
                    b = Z;
                    dropped = add(timesI(mul(delta, delta)), mul(dc, delta));
                } else {
                    a = mul(two, Z);
                    b = o.formula == BilinearFormula::Mandelbrot ? Big(1.0, 0.0, 0) : Big();
                    dropped = mul(delta, delta);
                }
                const double lA = log2Magnitude(a), lDelta = log2Magnitude(delta), lDropped = log2Magnitude(dropped);
                // Every step inside the run: the dropped terms within the tolerance of the kept
                // difference term (a hair more for the drift of the whole difference from the
                // linear one the radius was judged on), and z inside the escape circle.
                if (lDelta > -HUGE_VAL) {
                    ASSERT_LE(lDropped, std::log2(settings.tolerance * 1.001) + lA + lDelta) << "step " << s;
                }
                if (s > 0) {
                    ASSERT_LE(2.0 * log2Magnitude(add(Z, delta)), std::log2(settings.escapeLimit)) << "step " << s;
                }
                lBound = logSum(lA + lBound, lDropped);
                lTerms = logSum(lA + lTerms, log2Magnitude(b) + log2Magnitude(dc));
                delta = add(add(mul(a, delta), mul(b, dc)), dropped);
                linear = add(mul(a, linear), mul(b, dc));
            }
            const Big got(skipped.d.re, skipped.d.im, skipped.exponent);
            // The skip is the linear steps up to rounding in double, and the whole steps to within
            // the bound; relative to the whole difference that is a few times the tolerance.
            EXPECT_LE(log2Magnitude(sub(got, linear)), lTerms - 44.0);
            const double lError = log2Magnitude(sub(got, delta));
            EXPECT_LE(lError, logSum(lBound, lTerms - 44.0) + 0.01);
            const double relative = lError - std::max(log2Magnitude(delta), lTerms - 20.0);
            EXPECT_LE(relative, std::log2(settings.tolerance) + 3.0);
            worst = std::max(worst, relative);
        }
    }
    RecordProperty("worst_log2_relative_error", std::to_string(worst));
    // Most random points find a run: the radius is not absurdly small.
    EXPECT_GT(found, tried / 4) << o.name;
}

INSTANTIATE_TEST_SUITE_P(Orbits, BilinearTest, ::testing::ValuesIn(kOrbits),
                         [](const testing::TestParamInfo<Orbit>& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

bool sameRun(const BilinearRun& a, const BilinearRun& b) {
    return a.a.re == b.a.re && a.a.im == b.a.im && a.b.re == b.b.re && a.b.im == b.b.im && a.r == b.r && a.ea == b.ea &&
           a.eb == b.eb && a.er == b.er;
}

// A table extended value by value as the orbit grows is the table built at once on every core,
// and its memory is linear in the orbit's length.
TEST(BilinearTableTest, ExtendingValueByValueIsBuildingAtOnce) {
    const std::vector<Complex> z = orbitOf(BilinearFormula::Mandelbrot, Complex{0.0, 1.0}, Complex{}, 70001);
    BilinearSettings settings;
    settings.cRadius = wideNormalised(1.0, -1000);
    BilinearTable whole, grown;
    whole.reset(settings);
    grown.reset(settings);
    whole.extend(z.data(), z.size());
    for (size_t n = 1; n <= z.size(); n += 1 + n / 7) grown.extend(z.data(), n);
    grown.extend(z.data(), z.size());
    ASSERT_EQ(whole.runCount(), grown.runCount());
    EXPECT_LE(whole.runCount(), z.size());
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
        const size_t index = 2 * (random() % (z.size() / 2));
        const ScaledDelta delta{Complex{unit(random), unit(random)}, -1000 - static_cast<int32_t>(random() % 200)};
        int64_t s1 = 0, s2 = 0;
        const BilinearRun* a = whole.find(index, delta, INT64_MAX, s1);
        const BilinearRun* b = grown.find(index, delta, INT64_MAX, s2);
        ASSERT_EQ(a == nullptr, b == nullptr) << index;
        if (!a) continue;
        ASSERT_EQ(s1, s2);
        ASSERT_TRUE(sameRun(*a, *b)) << index;
    }
    // Runs only where the end value is known.
    int64_t steps = 0;
    const ScaledDelta tiny{Complex{1.0, 0.0}, -3000};
    ASSERT_NE(whole.find(65536, tiny, INT64_MAX, steps), nullptr);
    EXPECT_LE(65536 + steps, static_cast<int64_t>(z.size()) - 1);
}

// At depth the runs are long, a limit on the steps is kept, and nothing passes the critical value
// Z = 0 or a value outside the escape circle.
TEST(BilinearTableTest, RunsAreLongAtDepthAndStopWhereTheyMust) {
    BilinearSettings settings;
    settings.cRadius = wideNormalised(1.0, -1000);
    // c = i from Z_1 = i: 0, i, -1 + i, -i, -1 + i, ...: |A| grows by 2 or 2 sqrt 2 a step.
    const std::vector<Complex> z = orbitOf(BilinearFormula::Mandelbrot, Complex{0.0, 1.0}, Complex{}, 5000);
    BilinearTable table;
    table.reset(settings);
    table.extend(z.data(), z.size());
    int64_t steps = 0;
    const ScaledDelta deep{Complex{0.7, -0.2}, -1000};
    ASSERT_NE(table.find(1024, deep, INT64_MAX, steps), nullptr);
    // |delta| grows by about 2^1.25 a step from 2^-1000 up to the radius near 2^-40
    EXPECT_GE(steps, 512);
    EXPECT_EQ(table.find(1024, deep, 100, steps) != nullptr ? steps : 0, 64);
    EXPECT_EQ(table.find(0, deep, INT64_MAX, steps), nullptr);  // Z_0 = 0
    EXPECT_EQ(table.find(1, deep, INT64_MAX, steps), nullptr);  // odd: a single step
    // A plain difference far below 1 (no square of it is a double) finds the same run as the
    // same difference with an exponent of its own.
    int64_t plainSteps = 0;
    const BilinearRun* plain = table.find(1024, ScaledDelta{Complex{0.7e-230, -0.2e-230}, 0}, INT64_MAX, plainSteps);
    const BilinearRun* scaled =
        table.find(1024, ScaledDelta{Complex{0.7e-230 * 0x1p760, -0.2e-230 * 0x1p760}, -760}, INT64_MAX, steps);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain, scaled);
    EXPECT_EQ(plainSteps, steps);
    EXPECT_LT(steps, 1024);
    // A difference beyond the radius of every run.
    EXPECT_EQ(table.find(1024, ScaledDelta{Complex{1.0, 0.0}, -10}, INT64_MAX, steps), nullptr);

    // An orbit that leaves the escape circle at 103: no run from below passes it.
    std::vector<Complex> out(200, Complex{0.0, 1.0});
    out[103] = Complex{3.0, 1.0};  // |Z|^2 = 10: the circle's edge
    out[150] = Complex{0.0, 0.0};
    BilinearTable edge;
    edge.reset(settings);
    edge.extend(out.data(), out.size());
    for (size_t index = 2; index < 190; index += 2) {
        if (!edge.find(index, deep, INT64_MAX, steps)) continue;
        const size_t end = index + static_cast<size_t>(steps);
        EXPECT_FALSE(index < 103 && end > 103) << index << " + " << steps;
        EXPECT_FALSE(index <= 150 && end > 150) << index << " + " << steps;
    }
}

// On a periodic orbit the runs go through the wrap from any index: c = i wraps at 4 back to 2
// (0, i, -1 + i, -i, -1 + i, ...). They agree with the runs of the same orbit written out long.
// From the anchor, the index after the smallest |Z| of the repeating part (-i at 3, so 2), a run
// of any length is taken, the longest valid one: as long as the runs of 2^k steps or longer, one
// step more is not valid, a limit on the steps is kept, and it lands where the steps land.
TEST(BilinearTableTest, RunsThroughTheWrapOfAPeriodicOrbit) {
    BilinearSettings settings;
    settings.cRadius = wideNormalised(1.0, -1000);
    const std::vector<Complex> longOrbit = orbitOf(BilinearFormula::Mandelbrot, Complex{0.0, 1.0}, Complex{}, 1 << 13);
    const std::vector<Complex> periodic(longOrbit.begin(), longOrbit.begin() + 5);
    BilinearTable wrapped, unrolled;
    wrapped.reset(settings);
    unrolled.reset(settings);
    wrapped.extend(periodic.data(), periodic.size());
    wrapped.wrap(OrbitValues{periodic.data(), sizeof(Complex), periodic.size()}, 2, 4);
    unrolled.extend(longOrbit.data(), longOrbit.size());
    ASSERT_TRUE(wrapped.wrapped());
    ASSERT_EQ(wrapped.anchor(), 2u);
    const Complex dc{0.3, -0.7};
    // The run against the same steps from an index of the long orbit with the same value, in
    // aligned runs and single steps.
    auto expectTheSteps = [&](const BilinearRun& run, size_t index, int64_t steps, const ScaledDelta& delta) {
        size_t at = 2048 + (index - 2);
        ScaledDelta expected = delta, got = delta;
        applyRun(run, got, dc, -1000);
        for (int64_t left = steps; left > 0;) {
            int64_t s = 0;
            const BilinearRun* r = unrolled.find(at, expected, left, s);
            if (r == nullptr) {  // a single step, as the long table starts runs at even indices only
                ScaledDelta one = expected;
                const Complex Z = longOrbit[at];
                const Complex t{2.0 * Z.re * one.d.re - 2.0 * Z.im * one.d.im, 2.0 * Z.re * one.d.im + 2.0 * Z.im * one.d.re};
                const WideComplex next = wideAdd(WideComplex{t, one.exponent}, wideNormalised(dc, -1000));
                expected = ScaledDelta{next.m, next.e};
                s = 1;
            } else {
                applyRun(*r, expected, dc, -1000);
            }
            at += static_cast<size_t>(s);
            left -= s;
        }
        const WideComplex difference = wideAdd(WideComplex{got.d, got.exponent},
                                               WideComplex{Complex{-expected.d.re, -expected.d.im}, expected.exponent});
        EXPECT_LT(wideValue(wideMagnitude(difference)) / wideValue(wideMagnitude(WideComplex{expected.d, expected.exponent})),
                  1e-12);
    };
    for (const size_t index : {size_t{2}, size_t{3}}) {
        const ScaledDelta delta{Complex{0.7, -0.2}, -1000};
        int64_t steps = 0;
        size_t to = 0;
        const BilinearRun* run = wrapped.findWrapped(index, delta, INT64_MAX, steps, to);
        ASSERT_NE(run, nullptr);
        EXPECT_GE(steps, 512);
        EXPECT_EQ(to, 2 + (index - 2 + static_cast<size_t>(steps)) % 2);
        expectTheSteps(*run, index, steps, delta);
    }
    struct Anchored {
        ScaledDelta delta;
        int64_t most;
    } const anchored[] = {
        {{{0.7, -0.2}, -1000}, INT64_MAX}, {{{-1.9, 0.4}, -700}, INT64_MAX}, {{{1.2, 1.3}, -200}, INT64_MAX},
        {{{0.7, -0.2}, -1000}, 301},       {{{0.7, -0.2}, -1000}, 2},        {{{1.0, 0.0}, -39}, INT64_MAX},
    };
    for (const Anchored& a : anchored) {
        SCOPED_TRACE(testing::Message() << "2^" << a.delta.exponent << " at most " << a.most);
        int64_t steps = 0, levelSteps = 0;
        size_t to = 0, levelTo = 0;
        const BilinearRun* run = wrapped.findAnchored(a.delta, a.most, steps, to);
        const BilinearRun* level = wrapped.findWrapped(2, a.delta, a.most, levelSteps, levelTo);
        if (level == nullptr) {
            EXPECT_EQ(run, nullptr);
            continue;
        }
        ASSERT_NE(run, nullptr);
        EXPECT_GE(steps, levelSteps);
        EXPECT_LE(steps, a.most);
        EXPECT_EQ(to, 2 + static_cast<size_t>(steps) % 2);
        if (steps < a.most) {  // one step more is not valid
            int64_t longer = 0;
            wrapped.findAnchored(a.delta, steps + 1, longer, to);
            EXPECT_EQ(longer, steps);
        }
        expectTheSteps(*run, 2, steps, a.delta);
    }
}

// The look-ups the kernel takes (a scan of the radii from the shortest run, those through the wrap
// side by side) choose what a bisection over the levels chooses, run for run, at every index, for
// differences from far inside every radius to beyond all of them, 0 and plain ones included, and
// under limits on the steps; from the anchor, the longest valid run is the one a scan of the runs
// from the shortest finds.
TEST(BilinearTableTest, LookupsChooseWhatBisectionChooses) {
    struct Case {
        const char* name;
        BilinearFormula formula;
        Complex c, k;
        size_t length, periodFrom, wrapAt;  // wrapAt 0: not wrapped
        int32_t cExponent;
    } const cases[] = {
        {"c = i, wrapped at 4", BilinearFormula::Mandelbrot, {0.0, 1.0}, {}, 3000, 2, 4, -1000},
        {"c = i at 1e-20", BilinearFormula::Mandelbrot, {0.0, 1.0}, {}, 3000, 0, 0, -66},
        {"cardioid, wrapped at 403", BilinearFormula::Mandelbrot, {-0.5, 0.5}, {}, 2000, 100, 403, -1000},
        {"near the boundary", BilinearFormula::Mandelbrot, {-0.7436438870371587, 0.1318259042053119}, {}, 300, 0, 0,
         -3300},
        {"rabbit, wrapped at 1000", BilinearFormula::Julia, {0.1, 0.1}, {-0.12, 0.75}, 2000, 0, 1000, -1000},
        {"polynom", BilinearFormula::Polynom, {-0.6, 0.3}, {-0.76, -0.3375}, 2000, 0, 0, -100},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const int64_t limits[] = {INT64_MAX, 2, 3, 17, 64, 1000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Complex> z = orbitOf(c.formula, c.c, c.k, c.length);
        BilinearSettings settings;
        settings.formula = c.formula;
        settings.c = c.c;
        settings.cRadius = wideNormalised(1.5, c.cExponent);
        BilinearTable table;
        table.reset(settings);
        table.extend(z.data(), z.size());
        if (c.wrapAt != 0) {
            table.wrap(OrbitValues{z.data(), sizeof(Complex), z.size()}, c.periodFrom, c.wrapAt);
            ASSERT_TRUE(table.wrapped());
        }
        int found = 0, anchored = 0;
        for (size_t index = 0; index < z.size(); ++index) {
            // from the anchor, more differences: many of them near the radii of its runs
            const int tries = c.wrapAt != 0 && index == table.anchor() ? 3000 : 6;
            for (int i = 0; i < tries; ++i) {
                ScaledDelta delta{Complex{unit(random), unit(random)}, c.cExponent + static_cast<int32_t>(random() % 1100)};
                if (i == 0) delta = ScaledDelta{};
                if (i == 1) delta.d.im = 0.0;
                if (delta.exponent >= -960) {  // plain, as the kernel holds it
                    delta.d = Complex{wideValue(WideReal{delta.d.re, delta.exponent}),
                                      wideValue(WideReal{delta.d.im, delta.exponent})};
                    delta.exponent = 0;
                }
                const int64_t most = limits[random() % std::size(limits)];
                int64_t s1 = -1, s2 = -1;
                const BilinearRun* a = table.find(index, delta, most, s1);
                const BilinearRun* b = table.findByBisection(index, delta, most, s2);
                ASSERT_EQ(a, b) << index;
                if (a) {
                    ASSERT_EQ(s1, s2);
                    ++found;
                }
                if (c.wrapAt == 0 || index >= c.wrapAt) continue;
                size_t to1 = 0, to2 = 0;
                if (index == table.anchor()) {
                    a = table.findAnchored(delta, most, s1, to1);
                    b = table.findAnchoredByScan(delta, most, s2, to2);
                    ASSERT_EQ(a, b) << "from the anchor";
                    if (a) {
                        ASSERT_EQ(s1, s2);
                        ASSERT_EQ(to1, to2);
                        ++anchored;
                    }
                }
                a = table.findWrapped(index, delta, most, s1, to1);
                b = table.findWrappedByBisection(index, delta, most, s2, to2);
                ASSERT_EQ(a, b) << index;
                if (a) {
                    ASSERT_EQ(s1, s2);
                    ASSERT_EQ(to1, to2) << index;
                    ++found;
                }
            }
        }
        EXPECT_GT(found, 100);
        if (c.wrapAt != 0) {
            EXPECT_GT(anchored, 10);
        }
    }
}

// Julia runs carry no c; the polynom's radius shrinks by the c radius and vanishes where it would
// be negative.
TEST(BilinearTableTest, RadiusFollowsTheFormulaAndTheCRadius) {
    const std::vector<Complex> z(64, Complex{0.5, 0.25});
    struct Case {
        BilinearFormula formula;
        int32_t cExponent;
        double expected;  // the single step's radius (times 2^cExponent for the polynom's)
    } const cases[] = {
        {BilinearFormula::Mandelbrot, -100, kBilinearTolerance * 2.0 * std::hypot(0.5, 0.25)},
        {BilinearFormula::Julia, -100, kBilinearTolerance * 2.0 * std::hypot(0.5, 0.25)},
        // (2iZ + C) with C = 1: 1 - 0.5 + 1i
        {BilinearFormula::Polynom, -100, kBilinearTolerance * std::hypot(0.5, 1.0) - 0x1p-100},
        {BilinearFormula::Polynom, -30, 0.0},
    };
    for (const Case& c : cases) {
        BilinearSettings settings;
        settings.formula = c.formula;
        settings.c = Complex{1.0, 0.0};
        settings.cRadius = wideNormalised(1.0, c.cExponent);
        BilinearTable table;
        table.reset(settings);
        WideComplex a, b;
        WideReal r;
        table.singleStep(OrbitValues{z.data(), sizeof(Complex), z.size()}, 3, a, b, r);
        EXPECT_DOUBLE_EQ(wideValue(r), c.expected);
        if (c.formula == BilinearFormula::Julia) {
            EXPECT_EQ(b.m.re, 0.0);
        }
    }
}

}  // namespace

// The size of a difference as the look-ups compare it: the same bits as normalising the square
// root of the normalised difference in full, over differences whose size needs no halving, one
// halving, a clamped exponent, or none of it (0, infinite, not a number, subnormal parts).
TEST(BilinearTableTest, SizeOfADifferenceIsItsFullNormalising) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double sub = std::numeric_limits<double>::denorm_min();
    const int32_t top = static_cast<int32_t>(bilinear_detail::kExponentBound);
    const ScaledDelta cases[] = {
        {{1.0, 0.0}, 0},          {{1.5, 1.0}, -3},        {{1.9, 1.9}, 7},      // halved: sqrt(2 x 1.9^2)
        {{-1.0, -1.0}, 100},      {{0.3, -0.4}, -1000},    {{3e-300, 4e-300}, 12},
        {{1.0, 1e-200}, 5},       {{sub, 0.0}, -20},       {{sub, sub}, 0},
        {{1.9, 1.9}, top},        {{1.0, 0.0}, top},       {{1.9, 1.9}, top - 1},  // clamped
        {{1.0, 1.0}, -top},       {{1.0, 0.0}, -top - 1},  {{0.0, 0.0}, 9},
        {{inf, 1.0}, 0},          {{nan, 0.0}, 0},         {{1.0, -inf}, 3},
        {{1.7976931348623157e308, 1.7976931348623157e308}, 0},
    };
    for (const ScaledDelta& d : cases) {
        const WideComplex w = wideNormalised(d.d, d.exponent);
        const WideReal want = wideNormalised(std::sqrt(w.m.re * w.m.re + w.m.im * w.m.im), w.e);
        const WideReal got = bilinear_detail::magnitudeOf(d);
        SCOPED_TRACE(testing::Message() << d.d.re << ", " << d.d.im << " x 2^" << d.exponent);
        EXPECT_EQ(std::bit_cast<uint64_t>(got.m), std::bit_cast<uint64_t>(want.m));
        EXPECT_EQ(got.e, want.e);
    }
}
