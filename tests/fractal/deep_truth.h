// Deep views and their truth: each pixel's escape count computed in MPFR, pixel by pixel, with
// complex arithmetic written here on its own and each pixel's c taken from the view's decimal texts
// (never from the program's rounded centre or pixel offsets); and the counts the deep pass gives
// the same pixels. Shared by the deep tests, the generator of their fixture and the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fractal/batchrender.h"
#include "fractal/deeppass.h"

namespace deeptruth {

// A view as the place options give it: texts, read by the program as --centre and --scale read.
struct TruthView {
    std::string name;
    std::string formula = "mandelbrot";
    std::string re = "0", im = "0";  // the centre's decimals, of any length
    std::string scale = "1e-20";     // a decimal
    Complex julia{-0.76, -0.3375};
    int width = 32, height = 24, steps = 1000;
};

// One pixel's truth: the count it is painted with (-1: not within the steps) and whether it is
// stable: the same count at two precisions 64 bits apart, and, where it escapes, |z|^2 there not
// within 2^-30 of the escape limit (a rounding in double could then tip it either way).
struct TruthPixel {
    int32_t count = -1;
    bool stable = true;
};

// The view's settings as the program reads its place options (readCentreText, readScale).
ViewSettings settingsOf(const TruthView& view);
// The truth of some pixels (indices row by row; all of them when empty), in the order given.
std::vector<TruthPixel> truthPixels(const TruthView& view, const std::vector<int>& pixels = {});

// How a picture's counts agree with the truth.
struct Agreement {
    size_t pixels = 0, same = 0;
    size_t stable = 0, stableMismatches = 0;
    std::string firstMismatches;  // "x,y: count against truth" of the first few, stable ones marked
};
Agreement compare(const std::vector<TruthPixel>& truth, const std::vector<int32_t>& counts, int width);

// The committed truth: views and their pixels, as written by the generator (deep_truth_views.cpp).
struct FixtureView {
    TruthView view;
    std::vector<TruthPixel> pixels;
};
std::string fixtureText(const FixtureView& view);
// The views of a fixture file; empty when it cannot be read or is malformed.
std::vector<FixtureView> readFixture(const std::string& path);

// A view of the formula at that centre and scale (a decimal of any depth), palette of 11 colours.
ViewSettings deepView(const std::string& formula, const BigComplex& centre, const std::string& scale,
                      Complex julia = Complex{-0.76, -0.3375});
// Centres where the pictures have structure at every depth, at `bits` of precision.
BigComplex centreOf(const std::string& re, const std::string& im, long bits);
BigComplex juliaFixedPoint(const Complex& k, long bits);     // (1 + sqrt(1 - 4k)) / 2, repelling
BigComplex polynomFixedC(const Complex& k, long bits);       // c with f_c(c) = c, repelling
BigComplex velorineFixedPoint(const Complex& guess, const Complex& k, long bits);  // Newton from a guess

// Escape counts (the iterations a point is painted with, -1 when it is not within `steps` steps),
// row by row, of a render with reset of that view at width x height after `steps` steps: the truth
// of the view's centre as its decimals print, and the deep pass's.
std::vector<int32_t> truthCounts(const ViewSettings& view, int width, int height, int steps);
std::vector<int32_t> deepCounts(const ViewSettings& view, int width, int height, int steps);
// The same counts with each point run ahead on its own, skipping runs of steps with the bilinear
// tables; `skipped` (when given) gets the share of the applications that runs covered.
std::vector<int32_t> aheadCounts(const ViewSettings& view, int width, int height, int steps, double* skipped = nullptr,
                                 DeepRunStats* moves = nullptr);
// The counts the program paints the view's pixels with after `steps` steps of a render with reset
// (pictures::steppedPicture): shallow or deep as the program decides. Leaves the renderer there.
std::vector<int32_t> programCounts(const ViewSettings& view, int width, int height, int steps);

}  // namespace deeptruth
