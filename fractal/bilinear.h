// Skipping what is linear at depth. Along most of a reference orbit a point's difference from it
// grows in a nearly linear way: l steps of the perturbed formula are, to within a tolerance,
//     delta_{n+l} = A delta_n + B dc    while |delta_n| < R,
// with A, B and R depending on the orbit alone. A table per reference orbit holds them for every
// run of 2^k steps starting at a multiple of 2^k (k >= 1), built by merging runs in pairs; a point
// finds the longest run valid for its difference in logarithmic time. Numbers far beyond the
// double range (|A| over a long run, R at 1e-1000) carry an exponent of their own. How the radius
// follows from the formula and the precision, and why a skip never crosses an escape: DEEP.md.
#pragma once

#include <bit>
#include <cmath>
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

namespace bilinear_detail {

// Exponents beyond this are clamped: a run whose |A| reaches 2^(2^29) is never valid for any
// difference a view holds, and values below 2^-(2^29) are 0 for every comparison.
constexpr int64_t kExponentBound = int64_t{1} << 29;

inline double absMax(const Complex& m) {
    const double a = std::fabs(m.re), b = std::fabs(m.im);
    return a > b ? a : b;
}

// The exponent of a positive finite double (ilogb), from its bits where it is normal.
inline int exponentOf(double a) {
    const int e = static_cast<int>((std::bit_cast<uint64_t>(a) >> 52) & 0x7ff);
    return e != 0 ? e - 1023 : std::ilogb(a);
}

double shiftedFar(double x, int64_t k);

// x 2^k with k of any size: 0 far below, infinity far above; a product with a power of two built
// from its bits where that is a normal double.
inline double shifted(double x, int64_t k) {
    if (k >= -1022 && k <= 1023) return x * std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
    return shiftedFar(x, k);
}

}  // namespace bilinear_detail

// The value's mantissa brought to [1, 2) with its exponent; values beyond 2^+-(2^29) are clamped.
inline WideReal wideNormalised(double m, int64_t e) {
    using namespace bilinear_detail;
    if (m == 0.0 || !std::isfinite(m)) return WideReal{m == 0.0 ? 0.0 : m, 0};
    const int k = exponentOf(std::fabs(m));
    e += k;
    if (e < -kExponentBound) return WideReal{};
    return WideReal{shifted(m, -k), static_cast<int32_t>(e < kExponentBound ? e : kExponentBound)};
}

inline WideComplex wideNormalised(const Complex& m, int64_t e) {
    using namespace bilinear_detail;
    const double a = absMax(m);
    if (a == 0.0 || !std::isfinite(a)) return WideComplex{a == 0.0 ? Complex{} : m, 0};
    const int k = exponentOf(a);
    e += k;
    if (e < -kExponentBound) return WideComplex{};
    return WideComplex{Complex{shifted(m.re, -k), shifted(m.im, -k)},
                       static_cast<int32_t>(e < kExponentBound ? e : kExponentBound)};
}

inline WideReal wideReal(double value) { return wideNormalised(value, 0); }
inline WideComplex wideComplex(const Complex& value) { return wideNormalised(value, 0); }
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

