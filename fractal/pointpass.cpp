// The hot loop of the renderer, compiled once per instruction set (Highway's foreach_target) and
// picked at run time. Each pass walks the records in blocks of as many points as a vector of doubles
// holds (at most 8): a block in which no point escapes is computed in vectors and written back whole;
// any other block, and the tail, go point by point through the same scalar code as a single point.
//
// The records stay 48-byte FractalPoints. A record is read as three 16-byte pairs, (header, c.re),
// (c.im, z.re) and (z.im, |z|^2); block k of the "even" pair vectors holds point 2k of the block and
// block k of the "odd" ones point 2k + 1, so one interleave per field puts the field of consecutive
// points in consecutive lanes, and one interleave per pair puts the results back. The header holds
// x, y and the count; the count is its upper 32 bits, so adding 1 << 32 counts an iteration.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fractal/pointpass.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "fractal/formula_steps.h"
#include "fractal/pointpass.h"

#ifndef FRAKTAL_POINTPASS_LAYOUT
#define FRAKTAL_POINTPASS_LAYOUT
static_assert(sizeof(FractalPoint) == 48 && offsetof(FractalPoint, c) == 8 && offsetof(FractalPoint, z) == 24 &&
                  offsetof(FractalPoint, squaredMagnitude) == 40 && offsetof(FractalPoint, iterations) == 4,
              "the vector passes read the records as three pairs of doubles");

#include <bit>
#include <cstring>

namespace pointpass_detail {
// The exact cycle test. The formula's step is a function of (z, c, k) alone, and gives the same bits
// for the same inputs on every instruction set (the project builds without fused multiply-adds, and
// a test holds every pass to the scalar step). So once z comes back to a value the orbit held
// before, bit for bit, every later value repeats one the orbit already had, and every one of those
// has already passed the escape test: the point can never escape, and dropping it changes no pixel
// at any step. Only bitwise equality counts: +0 and -0, equal as numbers, are not the same input.
// No tolerance: a near return proves nothing.
inline bool sameBits(const Complex& a, const Complex& b) {
    return std::bit_cast<uint64_t>(a.re) == std::bit_cast<uint64_t>(b.re) &&
           std::bit_cast<uint64_t>(a.im) == std::bit_cast<uint64_t>(b.im);
}
// Brent's schedule: the value after 32, 64, 128, ... applications is the one kept (kCycleSaveFrom),
// compared after every kCycleCheckEvery-th application from the first saved one on.
static_assert((kCycleSaveFrom & (kCycleSaveFrom - 1)) == 0 && (kCycleCheckEvery & (kCycleCheckEvery - 1)) == 0);
inline bool savedAt(int32_t iterations) {
    return iterations >= kCycleSaveFrom && (iterations & (iterations - 1)) == 0;
}
inline bool checkedAt(int32_t iterations) {
    return iterations >= kCycleSaveFrom && iterations % kCycleCheckEvery == 0;
}
inline Complex& savedOf(const CycleCheck& cycles, const FractalPoint& p) {
    return cycles.saved[static_cast<int64_t>(p.y) * cycles.rowStride + p.x + cycles.offset];
}
}  // namespace pointpass_detail
#endif

