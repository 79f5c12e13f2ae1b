// The two forms of a mandelbrot or julia point's difference (DEEP.md, "The two forms"), and the
// numbers with an exponent of their own that the step uses where a reference value is tiny. Shared
// by the points' arrays (deeppass.cpp) and the pass (deepkernel.cpp): both must settle a state
// into its form alike.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "fractal/complex.h"

namespace deepform {

// Plain: exponent 0, d is the difference itself, kept while max(|d.re|, |d.im|) >= kPlainFloor (or
// d = 0). Scaled: d x 2^exponent with max(|d.re|, |d.im|) in [kScaledLow, kScaledHigh] (or d = 0)
// and exponent below kPlainFrom; from kPlainFrom on the point becomes plain.
constexpr double kPlainFloor = 0x1p-980;
constexpr int32_t kPlainFrom = -960;
constexpr double kScaledLow = 0x1p-32, kScaledHigh = 0x1p32;
// Below this exponent d x 2^exponent is under 2^-958 and is dropped from 2Z + delta, where
// |Z| >= 2^-899 (a tiny Z takes the careful step): 2^-59 of the term it joins, and a product
// through subnormals spared.
constexpr int32_t kTermFrom = -990;

inline double maxPart(const Complex& d) {
    const double a = std::fabs(d.re), b = std::fabs(d.im);
    return a > b ? a : b;
}

// v x 2^e with the bits std::ldexp gives (one rounding): a product with the power of two built
// from its bits wherever that is a normal double, which is nearly always.
inline double ldexpClamped(double v, int64_t e) {
    if (e >= -1022 && e <= 1023) return v * std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
    // far below the smallest subnormal (|v 2^e| < 2^-1075): std::ldexp's 0, with v's sign
    const int b = static_cast<int>((std::bit_cast<uint64_t>(v) >> 52) & 0x7ff);
    if (b != 0 && b != 0x7ff && b - 1023 + e < -1076) return 0.0 * v;
    if (e > 4000) e = 4000;
    if (e < -4000) e = -4000;
    return std::ldexp(v, static_cast<int>(e));
}

// std::ilogb of a finite non-zero double, read from its bits where it is normal.
inline int exponentOf(double a) {
    const int e = static_cast<int>((std::bit_cast<uint64_t>(a) >> 52) & 0x7ff);
    return e != 0 ? e - 1023 : std::ilogb(a);
}

// A term below the smallest normal double is far below the term it joins (DEEP.md): 0.
inline double flushed(double v) { return std::fabs(v) < 0x1p-1022 ? 0.0 : v; }

// t and c's term (cr, ci) of a state with this exponent; `withC` for the mandelbrot.
inline void derive(int32_t exponent, const Complex& g, int32_t scaleExponent, bool withC, double& t, double& cr,
                   double& ci) {
    t = exponent == 0 ? 1.0 : (exponent < kTermFrom ? 0.0 : ldexpClamped(1.0, exponent));
    if (withC) {
        const int64_t shift = int64_t{scaleExponent} - exponent;
        cr = flushed(ldexpClamped(g.re, shift));
        ci = flushed(ldexpClamped(g.im, shift));
    } else {
        cr = ci = 0.0;
    }
}

// Brings (d, exponent) into its form; true when the exponent changed (t, cr, ci follow).
inline bool settle(Complex& d, int32_t& exponent) {
    const double a = maxPart(d);
    if (a == 0.0 || !std::isfinite(a)) return false;
    if (exponent == 0) {
        if (a >= kPlainFloor) return false;
    } else if (a >= kScaledLow && a <= kScaledHigh) {
        return false;
    }
    const int k = exponentOf(a);
    d = Complex{ldexpClamped(d.re, -k), ldexpClamped(d.im, -k)};
    int64_t e = int64_t{exponent} + k;
    if (e >= kPlainFrom) {
        d = Complex{ldexpClamped(d.re, e), ldexpClamped(d.im, e)};
        e = 0;
    }
    exponent = static_cast<int32_t>(e);
    return true;
}

// m x 2^e with max(|m.re|, |m.im|) in [1, 2), or m = 0 (e = 0).
struct Scaled {
    Complex m;
    int64_t e = 0;
};

[[gnu::always_inline]] inline Scaled normalised(Complex m, int64_t e) {
    const double a = maxPart(m);
    if (a == 0.0 || !std::isfinite(a)) return Scaled{a == 0.0 ? Complex{} : m, a == 0.0 ? 0 : e};
    const int k = exponentOf(a);
    return Scaled{Complex{ldexpClamped(m.re, -k), ldexpClamped(m.im, -k)}, e + k};
}

inline bool isZero(const Scaled& a) { return a.m.re == 0.0 && a.m.im == 0.0; }

[[gnu::always_inline]] inline Scaled mul(const Scaled& a, const Scaled& b) {
    return normalised(Complex{a.m.re * b.m.re - a.m.im * b.m.im, a.m.re * b.m.im + a.m.im * b.m.re}, a.e + b.e);
}

// A term more than 2^-120 below the other is dropped: judged against the term it joins.
[[gnu::always_inline]] inline Scaled add(const Scaled& a, const Scaled& b) {
    if (isZero(a)) return b;
    if (isZero(b)) return a;
    const Scaled& big = a.e >= b.e ? a : b;
    const Scaled& small = a.e >= b.e ? b : a;
    const int64_t shift = small.e - big.e;
    if (shift < -120) return big;
    return normalised(Complex{big.m.re + ldexpClamped(small.m.re, shift), big.m.im + ldexpClamped(small.m.im, shift)},
                      big.e);
}

// |a| < |b|, exactly as the scaled values' squared magnitudes compare.
[[gnu::always_inline]] inline bool smaller(const Scaled& a, const Scaled& b) {
    if (isZero(b)) return false;
    if (isZero(a)) return true;
    const double na = a.m.re * a.m.re + a.m.im * a.m.im;  // in [1, 8)
    const double nb = b.m.re * b.m.re + b.m.im * b.m.im;
    return na < ldexpClamped(nb, 2 * (b.e - a.e));
}

// |a|^2 as a double: 0 or infinity beyond the range.
[[gnu::always_inline]] inline double squaredMagnitude(const Scaled& a) {
    return ldexpClamped(a.m.re * a.m.re + a.m.im * a.m.im, 2 * a.e);
}

}  // namespace deepform
