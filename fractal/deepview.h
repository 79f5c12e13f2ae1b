// The numbers of a view that goes deeper than double precision resolves: the scale as a float
// mantissa with a wide exponent of its own, the precision the centre and the reference orbits need
// at a depth, the threshold below which the deep passes take over, and the texts of both numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fractal/bigreal.h"
#include "fractal/complex.h"

// A scale is mantissa x 2^exponent. The exponent is 0 for every scale a normal float holds, so such
// views keep their float; below FLT_MIN it is the largest multiple of kScaleExponentStep that leaves
// the mantissa at or above FLT_MIN. Zooms multiply the mantissa in single precision with the
// exponent taken out, where no product is subnormal: every product rounds as it would in a float
// with an unbounded exponent, the way the program has always rounded them.
constexpr int32_t kScaleExponentStep = 64;
constexpr int32_t kMinScaleExponent = -4544;  // the deepest scale is about 2^-4670, 1e-1406
// Below this scale the view is deep: at 800 pixels a pixel is then about ten units in the last
// place of a double near 1, and the passes in double stop resolving it soon after.
constexpr double kDeepScaleLimit = 0x1p-40;

struct WideScale {
    float mantissa = 3.0f;
    int32_t exponent = 0;
    bool operator==(const WideScale&) const = default;
};

bool scaleIsDeep(WideScale scale);
// The scale times factor, rounded to single precision; false when it would leave the range (above
// FLT_MAX or below the deepest scale), the scale untouched.
bool zoomScale(WideScale& scale, float factor);
// log2 of the scale, whole part rounded towards minus infinity.
int32_t scaleLog2(WideScale scale);
// The scale as a double; 0 below the double range.
double scaleValue(WideScale scale);
// Bits of the centre and the reference orbits at this scale: the pixel spacing (down to 2^-13 of
// the scale for 8,192 pixels) resolved to a double's 53 bits, with a margin.
long precisionFor(WideScale scale);
// A positive decimal of any length and exponent, rounded to single precision at that depth; false
// for anything else or for a scale outside the range.
bool readScale(std::string_view text, WideScale& out);
// Shortest decimal that readScale brings back to the same scale.
std::string scaleText(WideScale scale);

// The centre at full precision beside its double, the one every shallow view uses.
void roundCentre(const BigComplex& centre, Complex& out);
// Makes the full centre agree with its double: where the double no longer is the full centre's
// nearest (it was set on its own, by a shallow view or a test), the full centre becomes the
// double; then it is rounded to `precision` bits and the double follows.
void settleCentre(BigComplex& deep, Complex& centre, long precision);