namespace bilinear_detail {

// |d| x 2^exponent, with d brought near 1 first: a plain difference far below 1 has no square.
// A normalised difference's size lies in [1, 2.83) before its own normalising, which is then a
// halving at most (wideNormalised's result to the bit, without its general case).
inline WideReal magnitudeOf(const ScaledDelta& delta) {
    const WideComplex w = wideNormalised(delta.d, delta.exponent);
    const double s = std::sqrt(w.m.re * w.m.re + w.m.im * w.m.im);
    if (s >= 1.0 && s < 2.0) return WideReal{s, w.e};
    if (s >= 2.0 && s < 4.0) {
        const int64_t e = int64_t{w.e} + 1;
        return WideReal{s * 0.5, static_cast<int32_t>(e < kExponentBound ? e : kExponentBound)};
    }
    return wideNormalised(s, w.e);
}

// Whether a difference of this size lies inside the radius r x 2^er.
inline bool inside(const WideReal& size, double r, int32_t er) {
    return r > 0.0 && (size.m == 0.0 || size.e < er || (size.e == er && size.m < r));
}

}  // namespace bilinear_detail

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

    // The index that follows the smallest |Z| of the repeating part (where the runs through it
    // are cut), once wrapped: a point there takes one run of any length, the longest valid one of
    // the steps from it (findAnchored), where runs of 2^k steps would take several.
    size_t anchor() const { return anchor_; }
    const BilinearRun* findAnchored(const ScaledDelta& delta, int64_t maxSteps, int64_t& steps, size_t& to) const;
    static constexpr size_t kMaxAnchored = size_t{1} << 16;
    // The longest run from the anchor (nullptr: none), its steps, its radius r x 2^er and where it
    // ends: what findAnchored gives a difference inside that radius when maxSteps allows it.
    const BilinearRun* longestAnchored(int64_t& steps, double& r, int32_t& er, size_t& to) const;
    // Whether every run through the wrap from `index` is cut (findWrapped finds none there).
    bool cutThroughWrap(size_t index) const {
        return index < wrapAt_ && (wrappedLevels_.empty() || !(wrappedRadii_[index * wrappedLevels_.size()].r > 0.0));
    }

    // The same two look-ups by bisection over the levels, each radius read from its run (the tests
    // hold the faster ones to them).
    const BilinearRun* findByBisection(size_t index, const ScaledDelta& delta, int64_t maxSteps, int64_t& steps) const;
    const BilinearRun* findWrappedByBisection(size_t index, const ScaledDelta& delta, int64_t maxSteps, int64_t& steps,
                                              size_t& to) const;
    // The runs from the anchor one by one from the shortest, each radius read from its run.
    const BilinearRun* findAnchoredByScan(const ScaledDelta& delta, int64_t maxSteps, int64_t& steps, size_t& to) const;

    // The single step from index n in the table's terms (for the merges and the tests).
    void singleStep(const OrbitValues& z, size_t n, WideComplex& a, WideComplex& b, WideReal& r) const;

private:
    struct Radius {
        double r = 0.0;
        int32_t er = 0;
    };
    BilinearSettings settings_;
    size_t length_ = 0;                      // orbit values taken in
    std::vector<std::vector<BilinearRun>> levels_;  // levels_[k][j]: 2^(k+1) steps from j 2^(k+1)
    std::vector<std::vector<BilinearRun>> wrappedLevels_;  // [k][n]: 2^(k+1) steps from n, wrapping
    // The radii of the runs through the wrap, those from one index side by side:
    // wrappedRadii_[n * wrappedLevels_.size() + k] is the radius of wrappedLevels_[k][n].
    std::vector<Radius> wrappedRadii_;
    std::vector<size_t> wrappedShift_;  // [k]: 2^(k+1) modulo the period
    // anchoredRuns_[j]: j + 2 steps from the anchor, each the one before followed by one step,
    // as long as their radius is not 0; their radii side by side.
    std::vector<BilinearRun> anchoredRuns_;
    std::vector<Radius> anchoredRadii_;
    size_t anchor_ = SIZE_MAX;
    size_t periodFrom_ = 0, wrapAt_ = 0;
    size_t wrappedIndex(size_t n) const;
    void buildLevel(size_t level, const OrbitValues& z, size_t from, size_t to);
};

inline const BilinearRun* BilinearTable::find(size_t index, const ScaledDelta& delta, int64_t maxSteps,
                                              int64_t& steps) const {
    using namespace bilinear_detail;
    if (levels_.empty() || maxSteps < 2) return nullptr;
    // The highest level a run can start at this index from: from 0 only runs of 2 steps (every run
    // a point may choose ends by twice its index plus 2, so its choice never depends on how far the
    // orbit had been computed at the time).
    const size_t top = index == 0 ? 1 : static_cast<size_t>(std::countr_zero(index));
    if (top == 0) return nullptr;
    // The levels known and short enough form a prefix, and so do the valid ones among them (R never
    // grows from one level to the next at the same start: the merged radius is at most the first
    // half's): the first invalid one from below ends the search.
    const size_t levels = levels_.size();
    // where every run from the index is cut (R vanishes with Z), no size is needed
    if (index >> 1 >= levels_[0].size() || !(levels_[0][index >> 1].r > 0.0)) return nullptr;
    const WideReal size = magnitudeOf(delta);
    int64_t lo = -1;
    for (size_t k = 0; k < top && k < levels; ++k) {
        if ((int64_t{2} << k) > maxSteps) break;
        const std::vector<BilinearRun>& level = levels_[k];
        const size_t j = index >> (k + 1);
        if (j >= level.size() || !inside(size, level[j].r, level[j].er)) break;
        lo = static_cast<int64_t>(k);
    }
    if (lo < 0) return nullptr;
    steps = int64_t{2} << lo;
    return &levels_[static_cast<size_t>(lo)][index >> (lo + 1)];
}

