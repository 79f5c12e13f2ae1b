// Tests of the formula family (the fixed points of each formula, the table and its compiled
// passes), complex division, and picking the Julia constant with the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fractal/formulas.h"
#include "fractal/render.h"
#include "platform/platform.h"

namespace {

class FormulaTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetFractalState();
    }
    void TearDown() override { resetFractalState(); }

    static Complex applyAt(const std::string& formula, Complex z, Complex c) {
        FractalPoint p;
        p.c = c;
        p.z = z;
        applyFormula(p, formula);
        return p.z;
    }
};

TEST_F(FormulaTest, OneApplicationOfEachFormula) {
    fractal.juliaConstant = {-0.76, -0.3375};
    const Complex k = fractal.juliaConstant;
    struct Case { const char* formula; Complex z, c; double re, im; };
    const Case cases[] = {
        // mandelbrot: z^2 + c, k plays no part
        {"mandelbrot", {1, 2}, {0.5, -0.25}, 1 - 4 + 0.5, 4 - 0.25},
        {"mandelbrot", {0, 0}, {0.5, -0.25}, 0.5, -0.25},
        // julia: z^2 + k, c plays no part
        {"julia", {1, 2}, {0.5, -0.25}, -3 + k.re, 4 + k.im},
        {"julia", {1, 2}, {99, 99}, -3 + k.re, 4 + k.im},
        // velorine: where z - z^2/2 is 0 the quotient stays 1 - z^3/6
        {"velorine", {0, 0}, {5, 5}, 1 + k.re, k.im},
        {"velorine", {2, 0}, {5, 5}, (1.0 - 8.0 / 6.0) + k.re, k.im},
        // z = 1: (1 - 1/6) / (1/2)^2 = 10/3
        {"velorine", {1, 0}, {0, 0}, (1.0 - 1.0 / 6.0) / 0.25 + k.re, k.im},
        // polynom: k + (i z^2 + c z); with c = 0 and z = 0 it is k
        {"polynom", {0, 0}, {0, 0}, k.re, k.im},
        {"polynom", {1, 1}, {2, 0}, k.re + (-2 + 2), k.im + (0 + 2)},
    };
    for (const Case& c : cases) {
        const Complex z = applyAt(c.formula, c.z, c.c);
        EXPECT_DOUBLE_EQ(z.re, c.re) << c.formula << " at " << c.z.re << "," << c.z.im;
        EXPECT_DOUBLE_EQ(z.im, c.im) << c.formula << " at " << c.z.re << "," << c.z.im;
    }
}

TEST_F(FormulaTest, MandelbrotIgnoresTheConstantAndJuliaTheCoordinate) {
    const Complex z{0.3, -0.7}, c{-0.2, 0.45};
    fractal.juliaConstant = {0.1, 0.2};
    const Complex m1 = applyAt("mandelbrot", z, c), j1 = applyAt("julia", z, c);
    fractal.juliaConstant = {-1.3, 0.9};
    const Complex m2 = applyAt("mandelbrot", z, c), j2 = applyAt("julia", z, {7, -7});
    EXPECT_EQ(m1.re, m2.re);
    EXPECT_EQ(m1.im, m2.im);
    EXPECT_DOUBLE_EQ(j2.re - j1.re, -1.3 - 0.1);
    EXPECT_EQ(j1.re, z.re * z.re - z.im * z.im + 0.1);
}

TEST_F(FormulaTest, PolynomAtTheCentreOfAViewAroundZeroGivesTheConstant) {
    fractal.formulaName = "polynom";
    fractal.juliaConstant = {0.25, -0.6};
    startRender(0, 0, 8, 6, 1, 3.0, true);
    iteratePoints(fractal.formulaName);
    const FractalPoint& centre = fractal.activePoints[3 * 8 + 4];
    ASSERT_EQ(centre.c.re, 0.0);
    ASSERT_EQ(centre.c.im, 0.0);
    EXPECT_EQ(centre.z.re, 0.25);
    EXPECT_EQ(centre.z.im, -0.6);
    EXPECT_EQ(centre.iterations, 1);
    EXPECT_EQ(centre.squaredMagnitude, 0.25 * 0.25 + 0.6 * 0.6);
}