HWY_BEFORE_NAMESPACE();
namespace pointpass {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The formulas over vectors, operation for operation the steps of formula_steps.h (named in the
// comments): every lane gets the bits the scalar step gives its point.
struct Mandelbrot {
    static void scalar(Complex& z, const Complex& c, const Complex& k) { formula_steps::mandelbrot(z, c, k); }
    template <class D, class V>
    static HWY_INLINE void vector(D, V& zr, V& zi, V cr, V ci, V, V) {
        const V re = zr * zr - zi * zi;  // complexMul(z, z, z)
        const V im = zr * zi + zi * zr;
        zr = re + cr;  // complexAdd(z, c, z)
        zi = im + ci;
    }
};

struct Julia {
    static void scalar(Complex& z, const Complex& c, const Complex& k) { formula_steps::julia(z, c, k); }
    template <class D, class V>
    static HWY_INLINE void vector(D, V& zr, V& zi, V, V, V kr, V ki) {
        const V re = zr * zr - zi * zi;  // complexMul(z, z, z)
        const V im = zr * zi + zi * zr;
        zr = re + kr;  // complexAdd(z, k, z)
        zi = im + ki;
    }
};

struct Velorine {
    static void scalar(Complex& z, const Complex& c, const Complex& k) { formula_steps::velorine(z, c, k); }
    template <class D, class V>
    static HWY_INLINE void vector(D d, V& zr, V& zi, V, V, V kr, V ki) {
        const V sRe = zr * zr - zi * zi;  // complexMul(z, z, s)
        const V sIm = zr * zi + zi * zr;
        V qRe = zr * sRe - zi * sIm;  // complexMul(z, s, q)
        V qIm = zr * sIm + zi * sRe;
        const V six = hn::Set(d, 6.0), two = hn::Set(d, 2.0);
        qRe = qRe / six;  // complexSet(q, q.re / 6.0, q.im / 6.0)
        qIm = qIm / six;
        const V hRe = sRe / two;  // complexSet(s, s.re / 2.0, s.im / 2.0)
        const V hIm = sIm / two;
        const V nRe = hn::Set(d, 1.0) - qRe;  // complexSub(Complex{1.0, 0.0}, q, n)
        const V nIm = hn::Zero(d) - qIm;
        const V eRe = zr - hRe;  // complexSub(z, s, d)
        const V eIm = zi - hIm;
        const V dRe = eRe * eRe - eIm * eIm;  // complexMul(d, d, d)
        const V dIm = eRe * eIm + eIm * eRe;
        const V m = dRe * dRe + dIm * dIm;  // complexDiv(n, d, n), refused for d = 0
        const V divRe = (nRe * dRe + nIm * dIm) / m;
        const V divIm = (nIm * dRe - nRe * dIm) / m;
        const auto refused = hn::And(hn::Eq(dRe, hn::Zero(d)), hn::Eq(dIm, hn::Zero(d)));
        zr = hn::IfThenElse(refused, nRe, divRe) + kr;  // complexAdd(n, k, z)
        zi = hn::IfThenElse(refused, nIm, divIm) + ki;
    }
};

struct Polynom {
    static void scalar(Complex& z, const Complex& c, const Complex& k) { formula_steps::polynom(z, c, k); }
    template <class D, class V>
    static HWY_INLINE void vector(D d, V& zr, V& zi, V cr, V ci, V kr, V ki) {
        const V sRe = zr * zr - zi * zi;  // complexMul(z, z, a)
        const V sIm = zr * zi + zi * zr;
        const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
        const V aRe = sRe * zero - sIm * one;  // complexMul(a, Complex{0.0, 1.0}, a)
        const V aIm = sRe * one + sIm * zero;
        const V bRe = zr * cr - zi * ci;  // complexMul(z, c, b)
        const V bIm = zr * ci + zi * cr;
        const V rRe = aRe + bRe;  // complexAdd(a, b, r)
        const V rIm = aIm + bIm;
        zr = kr + rRe;  // complexAdd(k, r, r); z = r
        zi = ki + rIm;
    }
};

struct Unchanged {
    static void scalar(Complex& z, const Complex& c, const Complex& k) { formula_steps::unchanged(z, c, k); }
    template <class D, class V>
    static HWY_INLINE void vector(D, V&, V&, V, V, V, V) {}
};

#if HWY_TARGET != HWY_SCALAR
// The pairs of `stride` doubles apart of points 0, 2, 4, ... of a block as one vector (see the top).
template <class D>
HWY_INLINE hn::Vec<D> LoadPairs(D d, const double* first, size_t stride) {
    if constexpr (hn::MaxLanes(d) > 2) {
        const hn::Half<D> dh;
        const size_t half = hn::MaxLanes(d) / 2;  // points in each half
        return hn::Combine(d, LoadPairs(dh, first + half * stride, stride), LoadPairs(dh, first, stride));
    } else {
        (void)stride;
        return hn::LoadU(d, first);
    }
}

template <class D>
HWY_INLINE void StorePairs(D d, hn::Vec<D> v, double* first, size_t stride) {
    if constexpr (hn::MaxLanes(d) > 2) {
        const hn::Half<D> dh;
        const size_t half = hn::MaxLanes(d) / 2;
        StorePairs(dh, hn::LowerHalf(dh, v), first, stride);
        StorePairs(dh, hn::UpperHalf(dh, v), first + half * stride, stride);
    } else {
        (void)stride;
        hn::StoreU(v, d, first);
    }
}
#endif

// `!(m <= limit)` is the escape test: above the limit or not a number. Survivors are compacted to
// the front as the pass goes, so removal costs no second pass. With a cycle check, every pass that
// iterates keeps each point's saved orbit value (outside the records, by pixel) on Brent's schedule,
// and PaintAndIterate compares z with it after every kCycleCheckEvery-th application: a point that
// has not escaped and whose z equals its saved value bit for bit is in a cycle
// (pointpass_detail::sameBits) and goes to the retire handler instead of on. The saved value is
// taken before the formula runs, so it has always been tested by the time it is compared with.
// The saved values live apart from the records because the step is bound by memory: a wider record
// would cost every step; these are read on one step in kCycleCheckEvery and written on a few.
// A point on its own is read field by
// field and written field by field to its (possibly lower) slot: copying it whole through the
// stack, or re-reading it right after writing it in pieces, stalls on store-to-load forwarding.
// Until the first escape only z, the count and |z|^2 are written back.
template <class F, PassMode kMode>
size_t ModePass(FractalPoint* points, size_t count, const Complex& kIn, double escapeLimit, EscapeHandler onEscape,
                const CycleCheck* cyclesIn, void* context) {
    constexpr bool kPaint = kMode != PassMode::IterateOnly;
    constexpr bool kIterate = kMode != PassMode::PaintOnly;
    const Complex k = kIn;  // a local copy: the handler cannot alias it
    // no saved values to keep when nothing iterates
    const CycleCheck* const cycles = kIterate ? cyclesIn : nullptr;
    const bool retire = kPaint && kIterate && cycles != nullptr && cycles->onRetire != nullptr;
    FractalPoint* out = points;
    const FractalPoint* src = points;
    const FractalPoint* const end = points + count;
    auto onePoint = [&](const FractalPoint* p) HWY_ATTR {
        if (kPaint && !(p->squaredMagnitude <= escapeLimit)) {
            onEscape(*p, context);
            return;
        }
        Complex z = p->z;
        int32_t iterations = p->iterations;
        double squaredMagnitude = p->squaredMagnitude;
        // every saved or compared count is a multiple of kCycleCheckEvery: one test for the rest
        if (cycles != nullptr && iterations % kCycleCheckEvery == 0) {
            Complex& saved = pointpass_detail::savedOf(*cycles, *p);
            if (retire && pointpass_detail::checkedAt(iterations) && pointpass_detail::sameBits(z, saved)) {
                cycles->onRetire(*p, context);
                return;
            }
            if (pointpass_detail::savedAt(iterations)) saved = z;
        }
        if (kIterate) {
            F::scalar(z, p->c, k);
            iterations += 1;
            squaredMagnitude = z.re * z.re + z.im * z.im;
        }
        if (kPaint && out != p) {  // a gap has opened: the record moves down
            out->x = p->x;
            out->y = p->y;
            out->c = p->c;
        }
        out->z = z;
        out->iterations = iterations;
        out->squaredMagnitude = squaredMagnitude;
        ++out;
    };
#if HWY_TARGET != HWY_SCALAR
    if constexpr (kIterate) {
        const hn::CappedTag<double, 8> d;
        const hn::RebindToSigned<decltype(d)> di;
        const hn::RebindToUnsigned<decltype(d)> du;
        constexpr size_t kStride = sizeof(FractalPoint) / sizeof(double);
        const size_t lanes = hn::Lanes(d);
        const auto limit = hn::Set(d, escapeLimit);
        const auto kr = hn::Set(d, k.re), ki = hn::Set(d, k.im);
        // one count on the header of every pair, nothing on c.re
        const auto counted = hn::InterleaveLower(di, hn::Set(di, int64_t{1} << 32), hn::Zero(di));
        const auto one = hn::Set(du, uint64_t{1}), checkMask = hn::Set(du, uint64_t{kCycleCheckEvery - 1});
        const auto early = hn::Set(du, uint64_t{kCycleSaveFrom - 1});  // counts below kCycleSaveFrom
        const auto zero = hn::Zero(du);
        // Every count at which a value is saved or compared is a multiple of kCycleCheckEvery (the
        // saved counts are powers of two from kCycleSaveFrom = 2 * kCycleCheckEvery): one test of
        // the headers' count bits per block tells the blocks that need nothing.
        static_assert(kCycleSaveFrom % kCycleCheckEvery == 0);
        const auto countBits = hn::Set(du, uint64_t{kCycleCheckEvery - 1} << 32);
        HWY_ALIGN double savedRe[8], savedIm[8];
        while (static_cast<size_t>(end - src) >= lanes) {
            const double* at = reinterpret_cast<const double*>(src);
            const auto r0 = LoadPairs(d, at + 4, kStride), r1 = LoadPairs(d, at + kStride + 4, kStride);
            if (kPaint && !hn::AllTrue(d, hn::Le(hn::InterleaveUpper(d, r0, r1), limit))) {
                for (size_t j = 0; j < lanes; ++j) onePoint(src++);
                continue;
            }
            const auto p0 = LoadPairs(d, at, kStride), p1 = LoadPairs(d, at + kStride, kStride);
            const auto q0 = LoadPairs(d, at + 2, kStride), q1 = LoadPairs(d, at + kStride + 2, kStride);
            const auto cr = hn::InterleaveUpper(d, p0, p1), ci = hn::InterleaveLower(d, q0, q1);
            auto zr = hn::InterleaveUpper(d, q0, q1), zi = hn::InterleaveLower(d, r0, r1);
            if (cycles != nullptr &&
                !hn::AllFalse(du, hn::Eq(hn::And(hn::BitCast(du, hn::InterleaveLower(d, p0, p1)), countBits), zero))) {
                // the count is the upper half of the header
                const auto n = hn::ShiftRight<32>(hn::BitCast(du, hn::InterleaveLower(d, p0, p1)));
                const auto begun = hn::Ne(hn::AndNot(early, n), zero);  // n >= kCycleSaveFrom
                const auto save = hn::And(begun, hn::Eq(hn::And(n, hn::Sub(n, one)), zero));
                const auto check = hn::And(begun, hn::Eq(hn::And(n, checkMask), zero));
                if (!hn::AllFalse(du, save) || (retire && !hn::AllFalse(du, check))) {
                    for (size_t j = 0; j < lanes; ++j) {
                        const Complex& saved = pointpass_detail::savedOf(*cycles, src[j]);
                        savedRe[j] = saved.re;
                        savedIm[j] = saved.im;
                    }
                    // one comparison per lane, of the bits (see pointpass_detail::sameBits)
                    const auto same = hn::And(hn::Eq(hn::BitCast(du, zr), hn::BitCast(du, hn::Load(d, savedRe))),
                                              hn::Eq(hn::BitCast(du, zi), hn::BitCast(du, hn::Load(d, savedIm))));
                    if (retire && !hn::AllFalse(du, hn::And(check, same))) {
                        for (size_t j = 0; j < lanes; ++j) onePoint(src++);
                        continue;
                    }
                    if (!hn::AllFalse(du, save))
                        for (size_t j = 0; j < lanes; ++j)
                            if (pointpass_detail::savedAt(src[j].iterations))
                                pointpass_detail::savedOf(*cycles, src[j]) = src[j].z;
                }
            }
            F::vector(d, zr, zi, cr, ci, kr, ki);
            const auto m = zr * zr + zi * zi;
            double* to = reinterpret_cast<double*>(out);
            StorePairs(d, hn::BitCast(d, hn::Add(hn::BitCast(di, p0), counted)), to, kStride);
            StorePairs(d, hn::BitCast(d, hn::Add(hn::BitCast(di, p1), counted)), to + kStride, kStride);
            StorePairs(d, hn::InterleaveLower(d, ci, zr), to + 2, kStride);
            StorePairs(d, hn::InterleaveUpper(d, ci, zr), to + kStride + 2, kStride);
            StorePairs(d, hn::InterleaveLower(d, zi, m), to + 4, kStride);
            StorePairs(d, hn::InterleaveUpper(d, zi, m), to + kStride + 4, kStride);
            src += lanes;
            out += lanes;
        }
    }
#endif
    for (; src != end; ++src) onePoint(src);
    return static_cast<size_t>(out - points);
}

template <class F>
size_t FormulaPass(FractalPoint* points, size_t count, const Complex& k, double escapeLimit, PassMode mode,
                   EscapeHandler onEscape, const CycleCheck* cycles, void* context) {
    switch (mode) {
    case PassMode::PaintAndIterate:
        return ModePass<F, PassMode::PaintAndIterate>(points, count, k, escapeLimit, onEscape, cycles, context);
    case PassMode::PaintOnly:
        return ModePass<F, PassMode::PaintOnly>(points, count, k, escapeLimit, onEscape, cycles, context);
    case PassMode::IterateOnly:
        return ModePass<F, PassMode::IterateOnly>(points, count, k, escapeLimit, onEscape, cycles, context);
    }
    return count;
}

#define FRAKTAL_TARGET_PASS(Name, F)                                                                          \
    size_t Name(FractalPoint* points, size_t count, const Complex& k, double escapeLimit, PassMode mode,     \
                EscapeHandler onEscape, const CycleCheck* cycles, void* context) {                              \
        return FormulaPass<F>(points, count, k, escapeLimit, mode, onEscape, cycles, context);             \
    }
FRAKTAL_TARGET_PASS(MandelbrotPass, Mandelbrot)
FRAKTAL_TARGET_PASS(JuliaPass, Julia)
FRAKTAL_TARGET_PASS(VelorinePass, Velorine)
FRAKTAL_TARGET_PASS(PolynomPass, Polynom)
FRAKTAL_TARGET_PASS(UnchangedPass, Unchanged)
#undef FRAKTAL_TARGET_PASS

}  // namespace HWY_NAMESPACE
}  // namespace pointpass
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pointpass {
HWY_EXPORT(MandelbrotPass);
HWY_EXPORT(JuliaPass);
HWY_EXPORT(VelorinePass);
HWY_EXPORT(PolynomPass);
HWY_EXPORT(UnchangedPass);
}  // namespace pointpass

#define FRAKTAL_DISPATCH_PASS(name, Name)                                                                     \
    size_t name(FractalPoint* points, size_t count, const Complex& k, double escapeLimit, PassMode mode,     \
                EscapeHandler onEscape, const CycleCheck* cycles, void* context) {                              \
        return HWY_DYNAMIC_DISPATCH(pointpass::Name)(points, count, k, escapeLimit, mode, onEscape, cycles,   \
                                                     context);                                                \
    }
FRAKTAL_DISPATCH_PASS(mandelbrotPass, MandelbrotPass)
FRAKTAL_DISPATCH_PASS(juliaPass, JuliaPass)
FRAKTAL_DISPATCH_PASS(velorinePass, VelorinePass)
FRAKTAL_DISPATCH_PASS(polynomPass, PolynomPass)
FRAKTAL_DISPATCH_PASS(unchangedPass, UnchangedPass)
#undef FRAKTAL_DISPATCH_PASS
#endif  // HWY_ONCE