inline const BilinearRun* BilinearTable::findWrapped(size_t index, const ScaledDelta& delta, int64_t maxSteps,
                                                     int64_t& steps, size_t& to) const {
    using namespace bilinear_detail;
    if (index >= wrapAt_ || maxSteps < 2) return nullptr;
    const size_t levels = wrappedLevels_.size();
    const Radius* radius = wrappedRadii_.data() + index * levels;
    if (levels == 0 || !(radius[0].r > 0.0)) return nullptr;  // every run from the index is cut
    const WideReal size = magnitudeOf(delta);
    // the valid levels form a prefix (as in find)
    size_t count = 0;
    while (count < levels && (int64_t{2} << count) <= maxSteps && inside(size, radius[count].r, radius[count].er))
        ++count;
    if (count == 0) return nullptr;
    const size_t k = count - 1;
    steps = int64_t{2} << k;
    if (index >= periodFrom_) {
        const size_t period = wrapAt_ - periodFrom_;
        size_t at = index + wrappedShift_[k];
        to = at >= wrapAt_ ? at - period : at;
    } else {
        to = wrappedIndex(index + static_cast<size_t>(steps));
    }
    return &wrappedLevels_[k][index];
}

inline const BilinearRun* BilinearTable::findAnchored(const ScaledDelta& delta, int64_t maxSteps, int64_t& steps,
                                                      size_t& to) const {
    using namespace bilinear_detail;
    const size_t count = anchoredRadii_.size();
    if (count == 0 || maxSteps < 2) return nullptr;
    const WideReal size = magnitudeOf(delta);
    // R never grows with the length (the merged radius is at most the first part's): the valid
    // runs are a prefix, and the longest by bisection, within the limit on the steps.
    size_t hi = maxSteps - 2 < static_cast<int64_t>(count) ? static_cast<size_t>(maxSteps - 2) + 1 : count;
    size_t lo = 0;  // runs [0, lo) are valid, [hi, count) are not or are too long
    // a point that has settled near the orbit mostly takes the longest run: tried first
    if (inside(size, anchoredRadii_[hi - 1].r, anchoredRadii_[hi - 1].er)) lo = hi;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (inside(size, anchoredRadii_[mid].r, anchoredRadii_[mid].er)) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return nullptr;
    steps = static_cast<int64_t>(lo) + 1;
    to = wrappedIndex(anchor_ + static_cast<size_t>(steps));
    return &anchoredRuns_[lo - 1];
}

inline const BilinearRun* BilinearTable::longestAnchored(int64_t& steps, double& r, int32_t& er, size_t& to) const {
    const size_t count = anchoredRadii_.size();
    if (count == 0) return nullptr;
    steps = static_cast<int64_t>(count) + 1;
    r = anchoredRadii_[count - 1].r;
    er = anchoredRadii_[count - 1].er;
    to = wrappedIndex(anchor_ + static_cast<size_t>(steps));
    return &anchoredRuns_[count - 1];
}

// The run applied: delta <- A delta + B dc (dc x 2^cExponent), its mantissa brought to [1, 2) with
// its exponent.
inline void applyRun(const BilinearRun& run, ScaledDelta& delta, const Complex& dc, int32_t cExponent) {
    using bilinear_detail::shifted;
    const Complex& d = delta.d;
    const Complex t1{run.a.re * d.re - run.a.im * d.im, run.a.re * d.im + run.a.im * d.re};
    const int64_t e1 = int64_t{run.ea} + delta.exponent;
    Complex sum = t1;
    int64_t e = e1;
    if ((run.b.re != 0.0 || run.b.im != 0.0) && (dc.re != 0.0 || dc.im != 0.0)) {
        const Complex t2{run.b.re * dc.re - run.b.im * dc.im, run.b.re * dc.im + run.b.im * dc.re};
        const int64_t e2 = int64_t{run.eb} + cExponent;
        if (d.re == 0.0 && d.im == 0.0) {
            sum = t2;
            e = e2;
        } else if (e1 >= e2) {
            sum = Complex{t1.re + shifted(t2.re, e2 - e1), t1.im + shifted(t2.im, e2 - e1)};
        } else {
            e = e2;
            sum = Complex{shifted(t1.re, e1 - e2) + t2.re, shifted(t1.im, e1 - e2) + t2.im};
        }
    }
    const WideComplex w = wideNormalised(sum, e);
    delta.d = w.m;
    delta.exponent = w.e;
}