TEST_F(FormulaTest, TableListsTheFourFormulasAndPassesMatchTheSteps) {
    const char* names[kFormulaCount] = {"mandelbrot", "julia", "velorine", "polynom"};
    fractal.juliaConstant = {-0.76, -0.3375};
    std::vector<FractalPoint> grid;
    for (int y = -4; y <= 4; ++y)
        for (int x = -4; x <= 4; ++x) {
            FractalPoint p;
            p.c = {x * 0.37, y * 0.29};
            p.z = {x * 0.5, y * 0.5};  // includes 0 and 2, where velorine divides by zero
            grid.push_back(p);
        }
    for (int f = 0; f < kFormulaCount; ++f) {
        const Formula& formula = formulaTable()[f];
        ASSERT_STREQ(formula.name, names[f]);
        EXPECT_EQ(findFormula(names[f]), &formula);
        std::vector<FractalPoint> viaPass = grid;
        formula.pass(viaPass.data(), viaPass.size(), fractal.juliaConstant, fractal.escapeLimit, PassMode::IterateOnly,
                     nullptr, nullptr, nullptr);
        for (size_t i = 0; i < grid.size(); ++i) {
            FractalPoint one = grid[i];
            applyFormula(one, names[f]);
            EXPECT_EQ(viaPass[i].z.re, one.z.re) << names[f] << " " << i;
            EXPECT_EQ(viaPass[i].z.im, one.z.im) << names[f] << " " << i;
            EXPECT_EQ(viaPass[i].iterations, 1);
            EXPECT_EQ(viaPass[i].squaredMagnitude, one.z.re * one.z.re + one.z.im * one.z.im);
        }
    }
}

// Each formula's own sequence of double operations, written out one by one. A formula computed in
// another order (textbook complex arithmetic, say) gives other bits in a good share of steps.
struct Reference {
    const char* name;
    void (*step)(double& zr, double& zi, double cr, double ci, double kr, double ki);
};

const Reference kReferences[] = {
    {"mandelbrot",
     [](double& zr, double& zi, double cr, double ci, double, double) {
         const double sr = zr * zr - zi * zi;
         const double si = zr * zi + zi * zr;
         zr = sr + cr;
         zi = si + ci;
     }},
    {"julia",
     [](double& zr, double& zi, double, double, double kr, double ki) {
         const double sr = zr * zr - zi * zi;
         const double si = zr * zi + zi * zr;
         zr = sr + kr;
         zi = si + ki;
     }},
    {"velorine",
     [](double& zr, double& zi, double, double, double kr, double ki) {
         double sr = zr * zr - zi * zi;             // s = z^2
         double si = zr * zi + zi * zr;
         double qr = zr * sr - zi * si;             // q = z^3
         double qi = zr * si + zi * sr;
         qr = qr / 6.0;
         qi = qi / 6.0;
         sr = sr / 2.0;
         si = si / 2.0;
         double nr = 1.0 - qr;                      // n = 1 - z^3/6
         double ni = 0.0 - qi;
         const double dr = zr - sr;                 // d = z - z^2/2
         const double di = zi - si;
         const double d2r = dr * dr - di * di;      // d^2
         const double d2i = dr * di + di * dr;
         if (!(d2r == 0.0 && d2i == 0.0)) {         // n / d^2; left as n where d^2 is 0
             const double m = d2r * d2r + d2i * d2i;
             const double re = (nr * d2r + ni * d2i) / m;
             const double im = (ni * d2r - nr * d2i) / m;
             nr = re;
             ni = im;
         }
         zr = nr + kr;
         zi = ni + ki;
     }},
    {"polynom",
     [](double& zr, double& zi, double cr, double ci, double kr, double ki) {
         double ar = zr * zr - zi * zi;             // a = z^2
         double ai = zr * zi + zi * zr;
         const double ir = ar * 0.0 - ai * 1.0;     // a * i, as a product with 0 + 1i
         const double ii = ar * 1.0 + ai * 0.0;
         ar = ir;
         ai = ii;
         const double br = zr * cr - zi * ci;       // b = z * c
         const double bi = zr * ci + zi * cr;
         const double rr = ar + br;
         const double ri = ai + bi;
         zr = kr + rr;
         zi = ki + ri;
     }},
};

bool sameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;  // any NaN: the point has escaped anyway
    uint64_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// 4,000 seeded random points, 30 steps each (120,000 steps per formula), through the single step
