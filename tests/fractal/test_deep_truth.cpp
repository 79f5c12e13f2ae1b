// Deep views against the truth: escape counts of every pixel computed in MPFR one by one, at each
// depth and for each formula, in views around points whose neighbourhoods have structure at every
// depth (Misiurewicz points, repelling fixed points) and in views where the centre's own orbit
// escapes long before many pixels' (which only rebasing gets right). Orbits that long are chaotic:
// a few pixels may differ however they are computed in double, so 99.5 % must agree.
#include <gtest/gtest.h>

#include <set>

#include "fractal/deep_truth.h"

namespace {

using namespace deeptruth;

struct Case {
    std::string name;
    ViewSettings view;
    int width, height, steps;
};

// The pixel sizes shrink with depth so that the truth, one MPFR orbit a pixel, stays in seconds.
struct Depth {
    const char* scale;
    int width, height, steps;
    long bits;
};
constexpr Depth kDepths[] = {
    {"1e-20", 64, 48, 400, 200},
    {"1e-100", 64, 48, 1000, 480},
    {"1e-300", 32, 24, 2400, 1150},
    {"1e-1000", 16, 12, 6000, 3480},
};

std::vector<Case> cases() {
    const Complex k{-0.76, -0.3375};
    std::vector<Case> out;
    for (const Depth& d : kDepths) {
        const std::string at = std::string(" at ") + d.scale;
        // The costlier formulas' truth on a quarter of the pixels.
        auto add = [&](const std::string& name, ViewSettings v) {
            const bool costly = v.formula == "velorine" || v.formula == "polynom";
            out.push_back(Case{name + at, std::move(v), costly ? d.width / 2 : d.width, costly ? d.height / 2 : d.height,
                               d.steps});
        };
        // A fixed point's own pixel would stay on it in one precision and leave it in another:
        // the view is moved off it by a fraction of a pixel.
        auto offCentre = [&](BigComplex c) {
            BigReal nudge(d.bits);
            readDecimal(std::string("0.0137") + (d.scale + 1), d.bits, nudge);
            mpfr_add(c.re.get(), c.re.get(), nudge.get(), MPFR_RNDN);
            mpfr_sub(c.im.get(), c.im.get(), nudge.get(), MPFR_RNDN);
            return c;
        };
        add("mandelbrot around c = i", deepView("mandelbrot", centreOf("0", "1", d.bits), d.scale));
        // The centre, left of -2 on the real axis, escapes; the pixels of the middle row right of
        // -2 never do.
        BigComplex left = centreOf("-2", "0", d.bits);
        BigReal offset(d.bits);
        readDecimal(std::string("0.3") + (d.scale + 1), d.bits, offset);
        mpfr_sub(left.re.get(), left.re.get(), offset.get(), MPFR_RNDN);
        add("mandelbrot, centre escaping left of -2", deepView("mandelbrot", left, d.scale));
        add("julia around its repelling fixed point", deepView("julia", offCentre(juliaFixedPoint(k, d.bits)), d.scale, k));
        // z -> z^2: the unit circle; the centre just outside escapes, the pixels inside never do.
        BigComplex outside = centreOf("1", "0", d.bits);
        mpfr_add(outside.re.get(), outside.re.get(), offset.get(), MPFR_RNDN);
        add("julia k = 0, centre escaping beside the disc", deepView("julia", outside, d.scale, Complex{0.0, 0.0}));
        add("polynom around its repelling fixed c", deepView("polynom", offCentre(polynomFixedC(k, d.bits)), d.scale, k));
        add("velorine around a repelling fixed point",
            deepView("velorine", offCentre(velorineFixedPoint(Complex{-0.671184539, 0.46249463}, k, d.bits)),
                     d.scale, k));
    }
    return out;
}

class DeepTruthTest : public ::testing::TestWithParam<Case> {};

TEST_P(DeepTruthTest, EscapeCountsAgreeWithMpfrPixelByPixel) {
    const Case& c = GetParam();
    const std::vector<int32_t> truth = truthCounts(c.view, c.width, c.height, c.steps);
    const std::vector<int32_t> deep = deepCounts(c.view, c.width, c.height, c.steps);
    ASSERT_EQ(truth.size(), deep.size());
    size_t same = 0;
    std::set<int32_t> distinct;
    for (size_t i = 0; i < truth.size(); ++i) {
        same += truth[i] == deep[i];
        distinct.insert(truth[i]);
        if (truth[i] != deep[i] && same + 5 > i)
            ADD_FAILURE() << "pixel " << i % c.width << "," << i / c.width << ": " << deep[i] << " against " << truth[i];
    }
    // A view where every pixel has the same count would show nothing.
    EXPECT_GE(distinct.size(), 3u);
    EXPECT_GE(static_cast<double>(same), 0.995 * static_cast<double>(truth.size()))
        << same << " of " << truth.size() << " agree";
    // The same pixels run ahead with the bilinear tables: the counts of the steps one by one.
    const std::vector<int32_t> ahead = aheadCounts(c.view, c.width, c.height, c.steps);
    size_t aheadSame = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        aheadSame += truth[i] == ahead[i];
        if (truth[i] == deep[i] && ahead[i] != truth[i])
            ADD_FAILURE() << "ahead, pixel " << i % c.width << "," << i / c.width << ": " << ahead[i] << " against " << truth[i];
    }
    EXPECT_GE(static_cast<double>(aheadSame), 0.995 * static_cast<double>(truth.size()))
        << aheadSame << " of " << truth.size() << " agree ahead";
}

INSTANTIATE_TEST_SUITE_P(Views, DeepTruthTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
