// Deep views against the truth: escape counts of every pixel computed in MPFR one by one, in views
// where deep zoomers go: around Misiurewicz points and repelling fixed points at four depths, where
// the centre's own orbit escapes long before the pixels' (which only rebasing gets right), whole
// minibrots at about 1e-600 and 1e-1000 and beside their nuclei, and at preimages of the formulas'
// critical points. The truth is committed (deep_truth_views.txt, scripts/deep-truth-fixture.sh);
// the program reads each view from its decimal texts as the place options do, and paints it.
//
// A pixel is stable when its MPFR count is the same at two precisions 64 bits apart and |z|^2
// never came within 2^-30 of the escape limit: every stable pixel must agree exactly. Orbits that
// long are chaotic, so an unstable pixel may differ however it is computed in double; 99.5 % of
// all must agree.
#include <gtest/gtest.h>

#include <set>

#include "fractal/deep_truth.h"
#include "fractal/deeprebase.h"
#include "fractal/render.h"

namespace {

using namespace deeptruth;

const std::string kFixture = std::string(FRAKTAL_SOURCE_DIR) + "/tests/fractal/deep_truth_views.txt";

const std::vector<FixtureView> kViews = readFixture(kFixture);

const std::vector<FixtureView>& fixture() { return kViews; }

std::vector<size_t> viewIndices() {
    std::vector<size_t> out;
    for (size_t i = 0; i < fixture().size(); ++i) out.push_back(i);
    return out;
}

TEST(DeepTruthFixture, HoldsTheViews) {
    ASSERT_GE(fixture().size(), 30u) << kFixture << " is missing or malformed";
    for (const FixtureView& f : fixture())
        EXPECT_EQ(f.pixels.size(), static_cast<size_t>(f.view.width) * f.view.height) << f.view.name;
}

// The committed truth is this file's truth: a few pixels of each view that takes less than a
// second computed again (every fifth of the first 30 pixels; the deeper views are too slow here).
TEST(DeepTruthFixture, IsWhatTheTruthComputesNow) {
    for (const FixtureView& f : fixture()) {
        if (f.view.steps > 2400 || f.view.width * f.view.height < 30) continue;
        const std::vector<int> sample{0, 5, 10, 15, 20, 25};
        const std::vector<TruthPixel> now = truthPixels(f.view, sample);
        for (size_t i = 0; i < sample.size(); ++i) {
            const TruthPixel& was = f.pixels[static_cast<size_t>(sample[i])];
            EXPECT_EQ(now[i].count, was.count) << f.view.name << ", pixel " << sample[i];
            EXPECT_EQ(now[i].stable, was.stable) << f.view.name << ", pixel " << sample[i];
        }
        if (f.view.steps > 1000) break;  // one of the 1e-300 views is enough
    }
}

class DeepTruthTest : public ::testing::TestWithParam<size_t> {};

TEST_P(DeepTruthTest, EveryStablePixelAgreesWithMpfr) {
    const FixtureView& f = fixture()[GetParam()];
    const TruthView& v = f.view;
    SCOPED_TRACE(v.name);
    const std::vector<int32_t> counts = programCounts(settingsOf(v), v.width, v.height, v.steps);
    const Agreement a = compare(f.pixels, counts, v.width);
    std::set<int32_t> distinct;
    for (const TruthPixel& p : f.pixels) distinct.insert(p.count);
    // A view where every pixel has the same count would show nothing.
    EXPECT_GE(distinct.size(), 3u);
    EXPECT_EQ(a.stableMismatches, 0u) << a.stableMismatches << " of " << a.stable << " stable pixels differ, "
                                      << a.pixels - a.same << " of " << a.pixels << " in all:\n"
                                      << a.firstMismatches;
    EXPECT_GE(static_cast<double>(a.same), 0.995 * static_cast<double>(a.pixels))
        << a.same << " of " << a.pixels << " agree:\n"
        << a.firstMismatches;
    // Most of a view must be stable, or the truth says little.
    EXPECT_GE(static_cast<double>(a.stable), 0.9 * static_cast<double>(a.pixels)) << a.stable << " stable";
    // Each point run on its own with the bilinear tables, as --render runs it: the program's counts.
    EXPECT_EQ(aheadCounts(settingsOf(v), v.width, v.height, v.steps), counts);
}

// The velorine and the polynom rebase onto the orbits of their critical points: the views of the
// truth where their centres escape first and those near preimages of their critical points are
// drawn without a single orbit of a tile or a pixel (each cost up to the whole count in MPFR).
TEST(DeepTruthRebasing, VelorineAndPolynomViewsBuildNoTileOrbits) {
    size_t views = 0;
    for (const FixtureView& f : fixture()) {
        const TruthView& v = f.view;
        if (v.formula != "velorine" && v.formula != "polynom") continue;
        SCOPED_TRACE(v.name);
        ++views;
        const std::vector<int32_t> counts = programCounts(settingsOf(v), v.width, v.height, v.steps);
        EXPECT_EQ(compare(f.pixels, counts, v.width).stableMismatches, 0u);
        EXPECT_TRUE(fractal.deep.active);
        EXPECT_EQ(fractal.deep.references.extraOrbitsBuilt, 0);
    }
    EXPECT_GE(views, 10u);
}

INSTANTIATE_TEST_SUITE_P(Views, DeepTruthTest, ::testing::ValuesIn(viewIndices()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = fixture()[info.param].view.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace

namespace {

// One application of the formula to z in MPFR (the truth's arithmetic, written out here).
void formulaInMpfr(const std::string& formula, BigComplex& z, const BigComplex& c, const Complex& k, long bits) {
    BigReal a(bits), b(bits), r(bits), i(bits);
    auto mul = [&](BigReal& outRe, BigReal& outIm, const BigComplex& p, const BigComplex& q) {
        BigReal t(bits), u(bits);
        mpfr_mul(t.get(), p.re.get(), q.re.get(), MPFR_RNDN);
        mpfr_mul(u.get(), p.im.get(), q.im.get(), MPFR_RNDN);
        mpfr_sub(a.get(), t.get(), u.get(), MPFR_RNDN);
        mpfr_mul(t.get(), p.re.get(), q.im.get(), MPFR_RNDN);
        mpfr_mul(u.get(), p.im.get(), q.re.get(), MPFR_RNDN);
        mpfr_add(outIm.get(), t.get(), u.get(), MPFR_RNDN);
        mpfr_set(outRe.get(), a.get(), MPFR_RNDN);
    };
    BigComplex sq{BigReal(bits), BigReal(bits)};
    mul(sq.re, sq.im, z, z);
    if (formula == "polynom") {
        // k + i z^2 + c z
        BigComplex cz{BigReal(bits), BigReal(bits)};
        mul(cz.re, cz.im, c, z);
        mpfr_sub(z.re.get(), cz.re.get(), sq.im.get(), MPFR_RNDN);
        mpfr_add(z.im.get(), cz.im.get(), sq.re.get(), MPFR_RNDN);
    } else {
        // (1 - z^3/6) / (z - z^2/2)^2
        BigComplex n{BigReal(bits), BigReal(bits)}, g{BigReal(bits), BigReal(bits)}, dd{BigReal(bits), BigReal(bits)};
        mul(n.re, n.im, z, sq);
        mpfr_div_ui(n.re.get(), n.re.get(), 6, MPFR_RNDN);
        mpfr_div_ui(n.im.get(), n.im.get(), 6, MPFR_RNDN);
        mpfr_ui_sub(n.re.get(), 1, n.re.get(), MPFR_RNDN);
        mpfr_neg(n.im.get(), n.im.get(), MPFR_RNDN);
        mpfr_div_2ui(g.re.get(), sq.re.get(), 1, MPFR_RNDN);
        mpfr_div_2ui(g.im.get(), sq.im.get(), 1, MPFR_RNDN);
        mpfr_sub(g.re.get(), z.re.get(), g.re.get(), MPFR_RNDN);
        mpfr_sub(g.im.get(), z.im.get(), g.im.get(), MPFR_RNDN);
        mul(dd.re, dd.im, g, g);
        // n / dd = n conj(dd) / |dd|^2
        BigReal m(bits), t(bits);
        mpfr_sqr(m.get(), dd.re.get(), MPFR_RNDN);
        mpfr_sqr(t.get(), dd.im.get(), MPFR_RNDN);
        mpfr_add(m.get(), m.get(), t.get(), MPFR_RNDN);
        mpfr_neg(dd.im.get(), dd.im.get(), MPFR_RNDN);
        mul(r, i, n, dd);
        mpfr_div(z.re.get(), r.get(), m.get(), MPFR_RNDN);
        mpfr_div(z.im.get(), i.get(), m.get(), MPFR_RNDN);
    }
    mpfr_add_d(z.re.get(), z.re.get(), k.re, MPFR_RNDN);
    mpfr_add_d(z.im.get(), z.im.get(), k.im, MPFR_RNDN);
}

void noEscape(const DeepPoint&, void*) {}

}  // namespace

// Where the reference and the point lie near a critical point together (z - w and Z - w of about
// the same size, or z + Z - ic far below either), the step's difference carries the digits that
// matter: the velorine's f'(Z) is about 0 there and its difference in double cancels to noise;
// the polynom's i(2Z + delta) + c cancels likewise. Each row: the view's centre (near a critical
// point, at a depth), a pixel, and one step against the same step in MPFR.
TEST(DeepTruthRebasing, AStepNearACriticalPointKeepsItsDigits) {
    const auto critical = velorineCriticalPoints(4000);
    struct Case {
        const char* name;
        const char* formula;
        int critical;             // velorine: the critical point the centre lies beside; -1: none
        const char* offsetRe;     // the centre's offset from it (polynom: the centre itself)
        const char* offsetIm;
        const char* scale;
        int x, y;                 // the pixel, of 800 x 600
    };
    const Case cases[] = {
        {"velorine, Z - w of 1e-250, pixels at 1e-300", "velorine", 0, "1e-250", "2e-250", "1e-297", 300, 200},
        {"velorine, the centre on w2 to 1e-290", "velorine", 1, "3e-290", "-1e-290", "1e-290", 500, 100},
        {"velorine, the centre on w1 itself", "velorine", 0, "0", "0", "1e-200", 700, 450},
        {"polynom, c near 0 (z0 = c beside ic/2) at 1e-300", "polynom", -1, "3e-300", "2e-300", "1e-299", 200, 400},
        {"polynom, c near 0 at 1e-1000", "polynom", -1, "-1e-1000", "4e-1000", "1e-999", 650, 120},
    };
    const Complex k{-0.76, -0.3375};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideScale scale;
        ASSERT_TRUE(readScale(c.scale, scale));
        const long bits = precisionFor(scale);
        BigComplex centre{BigReal(bits), BigReal(bits)};
        ASSERT_TRUE(readDecimal(c.offsetRe, bits, centre.re));
        ASSERT_TRUE(readDecimal(c.offsetIm, bits, centre.im));
        if (c.critical >= 0) mpfr_add(centre.re.get(), centre.re.get(), critical->w[c.critical].get(), MPFR_RNDN);
        DeepView view;
        ASSERT_TRUE(deepFormulaOf(c.formula, view.formula));
        view.centre = centre;
        view.precision = bits;
        view.scale = scale;
        view.k = k;
        view.width = 800;
        view.height = 600;
        DeepReferences refs;
        startReferences(refs, view);
        DeepPoint p = deepPointAt(refs.view, c.x, c.y);
        // The truth: the point's z and the reference's, one step on, in MPFR at twice the bits.
        const long wide = 2 * bits;
        auto inWide = [&](const BigComplex& v) {
            BigComplex out{BigReal(wide), BigReal(wide)};
            mpfr_set(out.re.get(), v.re.get(), MPFR_RNDN);
            mpfr_set(out.im.get(), v.im.get(), MPFR_RNDN);
            return out;
        };
        BigComplex pc = inWide(centre), z = inWide(centre), zRef = inWide(centre);
        BigReal t(64);
        for (int axis = 0; axis < 2; ++axis) {
            mpfr_set_d(t.get(), axis == 0 ? p.dc.re : p.dc.im, MPFR_RNDN);
            mpfr_mul_2si(t.get(), t.get(), scale.exponent, MPFR_RNDN);
            BigReal& target = axis == 0 ? pc.re : pc.im;
            mpfr_add(target.get(), target.get(), t.get(), MPFR_RNDN);
        }
        z = pc;
        formulaInMpfr(c.formula, z, pc, k, wide);
        formulaInMpfr(c.formula, zRef, centre, k, wide);
        ASSERT_EQ(deepPass(&p, 1, refs, 1e300, noEscape, nullptr), 1u);
        ASSERT_EQ(p.iterations, 1);
        // The program's z - Z_1 of its orbit (the view's, or a critical one it moved to), in MPFR.
        const ReferenceOrbit& orbit = *refs.orbits[static_cast<size_t>(p.orbit)];
        ASSERT_EQ(p.orbit, 0) << "the point moved to orbit " << p.orbit;
        ASSERT_EQ(orbit.values.size() >= 2, true);
        BigComplex delta{BigReal(wide), BigReal(wide)}, truth{BigReal(wide), BigReal(wide)};
        mpfr_set_d(delta.re.get(), p.d.re, MPFR_RNDN);
        mpfr_set_d(delta.im.get(), p.d.im, MPFR_RNDN);
        mpfr_mul_2si(delta.re.get(), delta.re.get(), p.exponent, MPFR_RNDN);
        mpfr_mul_2si(delta.im.get(), delta.im.get(), p.exponent, MPFR_RNDN);
        mpfr_sub(truth.re.get(), z.re.get(), zRef.re.get(), MPFR_RNDN);
        mpfr_sub(truth.im.get(), z.im.get(), zRef.im.get(), MPFR_RNDN);
        // |program - truth| / |truth| below 2^-40
        BigReal er(wide), ei(wide), n(wide), m(wide);
        mpfr_sub(er.get(), delta.re.get(), truth.re.get(), MPFR_RNDN);
        mpfr_sub(ei.get(), delta.im.get(), truth.im.get(), MPFR_RNDN);
        mpfr_hypot(n.get(), er.get(), ei.get(), MPFR_RNDN);
        mpfr_hypot(m.get(), truth.re.get(), truth.im.get(), MPFR_RNDN);
        ASSERT_FALSE(mpfr_zero_p(m.get()));
        mpfr_div(n.get(), n.get(), m.get(), MPFR_RNDN);
        EXPECT_LT(mpfr_get_d(n.get(), MPFR_RNDN), 0x1p-40) << "relative error " << mpfr_get_d(n.get(), MPFR_RNDN)
                                                          << ", truth of size 2^" << mpfr_get_exp(m.get());
    }
}