// and through the formula's pass over the point list, against the written-out sequence.
TEST_F(FormulaTest, EveryFormulaFollowsItsSequenceOfOperationsBitForBit) {
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> coordinate(-2.5, 2.5);
    std::vector<FractalPoint> start(4000);
    for (size_t i = 0; i < start.size(); ++i) {
        FractalPoint& p = start[i];
        p.c = {coordinate(random), coordinate(random)};
        p.z = p.c;
        if (i % 100 == 0) p.z = {0.0, 0.0};  // velorine divides by zero here
        if (i % 100 == 1) p.z = {2.0, 0.0};  // and here
    }
    const Complex k{coordinate(random), coordinate(random)};
    fractal.juliaConstant = k;
    ASSERT_EQ(std::size(kReferences), static_cast<size_t>(kFormulaCount));
    for (const Reference& ref : kReferences) {
        SCOPED_TRACE(ref.name);
        const Formula* formula = findFormula(ref.name);
        ASSERT_NE(formula->step, nullptr);
        std::vector<FractalPoint> viaStep = start, viaPass = start;
        std::vector<Complex> expected(start.size());
        for (size_t i = 0; i < start.size(); ++i) expected[i] = start[i].z;
        int differing = 0;
        for (int step = 0; step < 30; ++step) {
            formula->pass(viaPass.data(), viaPass.size(), k, fractal.escapeLimit, PassMode::IterateOnly, nullptr,
                          nullptr, nullptr);
            for (size_t i = 0; i < start.size(); ++i) {
                ref.step(expected[i].re, expected[i].im, start[i].c.re, start[i].c.im, k.re, k.im);
                applyFormula(viaStep[i], ref.name);
                const bool same = sameBits(viaStep[i].z.re, expected[i].re) && sameBits(viaStep[i].z.im, expected[i].im) &&
                                  sameBits(viaPass[i].z.re, expected[i].re) && sameBits(viaPass[i].z.im, expected[i].im);
                if (!same && ++differing <= 5)
                    ADD_FAILURE() << "point " << i << " step " << step << ": (" << viaStep[i].z.re << ", "
                                  << viaStep[i].z.im << ") by the step, (" << viaPass[i].z.re << ", " << viaPass[i].z.im
                                  << ") by the pass, (" << expected[i].re << ", " << expected[i].im << ") expected";
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(FormulaTest, UnknownNameLeavesZButCountsTheIteration) {
    const Formula* unknown = findFormula("Mandelbrot");  // names are case-sensitive
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->step, nullptr);
    startRender(0, 0, 4, 3, 1, 3.0, true);
    iteratePoints("none");
    for (const FractalPoint& p : fractal.activePoints) {
        EXPECT_EQ(p.z.re, p.c.re);
        EXPECT_EQ(p.z.im, p.c.im);
        EXPECT_EQ(p.iterations, 1);
        EXPECT_EQ(p.squaredMagnitude, p.c.re * p.c.re + p.c.im * p.c.im);
    }
}

TEST_F(FormulaTest, ComplexDivision) {
    Complex out{9, 9};
    EXPECT_FALSE(complexDiv({1, 2}, {0, 0}, out));
    EXPECT_EQ(out.re, 9);
    EXPECT_EQ(out.im, 9);
    EXPECT_FALSE(complexDiv({1, 2}, {-0.0, 0.0}, out));
    EXPECT_EQ(out.re, 9);

    // (1 + 2i) / (3 - 4i) = (-5 + 10i) / 25
    ASSERT_TRUE(complexDiv({1, 2}, {3, -4}, out));
    EXPECT_DOUBLE_EQ(out.re, -0.2);
    EXPECT_DOUBLE_EQ(out.im, 0.4);
    // The output may be either operand: both parts are read before it is written.
    Complex a{1, 2};
    ASSERT_TRUE(complexDiv(a, {3, -4}, a));
    EXPECT_DOUBLE_EQ(a.re, -0.2);
    EXPECT_DOUBLE_EQ(a.im, 0.4);
    Complex b{0, 1};
    ASSERT_TRUE(complexDiv({1, 0}, b, b));  // 1 / i = -i
    EXPECT_DOUBLE_EQ(b.re, 0.0);
    EXPECT_DOUBLE_EQ(b.im, -1.0);
    Complex m{1, 2};
    complexMul(m, m, m);  // (1 + 2i)^2 = -3 + 4i
    EXPECT_EQ(m.re, -3);
    EXPECT_EQ(m.im, 4);
}

}  // namespace
