// Skipping what is linear at depth. Along most of a reference orbit a point's difference from it
// grows in a nearly linear way: l steps of the perturbed formula are, to within a tolerance,
//     delta_{n+l} = A delta_n + B dc    while |delta_n| < R,
// with A, B and R depending on the orbit alone. A table per reference orbit holds them for every
// run of 2^k steps starting at a multiple of 2^k (k >= 1), built by merging runs in pairs; a point
// finds the longest run valid for its difference in logarithmic time. Numbers far beyond the
// double range (|A| over a long run, R at 1e-1000) carry an exponent of their own. How the radius
// follows from the formula and the precision, and why a skip never crosses an escape: DEEP.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fractal/complex.h"

// m x 2^e, m's magnitude in [1, 2) or m = 0 (then e = 0).
struct WideReal {
    double m = 0.0;
    int32_t e = 0;
};
// m x 2^e, the larger part of m in [1, 2) or m = 0 (then e = 0).
struct WideComplex {
    Complex m;
    int32_t e = 0;
};

WideReal wideReal(double value);
WideComplex wideComplex(const Complex& value);
// The value's mantissa brought to [1, 2) with its exponent; values beyond 2^+-(2^29) are clamped.
WideReal wideNormalised(double m, int64_t e);
WideComplex wideNormalised(const Complex& m, int64_t e);
WideComplex wideMul(const WideComplex& a, const WideComplex& b);
WideComplex wideAdd(const WideComplex& a, const WideComplex& b);
WideReal wideMul(const WideReal& a, const WideReal& b);
WideReal wideSub(const WideReal& a, const WideReal& b);
WideReal wideDiv(const WideReal& a, const WideReal& b);  // b != 0
WideReal wideMagnitude(const WideComplex& a);
bool wideLess(const WideReal& a, const WideReal& b);
double wideValue(const WideReal& a);  // as a double: 0 or infinity beyond its range

// The formulas whose perturbed step is bilinear up to second-order terms:
//   mandelbrot  delta' = 2Z delta + dc        + delta^2
//   julia       delta' = 2Z delta             + delta^2
//   polynom     delta' = (2iZ + C) delta + Z dc + i delta^2 + dc delta
enum class BilinearFormula { Mandelbrot, Julia, Polynom };

// The dropped terms may reach this fraction of the kept step's size (DEEP.md: the choice, held by
// the truth views).
constexpr double kBilinearTolerance = 0x1p-40;

struct BilinearSettings {
    BilinearFormula formula = BilinearFormula::Mandelbrot;
    double tolerance = kBilinearTolerance;
    WideReal cRadius;          // the largest |dc| of the points that use the table
    double escapeLimit = 10;   // |z|^2 above which a point has escaped
    Complex c;                 // the orbit's c (polynom)
};

// One run of steps: delta_{n+length} = A delta_n + B dc while |delta_n| < R.
struct BilinearRun {
    Complex a, b;
    double r = 0.0;
    int32_t ea = 0, eb = 0, er = 0;
};

// The values of an orbit as the table reads them: `count` complex numbers, `stride` bytes apart,
// each one at the start of its record.
struct OrbitValues {
    const void* first = nullptr;
    size_t stride = sizeof(Complex);
    size_t count = 0;
    Complex operator[](size_t n) const;
};

// A point's difference from its reference value, d x 2^exponent, and its c's, dc x 2^cExponent.
struct ScaledDelta {
    Complex d;
    int32_t exponent = 0;
};

class BilinearTable {
public:
    void reset(const BilinearSettings& settings);
    const BilinearSettings& settings() const { return settings_; }

    // Takes in the orbit's values so far (each call's values start with the last's): adds every
    // run whose steps and end value are now known. Large additions run on every core.
    void extend(const OrbitValues& z);
    void extend(const Complex* z, size_t count) { extend(OrbitValues{z, sizeof(Complex), count}); }
    size_t orbitLength() const { return length_; }
    size_t runCount() const;                 // stored runs, every level
    size_t bytes() const;                    // memory the runs take

    // The longest run starting at `index` that is valid for the difference, of at least 2 steps and
    // at most `maxSteps`; nullptr when there is none. Its length goes to `steps`.
    const BilinearRun* find(size_t index, const ScaledDelta& delta, int64_t maxSteps, int64_t& steps) const;

    // An orbit that repeats: the value at wrapAt is the value at periodFrom, and a point that
    // reaches wrapAt goes on from periodFrom. Adds runs of every length 2^k (k >= 1) from every
    // index below wrapAt, through the wrap, where wrapAt is at most kMaxWrapped.
    void wrap(const OrbitValues& z, size_t periodFrom, size_t wrapAt);
    bool wrapped() const { return !wrappedLevels_.empty(); }
    // The longest such run from `index` valid for the difference; its end index (wrapped) in `to`.
    const BilinearRun* findWrapped(size_t index, const ScaledDelta& delta, int64_t maxSteps, int64_t& steps,
                                   size_t& to) const;
    static constexpr size_t kMaxWrapped = size_t{1} << 14;

    // The single step from index n in the table's terms (for the merges and the tests).
    void singleStep(const OrbitValues& z, size_t n, WideComplex& a, WideComplex& b, WideReal& r) const;

private:
    BilinearSettings settings_;
    size_t length_ = 0;                      // orbit values taken in
    std::vector<std::vector<BilinearRun>> levels_;  // levels_[k][j]: 2^(k+1) steps from j 2^(k+1)
    std::vector<std::vector<BilinearRun>> wrappedLevels_;  // [k][n]: 2^(k+1) steps from n, wrapping
    size_t periodFrom_ = 0, wrapAt_ = 0;
    size_t wrappedIndex(size_t n) const;
    void buildLevel(size_t level, const OrbitValues& z, size_t from, size_t to);
};

// The run applied: delta <- A delta + B dc (dc x 2^cExponent), kept as a mantissa between 2^-32
// and 2^32 with its exponent.
void applyRun(const BilinearRun& run, ScaledDelta& delta, const Complex& dc, int32_t cExponent);
