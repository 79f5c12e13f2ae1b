// Deep views and their truth: each pixel's escape count computed in MPFR, pixel by pixel, at more
// bits than the deep passes' orbits hold, with complex arithmetic written here on its own; and the
// counts the deep pass gives the same pixels. Shared by the deep tests and the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fractal/batchrender.h"
#include "fractal/deeppass.h"

namespace deeptruth {

// A view of the formula at that centre and scale (a decimal of any depth), palette of 11 colours.
ViewSettings deepView(const std::string& formula, const BigComplex& centre, const std::string& scale,
                      Complex julia = Complex{-0.76, -0.3375});
// Centres where the pictures have structure at every depth, at `bits` of precision.
BigComplex centreOf(const std::string& re, const std::string& im, long bits);
BigComplex juliaFixedPoint(const Complex& k, long bits);     // (1 + sqrt(1 - 4k)) / 2, repelling
BigComplex polynomFixedC(const Complex& k, long bits);       // c with f_c(c) = c, repelling
BigComplex velorineFixedPoint(const Complex& guess, const Complex& k, long bits);  // Newton from a guess

// Escape counts (the iterations a point is painted with, -1 when it is not within `steps` steps),
// row by row, of a render with reset of that view at width x height after `steps` steps.
std::vector<int32_t> truthCounts(const ViewSettings& view, int width, int height, int steps);
std::vector<int32_t> deepCounts(const ViewSettings& view, int width, int height, int steps);
// The same counts with each point run ahead on its own, skipping runs of steps with the bilinear
// tables; `skipped` (when given) gets the share of the applications that runs covered.
std::vector<int32_t> aheadCounts(const ViewSettings& view, int width, int height, int steps, double* skipped = nullptr);

}  // namespace deeptruth
