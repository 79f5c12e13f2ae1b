// The deep pass of the mandelbrot and julia formulas over a structure of arrays, compiled once per
// instruction set (Highway's foreach_target) and picked at run time, as the shallow passes are.
//
// A point's step is a pure function of its state (orbit, index, d, exponent; t and c's term follow
// from the exponent) and the orbit's values:
//     A = 2Z + d t,   d' = d A + c's term,   z = Z' + d' t'
// in double, the same operations in vectors and in the scalar code (no fused multiply-adds), so a
// point gets the same bits whichever way it goes. A block of points goes through vectors when every
// lane takes this common path: due at the pass, nothing escaped, no repeat of a kept state, no run
// to look for, no change of form, no rebasing possible, no tiny reference value met by a scaled
// difference. Any other block goes point by point. A point's moves (a step, or a run of steps from
// the bilinear table) are the cycle test's clock.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fractal/deepkernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "fractal/bilinear.h"
#include "fractal/deepform.h"
#include "fractal/deeppass.h"
#include "fractal/formulas.h"

#ifndef FRAKTAL_DEEPKERNEL_ONCE
#define FRAKTAL_DEEPKERNEL_ONCE
namespace deepkernel_detail {

// What the step reads of one orbit.
struct OrbitRef {
    const Complex* z = nullptr;
    int64_t endAt = std::numeric_limits<int64_t>::max();  // index + 1 >= this: the orbit goes no further
    const std::vector<TinyValue>* tiny = nullptr;
    int32_t wrapAt = -1, periodFrom = 0;  // a periodic orbit: index wrapAt goes on as periodFrom
    const BilinearTable* table = nullptr;   // runs of steps a point may skip (bilinear.h)
    bool growing = false;                   // more values will come (not ended, not periodic)
    // Z at the two places every period of a periodic orbit passes through, with its exponent: the
    // smallest |Z| of the repeating part (a careful step) and the anchor after it (-1: none)
    int32_t hotIndex[2] = {-1, -1};
    deepform::Scaled hotValue[2];
    double hotMagnitude[2] = {};  // |Z|^2 there, as squaredMagnitude gives it
};

inline int32_t following(const OrbitRef& o, int32_t index) {
    return index + 1 == o.wrapAt ? o.periodFrom : index + 1;
}

struct Kernel {
    OrbitRef orbits[2];
    int32_t critical = 0;  // the orbit that starts at the critical point 0
    int32_t scaleExponent = 0;
    bool withC = true;
    double limit = 10.0;
    DeepEscapeHandler onEscape = nullptr;
    DeepEscapeHandler onRetire = nullptr;
    void* context = nullptr;
    int32_t step = std::numeric_limits<int32_t>::max();  // the pass: a point ahead of it waits
    double skipBelow = 0.0;  // a plain difference this large or larger finds no run (|d| > every R)
};

inline bool tiny(const Complex& z) { return deepform::maxPart(z) < kTinyReference; }

// Z_index with its own exponent: the tiny values come from the orbit's list, exact.
inline deepform::Scaled listedValue(const OrbitRef& o, int32_t index) {
    const Complex z = o.z[index];
    if (tiny(z)) {
        const auto found = std::lower_bound(o.tiny->begin(), o.tiny->end(), index,
                                            [](const TinyValue& v, int32_t i) { return v.index < i; });
        if (found != o.tiny->end() && found->index == index) return deepform::Scaled{found->m, found->exponent};
    }
    return deepform::normalised(z, 0);
}

inline deepform::Scaled exactValue(const OrbitRef& o, int32_t index) {
    if (index == o.hotIndex[0]) return o.hotValue[0];
    if (index == o.hotIndex[1]) return o.hotValue[1];
    return listedValue(o, index);
}

inline bool savedAt(int32_t n) { return n >= kCycleSaveFrom && (n & (n - 1)) == 0; }
inline bool checkedAt(int32_t n) { return n > kCycleSaveFrom; }
inline int64_t placeOf(int32_t orbit, int32_t index) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(orbit)) << 32) | static_cast<uint32_t>(index));
}

// Stores a new (d, exponent) of point i with what follows from it.
inline void store(DeepPoints& p, size_t i, const Kernel& k, Complex d, int32_t e) {
    const int32_t before = p.exponent[i];
    deepform::settle(d, e);
    p.dr[i] = d.re;
    p.di[i] = d.im;
    if (e != before) {
        p.exponent[i] = e;
        deepform::derive(e, Complex{p.gr[i], p.gi[i]}, k.scaleExponent, k.withC, p.t[i], p.cr[i], p.ci[i]);
    }
}

inline void arrive(DeepPoints& p, size_t i, const Kernel& k, int32_t index, deepform::Scaled next);

// The step of a scaled difference where Z or Z' is tiny: every quantity with its own exponent, each
// term judged against the term it joins.
inline void carefulStep(DeepPoints& p, size_t i, const Kernel& k) {
    using namespace deepform;
    const int32_t orbit = p.orbit[i];
    const OrbitRef& o = k.orbits[orbit];
    int32_t index = p.index[i];
    const Scaled delta = normalised(Complex{p.dr[i], p.di[i]}, p.exponent[i]);
    const Scaled z0 = exactValue(o, index);
    Scaled next = mul(delta, add(Scaled{z0.m, z0.e + 1}, delta));
    if (k.withC) next = add(next, normalised(Complex{p.gr[i], p.gi[i]}, k.scaleExponent));
    index = following(o, index);
    p.iterations[i] += 1;
    arrive(p, i, k, index, next);
}

// Point i arrives at `index` of its orbit with the difference `next`: |z|^2, rebasing where
// |z| < |delta| or the orbit goes no further, and the difference stored in its form.
inline void arrive(DeepPoints& p, size_t i, const Kernel& k, int32_t index, deepform::Scaled next) {
    using namespace deepform;
    const OrbitRef& o = k.orbits[p.orbit[i]];
    // At a value every period passes through, a difference more than 2^120 below Z: z is Z (add
    // drops the difference), its |z|^2 known, and |z| < |delta| never holds.
    const int hot = index == o.hotIndex[1] ? 1 : (index == o.hotIndex[0] ? 0 : -1);
    if (hot >= 0 && drops(o.hotValue[hot], next)) {
        const double m = o.hotMagnitude[hot];
        p.m[i] = m;
        if (m <= k.limit && index + 1 >= o.endAt) {
            next = o.hotValue[hot];
            index = 0;
            p.orbit[i] = k.critical;
        }
    } else {
        const Scaled z = add(exactValue(o, index), next);
        const double m = squaredMagnitude(z);
        p.m[i] = m;
        if (m <= k.limit && (index + 1 >= o.endAt || smaller(z, next))) {
            next = z;
            index = 0;
            p.orbit[i] = k.critical;
        }
    }
    p.index[i] = index;
    // a zero difference keeps its exponent (its c's term with it)
    if (isZero(next)) {
        store(p, i, k, Complex{}, p.exponent[i]);
        return;
    }
    int64_t e = next.e;
    Complex d = next.m;
    if (e >= kPlainFrom) {
        d = Complex{ldexpClamped(d.re, e), ldexpClamped(d.im, e)};
        e = 0;
    }
    if (e < -(int64_t{1} << 30)) e = -(int64_t{1} << 30);
    store(p, i, k, d, static_cast<int32_t>(e));
}

// One application to point i, in place (it has not escaped).
inline void stepPoint(DeepPoints& p, size_t i, const Kernel& k) {
    const int32_t orbit = p.orbit[i];
    const OrbitRef& o = k.orbits[orbit];
    int32_t index = p.index[i];
    int32_t e = p.exponent[i];
    const Complex z0 = o.z[index];
    const Complex z1 = o.z[index + 1];
    if (e != 0 && (tiny(z0) || tiny(z1))) {
        carefulStep(p, i, k);
        return;
    }
    const double dr = p.dr[i], di = p.di[i], t = p.t[i];
    const double ar = 2.0 * z0.re + dr * t, ai = 2.0 * z0.im + di * t;
    Complex d{(dr * ar - di * ai) + p.cr[i], (dr * ai + di * ar) + p.ci[i]};
    // A plain difference whose next one falls below the plain floor (or to 0): its products may
    // have underflowed (where Z is tiny, d A is about d^2, under 2^-1960 for a d of 2^-980) and c's
    // term was left out below 2^-1022; near a minibrot's period these are all the difference has.
    // The careful step keeps each with its own exponent.
    if (e == 0 && deepform::maxPart(d) < deepform::kPlainFloor) {
        carefulStep(p, i, k);
        return;
    }
    index = following(o, index);
    p.iterations[i] += 1;
    if (deepform::settle(d, e)) {
        p.exponent[i] = e;
        deepform::derive(e, Complex{p.gr[i], p.gi[i]}, k.scaleExponent, k.withC, p.t[i], p.cr[i], p.ci[i]);
    }
    if (e != 0 && tiny(z1)) {
        // became scaled where Z' is tiny: z and the rebasing test need the exponents
        p.dr[i] = d.re;
        p.di[i] = d.im;
        const deepform::Scaled delta = deepform::normalised(d, e);
        const deepform::Scaled z = deepform::add(exactValue(o, index), delta);
        p.m[i] = deepform::squaredMagnitude(z);
        p.index[i] = index;
        if (p.m[i] <= k.limit && (index + 1 >= o.endAt || deepform::smaller(z, delta))) {
            p.index[i] = 0;
            p.orbit[i] = k.critical;
            int64_t ze = z.e;
            Complex zm = z.m;
            if (deepform::isZero(z)) {
                store(p, i, k, Complex{}, p.exponent[i]);
                return;
            }
            if (ze >= deepform::kPlainFrom) {
                zm = Complex{deepform::ldexpClamped(zm.re, ze), deepform::ldexpClamped(zm.im, ze)};
                ze = 0;
            }
            store(p, i, k, zm, static_cast<int32_t>(ze));
        }
        return;
    }
    const double tn = p.t[i];
    const double zr = z1.re + d.re * tn, zi = z1.im + d.im * tn;
    const double m = zr * zr + zi * zi;
    p.m[i] = m;
    bool rebase = false;
    if (m <= k.limit) {
        rebase = index + 1 >= o.endAt;
        // Rebasing where |z| < |delta|. A scaled difference is below 2^-928 and Z' at least 2^-899:
        // never. A plain one: only where max(|z.re|, |z.im|) < 2 max(|d.re|, |d.im|), then compared
        // exactly with a common power of two taken out (no square underflows).
        if (!rebase && e == 0 && !(deepform::maxPart(Complex{zr, zi}) >= 2.0 * deepform::maxPart(d))) {
            const double a = deepform::maxPart(d);
            if (a > 0.0) {
                const int s = -deepform::exponentOf(a);
                const double ur = deepform::ldexpClamped(zr, s), ui = deepform::ldexpClamped(zi, s);
                const double vr = deepform::ldexpClamped(d.re, s), vi = deepform::ldexpClamped(d.im, s);
                rebase = ur * ur + ui * ui < vr * vr + vi * vi;
            }
        }
    }
    if (rebase) {
        p.index[i] = 0;
        p.orbit[i] = k.critical;
        Complex zd{zr, zi};
        int32_t ze = 0;
        if (e != 0) {  // at the end of the orbit, scaled: z is Z' to the last bit; its own exponent
            const deepform::Scaled z = deepform::add(exactValue(o, index), deepform::normalised(d, e));
            zd = z.m;
            int64_t x = z.e;
            if (deepform::isZero(z)) x = e;
            if (x >= deepform::kPlainFrom) {
                zd = Complex{deepform::ldexpClamped(zd.re, x), deepform::ldexpClamped(zd.im, x)};
                x = 0;
            }
            ze = static_cast<int32_t>(x);
        }
        store(p, i, k, zd, ze);
        return;
    }
    p.index[i] = index;
    p.dr[i] = d.re;
    p.di[i] = d.im;
}

// Whether point i's state before its move repeats the saved one at a move the test compares at.
// A move (a step, or a run) is a function of the state alone: a repeat is a cycle the point never
// leaves, whatever counts its runs jump over.
inline bool repeats(const DeepPoints& p, size_t i) {
    return checkedAt(p.moves[i]) && p.savedPlace[i] == placeOf(p.orbit[i], p.index[i]) &&
           p.savedExponent[i] == p.exponent[i] &&
           std::bit_cast<uint64_t>(p.savedRe[i]) == std::bit_cast<uint64_t>(p.dr[i]) &&
           std::bit_cast<uint64_t>(p.savedIm[i]) == std::bit_cast<uint64_t>(p.di[i]);
}

// Keeps point i's state at the moves Brent's schedule saves at.
inline void keepState(DeepPoints& p, size_t i) {
    if (!savedAt(p.moves[i])) return;
    p.savedPlace[i] = placeOf(p.orbit[i], p.index[i]);
    p.savedExponent[i] = p.exponent[i];
    p.savedRe[i] = p.dr[i];
    p.savedIm[i] = p.di[i];
}

// The cycle test of point i before its move: true when it retires. Brent's schedule on the moves:
// the state is kept at every power of two from kCycleSaveFrom on and compared at every move after
// (a move costs far more than the comparison), so a cycle of m moves is found within about twice
// its start plus m moves.
inline bool cycleTest(DeepPoints& p, size_t i, const Kernel& k) {
    if (repeats(p, i)) {
        k.onRetire(p.get(i), k.context);
        return true;
    }
    keepState(p, i);
    return false;
}

// Whether point i looks for a run: its orbit has a table, its index is even (a run of 2^k steps
// starts at a multiple of 2^k) and its difference is below the largest radius any run can have.
// On a periodic orbit a point whose index is at least half the wrap takes the runs through the
// wrap, which start anywhere (the window has found the orbit periodic by the time such a point
// chooses: it has computed the values up to twice the index).
inline bool throughWrap(const OrbitRef& o, int32_t index) {
    return o.wrapAt >= 0 && o.table->wrapped() && o.wrapAt <= 2 * int64_t{index} + 1;
}

inline bool mayRun(const DeepPoints& p, size_t i, const Kernel& k) {
    const OrbitRef& o = k.orbits[p.orbit[i]];
    return o.table != nullptr && ((p.index[i] & 1) == 0 || throughWrap(o, p.index[i])) &&
           (p.exponent[i] != 0 || (std::fabs(p.dr[i]) < k.skipBelow && std::fabs(p.di[i]) < k.skipBelow));
}

// A run from point i's place when its orbit's table holds one valid for it: the point arrives at
// the run's end as after so many steps. Every run that could start at the index must be known
// (they end by twice the index, plus 2); otherwise `blocked` and nothing done.
inline const BilinearRun* chooseRun(const DeepPoints& p, size_t i, const Kernel& k, bool& blocked, int64_t& steps,
                                    int32_t& to) {
    blocked = false;
    const OrbitRef& o = k.orbits[p.orbit[i]];
    const int32_t index = p.index[i];
    if (o.growing && o.table->orbitLength() < 2 * static_cast<size_t>(index) + 3) {
        blocked = true;
        return nullptr;
    }
    const ScaledDelta delta{Complex{p.dr[i], p.di[i]}, p.exponent[i]};
    const int64_t most = std::numeric_limits<int32_t>::max() - p.iterations[i];
    const BilinearRun* run;
    if (throughWrap(o, index)) {
        size_t end = 0;
        run = static_cast<size_t>(index) == o.table->anchor()
                  ? o.table->findAnchored(delta, most, steps, end)
                  : o.table->findWrapped(static_cast<size_t>(index), delta, most, steps, end);
        to = static_cast<int32_t>(end);
    } else {
        run = o.table->find(static_cast<size_t>(index), delta, most, steps);
        to = index + static_cast<int32_t>(steps);
        if (to == o.wrapAt) to = o.periodFrom;  // the same value
    }
    return run;
}

// The run chosen, applied to point i: it arrives at the run's end as after so many steps.
inline void takeRun(DeepPoints& p, size_t i, const Kernel& k, const BilinearRun& run, int64_t steps, int32_t to,
                    DeepRunStats* stats) {
    ScaledDelta delta{Complex{p.dr[i], p.di[i]}, p.exponent[i]};
    applyRun(run, delta, Complex{p.gr[i], p.gi[i]}, k.scaleExponent);
    p.iterations[i] += static_cast<int32_t>(steps);
    if (stats) ++stats->runs;
    arrive(p, i, k, to, deepform::Scaled{delta.d, delta.exponent});  // applyRun normalised it
}

inline bool runPoint(DeepPoints& p, size_t i, const Kernel& k, bool& blocked, DeepRunStats* stats) {
    int64_t steps = 0;
    int32_t to = 0;
    const BilinearRun* run = chooseRun(p, i, k, blocked, steps, to);
    if (run == nullptr) return false;
    takeRun(p, i, k, *run, steps, to, stats);
    return true;
}

// Point `src` through the whole scalar path: escape, cycle test, run or step; true when it stays.
// A point ahead of the pass only waits.
inline bool onePoint(DeepPoints& p, size_t src, const Kernel& k) {
    if (p.iterations[src] > k.step) return true;
    if (!(p.m[src] <= k.limit)) {
        k.onEscape(p.get(src), k.context);
        return false;
    }
    if (k.onRetire != nullptr && cycleTest(p, src, k)) return false;
    p.moves[src] += 1;
    bool blocked = false;
    if (mayRun(p, src, k) && runPoint(p, src, k, blocked, nullptr)) return true;
    stepPoint(p, src, k);
    return true;
}

// Points of a periodic orbit at its anchor, side by side for a period each: the longest run from
// the anchor, the arrival at the smallest |Z| with a plain difference, and there the plain step
// that turns careful and the arrival at the anchor. Each lane's operations are those of the
// general path (runPoint, arrive, stepPoint, carefulStep), in the same order; a lane whose move
// would take any other turn (a shorter run, a rebase, a state to keep or one that repeats, an
// escape, a number outside the range where the vector operations are exact) stops where its last
// whole move left it.
struct PeriodLanes {
    static constexpr size_t kLanes = 8;
    size_t count = 0;
    // the state at the anchor (scaled), with the cycle test's kept state
    alignas(64) double dr[kLanes], di[kLanes], m[kLanes];
    alignas(64) int64_t e[kLanes], iterations[kLanes], moves[kLanes];
    alignas(64) int64_t savedPlace[kLanes], savedExponent[kLanes];
    alignas(64) double savedRe[kLanes], savedIm[kLanes];
    // the point's own numbers: c's term of a plain difference; c's offset normalised at the
    // scale's exponent (gz: it is 0); B dc of the longest run, B dc x 2^eb (withB: both non-zero)
    alignas(64) double cr0[kLanes], ci0[kLanes];
    alignas(64) double gr[kLanes], gi[kLanes];
    alignas(64) int64_t ge[kLanes], gz[kLanes];
    alignas(64) double br[kLanes], bi[kLanes];
    alignas(64) int64_t eb[kLanes], withB[kLanes];
    // what a period gave: 0 nothing, 1 the anchor's move (the state at the smallest |Z| in
    // hr, hi, he and hm), 2 the whole period (the state at the anchor again)
    alignas(64) int64_t outcome[kLanes];
    alignas(64) int64_t outside[kLanes];  // the difference is outside the longest run's radius
    alignas(64) double hr[kLanes], hi[kLanes], hm[kLanes];
    alignas(64) int64_t he[kLanes];
    size_t point[kLanes];  // the point in each lane
};

// Points that take a run, side by side: the run applied (applyRun) and the arrival at its end
// (arrive, store), each lane the general path's operations in the same order. The run, its B dc
// and Z at the end (with its exponent) are each lane's own. A lane whose arrival would take any
// other turn (a rebase, a difference that settles into the other form, a number outside the range
// where the vector operations are exact) is left to the general path.
struct RunLanes {
    static constexpr size_t kLanes = 8;
    size_t count = 0;
    alignas(64) double dr[kLanes], di[kLanes];
    alignas(64) int64_t e[kLanes];
    alignas(64) double ar[kLanes], ai[kLanes];
    alignas(64) int64_t ea[kLanes];
    alignas(64) double br[kLanes], bi[kLanes];
    alignas(64) int64_t eb[kLanes], withB[kLanes];
    alignas(64) double zr[kLanes], zi[kLanes];
    alignas(64) int64_t ze[kLanes];
    alignas(64) double m[kLanes];  // |z|^2 after the run (out)
    alignas(64) int64_t outcome[kLanes];
    alignas(64) int64_t outside[kLanes];  // the difference is outside the longest run's radius  // 1: done, d and e hold the new difference in its form
    size_t point[kLanes];
    const BilinearRun* run[kLanes];
    int64_t steps[kLanes];
    int32_t to[kLanes];
};

// What the lanes read of the orbit: its longest run from the anchor and the two values every
// period passes through.
struct PeriodOrbit {
    double ar = 0, ai = 0;  // the run's A x 2^ea
    int64_t ea = 0;
    double r = 0;  // its radius r x 2^er
    int64_t er = 0;
    int64_t steps = 0;
    double h0r = 0, h0i = 0, h1r = 0, h1i = 0;  // Z at the smallest |Z| and at the anchor, scaled
    int64_t h0e = 0, h1e = 0;
    double h1Magnitude = 0;
    double z0r = 0, z0i = 0;  // Z at the smallest |Z| as the plain step reads it
    bool hotTiny = false;     // it or the next Z is tiny: a scaled difference steps carefully there
    int64_t placeAnchor = 0, placeHot = 0;
    double limit = 10;
    int64_t last = 0;
    bool withC = true, retire = false;
};

}  // namespace deepkernel_detail
#endif

HWY_BEFORE_NAMESPACE();
namespace deepkernel {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using deepkernel_detail::Kernel;

size_t QuadraticPass(DeepPoints& p, size_t begin, size_t end, const Kernel& k) {
    size_t out = begin;
    size_t src = begin;
#if HWY_TARGET != HWY_SCALAR
    const hn::CappedTag<double, deepkernel_detail::PeriodLanes::kLanes> d;
    const hn::Rebind<int64_t, decltype(d)> d64;
    const hn::Rebind<int32_t, decltype(d)> d32;
    using V = hn::Vec<decltype(d)>;
    const size_t lanes = hn::Lanes(d);
    const auto limit = hn::Set(d, k.limit);
    const auto two = hn::Set(d, 2.0);
    const auto tinyRef = hn::Set(d, kTinyReference);
    const auto plainFloor = hn::Set(d, deepform::kPlainFloor);
    const auto low = hn::Set(d, deepform::kScaledLow), high = hn::Set(d, deepform::kScaledHigh);
    const auto zero = hn::Zero(d);
    const auto zero32 = hn::Zero(d32);
    const auto one32 = hn::Set(d32, 1);
    const auto saveFrom = hn::Set(d32, kCycleSaveFrom);
    const hn::RebindToUnsigned<decltype(d64)> du64;
    const auto bias = hn::Set(d64, 1023);
    const auto beforePlain = hn::Set(d64, deepform::kPlainFrom - 1);
    const auto termFrom = hn::Set(d64, deepform::kTermFrom);
    const auto one = hn::Set(d, 1.0);
    // a difference settled in vectors: normal, and 2^-ilogb of it a normal double
    const auto settleBound = hn::Set(d, 0x1p1000);
    const auto minNormal = hn::Set(d, 0x1p-1022);
    // x1 y1 - x2 y2 (or +), as IEEE arithmetic gives it, without computing a product of two small
    // numbers that lies below the normal range (each costs the processor a hundred cycles or more;
    // they are everyday where a part of Z is 0, as on the real axis or at c = i, and the plain
    // difference is below 2^-511). A product of factors below 2^-512 and 2^-511 is below 2^-1023,
    // under half a unit in the last place of any double of at least 2^-969: where the other product
    // is that large, the sum is the other product to the last bit, and 0 stands in for the small
    // one. Any other block takes the products as they come.
    const auto smallFactor = hn::Set(d, 0x1p-512), smallOther = hn::Set(d, 0x1p-511);
    const auto largeProduct = hn::Set(d, 0x1p-969);
    // (`small`: whether a first factor of the block, x1 or x2, lies below 2^-512 at all)
    const auto products = [&](V x1, V y1, V x2, V y2, bool subtract, bool small) HWY_ATTR {
        const auto combine = [&](V a, V b) HWY_ATTR { return subtract ? hn::Sub(a, b) : hn::Add(a, b); };
        if (!small) return combine(hn::Mul(x1, y1), hn::Mul(x2, y2));
        const auto small1 = hn::And(hn::Lt(hn::Abs(x1), smallFactor), hn::Lt(hn::Abs(y1), smallOther));
        const auto small2 = hn::And(hn::Lt(hn::Abs(x2), smallFactor), hn::Lt(hn::Abs(y2), smallOther));
        if (hn::AllFalse(d, hn::Or(small1, small2))) return combine(hn::Mul(x1, y1), hn::Mul(x2, y2));
        const auto p1 = hn::Mul(hn::IfThenZeroElse(small1, x1), y1);
        const auto p2 = hn::Mul(hn::IfThenZeroElse(small2, x2), y2);
        const auto covered1 = hn::Or(hn::Not(small1), hn::Ge(hn::Abs(p2), largeProduct));
        const auto covered2 = hn::Or(hn::Not(small2), hn::Ge(hn::Abs(p1), largeProduct));
        if (hn::AllTrue(d, hn::And(covered1, covered2))) return combine(p1, p2);
        return combine(hn::Mul(x1, y1), hn::Mul(x2, y2));
    };
    // 0, or a magnitude whose square is a normal double
    const auto anySmall = [&](V a, V b) HWY_ATTR {
        return !hn::AllFalse(d, hn::Lt(hn::Min(hn::Abs(a), hn::Abs(b)), smallFactor));
    };
    const auto squareLow = hn::Set(d, 0x1p-500), squareHigh = hn::Set(d, 0x1p500);
    const auto squareSafe = [&](V v) HWY_ATTR {
        const auto a = hn::Abs(v);
        return hn::Or(hn::Eq(a, hn::Zero(d)), hn::And(hn::Ge(a, squareLow), hn::Le(a, squareHigh)));
    };
    // deepform::flushed
    const auto flush = [&](V v) HWY_ATTR { return hn::IfThenZeroElse(hn::Lt(hn::Abs(v), minNormal), v); };
    const bool cycles = k.onRetire != nullptr;
    // the arrays' data, read once: the stores below cannot move them
    double* const dR = p.dr.data();
    double* const dI = p.di.data();
    double* const mag = p.m.data();
    double* const tt = p.t.data();
    double* const cR = p.cr.data();
    double* const cI = p.ci.data();
    int32_t* const index = p.index.data();
    int32_t* const iterations = p.iterations.data();
    int32_t* const moves = p.moves.data();
    const int32_t* const orbits = p.orbit.data();
    int32_t* const exponents = p.exponent.data();
    while (end - src >= lanes) {
        // Points that escaped leave (to the handler, in their order) while the others step in
        // vectors; a block where all escaped goes the scalar way.
        const auto live = hn::Le(hn::LoadU(d, mag + src), limit);
        const bool escapes = !hn::AllTrue(d, live);
        bool vector = !hn::AllFalse(d, live);
        const int32_t orbit = orbits[src];
        const auto index32 = hn::LoadU(d32, index + src);
        const auto iter32 = hn::LoadU(d32, iterations + src);
        const auto moves32 = hn::LoadU(d32, moves + src);
        if (vector) vector = hn::AllTrue(d32, hn::Eq(hn::LoadU(d32, orbits + src), hn::Set(d32, orbit)));
        if (vector) vector = hn::AllFalse(d32, hn::Gt(iter32, hn::Set(d32, k.step)));
        // The cycle test: a block none of whose points repeats its kept state goes on in vectors,
        // the states of those at a power of two kept (as the scalar test keeps them).
        bool keep = false;
        if (vector && cycles) {
            const auto compared = hn::Gt(moves32, saveFrom);
            if (!hn::AllFalse(d32, compared)) {
                const double* const savedRe = p.savedRe.data();
                const double* const savedIm = p.savedIm.data();
                const auto place = hn::Or(hn::PromoteTo(d64, index32),
                                          hn::Set(d64, static_cast<int64_t>(static_cast<uint64_t>(orbit) << 32)));
                auto same = hn::And(hn::Eq(hn::LoadU(d64, p.savedPlace.data() + src), place),
                                    hn::Eq(hn::PromoteTo(d64, hn::LoadU(d32, p.savedExponent.data() + src)),
                                           hn::PromoteTo(d64, hn::LoadU(d32, exponents + src))));
                same = hn::And(same, hn::Eq(hn::BitCast(d64, hn::LoadU(d, savedRe + src)),
                                            hn::BitCast(d64, hn::LoadU(d, dR + src))));
                same = hn::And(same, hn::Eq(hn::BitCast(d64, hn::LoadU(d, savedIm + src)),
                                            hn::BitCast(d64, hn::LoadU(d, dI + src))));
                same = hn::And(same, hn::Gt(hn::PromoteTo(d64, moves32), hn::Set(d64, kCycleSaveFrom)));
                if (!hn::AllFalse(d64, same)) vector = false;
            }
            const auto power = hn::And(hn::Gt(moves32, hn::Sub(saveFrom, one32)), hn::Eq(hn::And(moves32, hn::Sub(moves32, one32)), zero32));
            keep = !hn::AllFalse(d32, power);
        }
        const deepkernel_detail::OrbitRef& o = k.orbits[orbit];
        if (vector && o.table != nullptr) {
            // a point that may skip a run goes the scalar way
            for (size_t j = 0; j < lanes && vector; ++j)
                if (deepkernel_detail::mayRun(p, src + j, k)) vector = false;
        }
        if (vector && o.endAt != std::numeric_limits<int64_t>::max())
            vector = hn::AllTrue(d32, hn::Lt(hn::Add(index32, hn::Set(d32, 2)),
                                             hn::Set(d32, static_cast<int32_t>(std::min<int64_t>(o.endAt, INT32_MAX)))));
        if (vector) {
            const auto e32 = hn::LoadU(d32, exponents + src);
            const auto scaled = hn::RebindMask(d, hn::Ne(hn::PromoteTo(d64, e32), hn::Zero(d64)));
            // Points that started together share their index until one rebases: one value for all.
            const int32_t first = index[src];
            V z0r, z0i, z1r, z1i;
            if (hn::AllTrue(d32, hn::Eq(index32, hn::Set(d32, first)))) {
                z0r = hn::Set(d, o.z[first].re);
                z0i = hn::Set(d, o.z[first].im);
                z1r = hn::Set(d, o.z[first + 1].re);
                z1i = hn::Set(d, o.z[first + 1].im);
            } else {
                const auto idx = hn::ShiftLeft<1>(hn::PromoteTo(d64, index32));
                const double* base = reinterpret_cast<const double*>(o.z);
                z0r = hn::GatherIndex(d, base, idx);
                z0i = hn::GatherIndex(d, base + 1, idx);
                z1r = hn::GatherIndex(d, base + 2, idx);
                z1i = hn::GatherIndex(d, base + 3, idx);
            }
            const auto tiny0 = hn::Lt(hn::Max(hn::Abs(z0r), hn::Abs(z0i)), tinyRef);
            const auto tiny1 = hn::Lt(hn::Max(hn::Abs(z1r), hn::Abs(z1i)), tinyRef);
            if (!hn::AllFalse(d, hn::And(live, hn::And(scaled, hn::Or(tiny0, tiny1))))) {
                vector = false;
            } else {
                const auto dr = hn::LoadU(d, dR + src), di = hn::LoadU(d, dI + src);
                const auto t = hn::LoadU(d, tt + src);
                const auto ar = hn::Add(hn::Mul(two, z0r), hn::Mul(dr, t));
                const auto ai = hn::Add(hn::Mul(two, z0i), hn::Mul(di, t));
                const bool smallD = anySmall(dr, di);
                const auto nr = hn::Add(products(dr, ar, di, ai, true, smallD), hn::LoadU(d, cR + src));
                const auto ni = hn::Add(products(dr, ai, di, ar, false, smallD), hn::LoadU(d, cI + src));
                const auto a = hn::Max(hn::Abs(nr), hn::Abs(ni));
                const auto isZero = hn::Eq(a, zero);
                // the form stays: settle would change nothing
                // (a plain one falling below the floor, or to 0, takes the careful step)
                const auto keepsPlain = hn::AndNot(scaled, hn::Ge(a, plainFloor));
                const auto keepsScaled = hn::And(scaled, hn::Or(hn::And(hn::Ge(a, low), hn::Le(a, high)), isZero));
                // a scaled difference grown past its bound is settled here, as settle() does it
                const auto grows = hn::And(live, hn::And(scaled, hn::And(hn::Gt(a, high), hn::Lt(a, settleBound))));
                if (!hn::AllTrue(d, hn::Or(hn::Not(live), hn::Or(hn::Or(keepsPlain, keepsScaled), grows)))) {
                    vector = false;
                } else {
                    auto ndr = nr, ndi = ni;
                    auto nt = t;
                    auto na = a;
                    auto nowScaled = scaled;
                    const bool settles = !hn::AllFalse(d, grows);
                    V ncr, nci, nexp;
                    if (settles) {
                        const auto grows64 = hn::RebindMask(d64, grows);
                        // k = ilogb(a), a normal: its exponent bits
                        const auto k = hn::IfThenElseZero(
                            grows64, hn::Sub(hn::BitCast(d64, hn::ShiftRight<52>(hn::BitCast(du64, a))), bias));
                        // d x 2^-k: max(|re|, |im|) in [1, 2), each part rounded once as ldexp rounds it
                        const auto down = hn::BitCast(d, hn::ShiftLeft<52>(hn::Sub(bias, k)));
                        ndr = hn::Mul(nr, down);
                        ndi = hn::Mul(ni, down);
                        const auto e64 = hn::PromoteTo(d64, e32);
                        const auto settled = hn::Add(e64, k);
                        const auto plain64 = hn::And(grows64, hn::Gt(settled, beforePlain));
                        const auto plain = hn::RebindMask(d, plain64);
                        // from kPlainFrom on the point is plain: d x 2^exponent, a normal factor
                        const auto up = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(hn::IfThenElseZero(plain64, settled), bias)));
                        ndr = hn::Mul(ndr, up);
                        ndi = hn::Mul(ndi, up);
                        const auto newExponent = hn::IfThenZeroElse(plain64, settled);
                        nexp = hn::ConvertTo(d, newExponent);
                        // t: 1 plain, 0 below kTermFrom, else 2^exponent
                        const auto pow = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(hn::IfThenElseZero(grows64, newExponent), bias)));
                        nt = hn::IfThenElse(grows,
                                            hn::IfThenElse(plain, one,
                                                           hn::IfThenZeroElse(hn::RebindMask(d, hn::Lt(newExponent, termFrom)), pow)),
                                            t);
                        // c's term: the old one is g x 2^(E - e) to the last bit, or 0 where that
                        // lay below 2^-1022; the exponent only grew, so g x 2^(E - e') is the old
                        // term x 2^-k, rounded once (x 2^e' more where the point turns plain; a
                        // term that went to 0 there was below 2^-1022 already)
                        ncr = flush(hn::Mul(hn::LoadU(d, cR + src), down));
                        nci = flush(hn::Mul(hn::LoadU(d, cI + src), down));
                        ncr = flush(hn::Mul(ncr, up));
                        nci = flush(hn::Mul(nci, up));
                        na = hn::IfThenElse(grows, hn::Max(hn::Abs(ndr), hn::Abs(ndi)), a);
                        nowScaled = hn::AndNot(plain, scaled);
                    }
                    const auto zr = hn::Add(z1r, hn::Mul(ndr, nt)), zi = hn::Add(z1i, hn::Mul(ndi, nt));
                    const auto m = products(zr, zr, zi, zi, false, anySmall(zr, zi));
                    // A plain difference may rebase (|z| < |d|): tested here as stepPoint tests it
                    // where no square leaves the normal range (there the common power of two it
                    // takes out changes no bit of the comparison). A point that rebases goes on
                    // from its whole z, plain, at the critical orbit's start; blocks with parts
                    // outside that range go the scalar way.
                    const auto far = hn::Ge(hn::Max(hn::Abs(zr), hn::Abs(zi)), hn::Mul(two, na));
                    const auto mayRebase = hn::And(live, hn::AndNot(hn::Or(nowScaled, far), hn::Le(m, limit)));
                    bool unsure = false, rebases = false;
                    auto rebase = hn::And(mayRebase, hn::Lt(m, zero));  // none
                    if (!hn::AllFalse(d, mayRebase)) {
                        const auto square = hn::And(hn::And(squareSafe(zr), squareSafe(zi)),
                                                    hn::And(squareSafe(ndr), squareSafe(ndi)));
                        unsure = !hn::AllFalse(d, hn::AndNot(square, mayRebase));
                        const auto dm = hn::Add(hn::Mul(ndr, ndr), hn::Mul(ndi, ndi));
                        rebase = hn::And(mayRebase, hn::Lt(m, dm));
                        rebases = !hn::AllFalse(d, rebase);
                        if (rebases) {
                            ndr = hn::IfThenElse(rebase, zr, ndr);
                            ndi = hn::IfThenElse(rebase, zi, ndi);
                        }
                    }
                    if (unsure) {
                        vector = false;
                    } else {
                        if (keep)
                            for (size_t j = 0; j < lanes; ++j)
                                deepkernel_detail::keepState(p, src + j);
                        const auto next32 = hn::Add(index32, one32);
                        const auto nextIndex =
                            hn::IfThenElse(hn::Eq(next32, hn::Set(d32, o.wrapAt)), hn::Set(d32, o.periodFrom), next32);
                        // the points that rebased, one bit each: index 0 of the critical orbit
                        uint8_t rebased[8] = {};
                        if (rebases) hn::StoreMaskBits(d, rebase, rebased);
                        const auto rebasedAt = [&](size_t j) { return ((rebased[j / 8] >> (j % 8)) & 1) != 0; };
                        if (escapes) {
                            // lane by lane: the escaped points to the handler, the others moved
                            // down with their new state
                            HWY_ALIGN double newR[8], newI[8], newM[8], newT[8], newCr[8], newCi[8];
                            HWY_ALIGN int32_t newIndex[8], newExponent[8];
                            hn::Store(ndr, d, newR);
                            hn::Store(ndi, d, newI);
                            hn::Store(m, d, newM);
                            hn::StoreU(nextIndex, d32, newIndex);
                            if (settles) {
                                hn::Store(nt, d, newT);
                                hn::Store(ncr, d, newCr);
                                hn::Store(nci, d, newCi);
                                hn::StoreU(hn::DemoteTo(d32, nexp), d32, newExponent);
                            }
                            for (size_t j = 0; j < lanes; ++j, ++src) {
                                if (!(p.m[src] <= k.limit)) {
                                    k.onEscape(p.get(src), k.context);
                                    continue;
                                }
                                if (out != src) p.moveDown(src, out);
                                p.moves[out] += 1;
                                p.dr[out] = newR[j];
                                p.di[out] = newI[j];
                                p.m[out] = newM[j];
                                p.index[out] = newIndex[j];
                                p.iterations[out] += 1;
                                if (rebasedAt(j)) {
                                    p.index[out] = 0;
                                    p.orbit[out] = k.critical;
                                }
                                if (settles) {
                                    p.t[out] = newT[j];
                                    p.cr[out] = newCr[j];
                                    p.ci[out] = newCi[j];
                                    p.exponent[out] = newExponent[j];
                                }
                                ++out;
                            }
                            continue;
                        }
                        hn::StoreU(ndr, d, dR + out);
                        hn::StoreU(ndi, d, dI + out);
                        hn::StoreU(m, d, mag + out);
                        hn::StoreU(nextIndex, d32, index + out);
                        hn::StoreU(hn::Add(iter32, one32), d32, iterations + out);
                        hn::StoreU(hn::Add(moves32, one32), d32, moves + out);
                        if (settles) {
                            hn::StoreU(nt, d, tt + out);
                            hn::StoreU(ncr, d, cR + out);
                            hn::StoreU(nci, d, cI + out);
                            hn::StoreU(hn::DemoteTo(d32, nexp), d32, exponents + out);
                        }
                        if (out != src) {
                            for (size_t j = 0; j < lanes; ++j) {
                                p.x[out + j] = p.x[src + j];
                                p.y[out + j] = p.y[src + j];
                                p.orbit[out + j] = p.orbit[src + j];
                                p.level[out + j] = p.level[src + j];
                                if (!settles) {
                                    p.exponent[out + j] = p.exponent[src + j];
                                    p.t[out + j] = p.t[src + j];
                                    p.cr[out + j] = p.cr[src + j];
                                    p.ci[out + j] = p.ci[src + j];
                                }
                                p.gr[out + j] = p.gr[src + j];
                                p.gi[out + j] = p.gi[src + j];
                                p.savedPlace[out + j] = p.savedPlace[src + j];
                                p.savedExponent[out + j] = p.savedExponent[src + j];
                                p.savedRe[out + j] = p.savedRe[src + j];
                                p.savedIm[out + j] = p.savedIm[src + j];
                            }
                        }
                        if (rebases)
                            for (size_t j = 0; j < lanes; ++j)
                                if (rebasedAt(j)) {
                                    p.index[out + j] = 0;
                                    p.orbit[out + j] = k.critical;
                                }
                        src += lanes;
                        out += lanes;
                        continue;
                    }
                }
            }
        }
        for (size_t j = 0; j < lanes; ++j, ++src) {
            if (!deepkernel_detail::onePoint(p, src, k)) continue;
            if (out != src) p.moveDown(src, out);
            ++out;
        }
    }
#endif
    for (; src < end; ++src) {
        if (!deepkernel_detail::onePoint(p, src, k)) continue;
        if (out != src) p.moveDown(src, out);
        ++out;
    }
    return out;
}


// The numbers with an exponent of their own (deepform, bilinear.h) in vectors, lane by lane the
// same bits; a lane's `ok` falls where a value leaves the range where they are exact.
struct LaneOps {
    using D = hn::CappedTag<double, 8>;
    using DI = hn::RebindToSigned<D>;
    using DU = hn::RebindToUnsigned<D>;
    using VD = hn::Vec<D>;
    using VI = hn::Vec<DI>;
    using MI = hn::Mask<DI>;
    using MD = hn::Mask<D>;
    D d;
    DI di;
    DU du;
    VI bias() const { return hn::Set(di, 1023); }
    MD asD(MI m) const { return hn::RebindMask(d, m); }
    MI asI(MD m) const { return hn::RebindMask(di, m); }
    // 2^k for k in [-1022, 1023]
    VD pow2(VI k) const { return hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(k, bias()))); }
    // the biased exponent of a non-negative double
    VI biased(VD a) const { return hn::BitCast(di, hn::ShiftRight<52>(hn::BitCast(du, a))); }
    MI inRange(VI k, int64_t lo, int64_t hi) const {
        return hn::And(hn::Not(hn::Lt(k, hn::Set(di, lo))), hn::Not(hn::Gt(k, hn::Set(di, hi))));
    }
    VD sum2(VD re, VD im) const { return hn::Add(hn::Mul(re, re), hn::Mul(im, im)); }
    // deepform::squaredMagnitude from a normalised value's |m|^2 (in [1, 8)) and twice its
    // exponent: 0 far below the range, as ldexpClamped gives it; `ok` falls where the result would
    // be subnormal or beyond the range
    VD squareTimes(VD ss, VI twice, MI& ok) const {
        const MI under = hn::Lt(twice, hn::Set(di, -1078));  // below 2^-1076 whatever ss
        ok = hn::And(ok, hn::Or(under, inRange(twice, -1022, 1023)));
        return hn::IfThenZeroElse(asD(under), hn::Mul(ss, pow2(hn::IfThenElseZero(hn::AndNot(under, ok), twice))));
    }
    // deepform::normalised (and wideNormalised within +-2^29) of a finite normal non-zero value
    void normalise(VD& re, VD& im, VI& e, MI& ok) const {
        const VD a = hn::Max(hn::Abs(re), hn::Abs(im));
        const VI be = biased(a);
        ok = hn::And(ok, asI(hn::And(hn::IsFinite(re), hn::IsFinite(im))));
        ok = hn::And(ok, inRange(be, 1, 2045));
        const VI k = hn::IfThenElseZero(ok, hn::Sub(be, bias()));
        const VD s = pow2(hn::Neg(k));
        re = hn::Mul(re, s);
        im = hn::Mul(im, s);
        e = hn::Add(e, k);
        ok = hn::And(ok, inRange(e, -(int64_t{1} << 29) + 1, (int64_t{1} << 29) - 1));
    }
    // deepform::add(a, b) of two non-zero values
    void add(VD ar, VD ai, VI ae, VD br, VD bi, VI be, VD& sr, VD& si, VI& se, MI& ok) const {
        const MI first = hn::Not(hn::Lt(ae, be));
        const MD firstD = asD(first);
        const VD bigR = hn::IfThenElse(firstD, ar, br), bigI = hn::IfThenElse(firstD, ai, bi);
        const VD smallR = hn::IfThenElse(firstD, br, ar), smallI = hn::IfThenElse(firstD, bi, ai);
        const VI bigE = hn::IfThenElse(first, ae, be), smallE = hn::IfThenElse(first, be, ae);
        const VI shift = hn::Sub(smallE, bigE);
        const MI dropped = hn::Lt(shift, hn::Set(di, -120));
        const VD f = pow2(hn::Max(shift, hn::Set(di, -120)));
        VD r = hn::Add(bigR, hn::Mul(smallR, f)), i = hn::Add(bigI, hn::Mul(smallI, f));
        VI e = bigE;
        MI fine = hn::Not(dropped);
        normalise(r, i, e, fine);
        ok = hn::And(ok, hn::Or(dropped, fine));
        const MD droppedD = asD(dropped);
        sr = hn::IfThenElse(droppedD, bigR, r);
        si = hn::IfThenElse(droppedD, bigI, i);
        se = hn::IfThenElse(dropped, bigE, e);
    }
    // applyRun: A d + B dc, the run's A x 2^ea, B dc x 2^eb (withB: both non-zero), d non-zero
    void applyRun(VD dr, VD dI, VI e, VD ar, VD ai, VI ea, VD t2r, VD t2i, VI e2, MI withB, VD& nr, VD& ni, VI& ne,
                  MI& ok) const {
        const VD t1r = hn::Sub(hn::Mul(ar, dr), hn::Mul(ai, dI)), t1i = hn::Add(hn::Mul(ar, dI), hn::Mul(ai, dr));
        const VI e1 = hn::Add(ea, e);
        const MI firstLarger = hn::Not(hn::Lt(e1, e2));
        const VI gap = hn::IfThenElse(firstLarger, hn::Sub(e2, e1), hn::Sub(e1, e2));  // <= 0
        ok = hn::And(ok, hn::Or(hn::Not(withB), hn::Not(hn::Lt(gap, hn::Set(di, -1022)))));
        const VD f = pow2(hn::Max(gap, hn::Set(di, -1022)));
        const MD largerD = asD(firstLarger);
        nr = hn::IfThenElse(largerD, hn::Add(t1r, hn::Mul(t2r, f)), hn::Add(hn::Mul(t1r, f), t2r));
        ni = hn::IfThenElse(largerD, hn::Add(t1i, hn::Mul(t2i, f)), hn::Add(hn::Mul(t1i, f), t2i));
        ne = hn::IfThenElse(firstLarger, e1, e2);
        const MD withBD = asD(withB);
        nr = hn::IfThenElse(withBD, nr, t1r);
        ni = hn::IfThenElse(withBD, ni, t1i);
        ne = hn::IfThenElse(withB, ne, e1);
        normalise(nr, ni, ne, ok);
    }
    // arrive at Z with the difference n (normalised, non-zero): z = Z + n, |z|^2 in m, and false
    // in ok where |z| < |n| with |z|^2 within the limit (a rebase)
    void arrival(VD zr, VD zi, VI ze, VD nr, VD ni, VI ne, VD limit, VD& m, MI& ok) const {
        VD sr, si;
        VI se;
        add(zr, zi, ze, nr, ni, ne, sr, si, se, ok);
        const VD ss = sum2(sr, si);
        m = squareTimes(ss, hn::Add(se, se), ok);
        // smaller(z, n): |z|^2 of z's mantissa (at least 1) against n's brought to z's exponent,
        // which lies below 2^-1019 where the exponents are that far apart (never smaller)
        const VI rel = hn::Add(hn::Sub(ne, se), hn::Sub(ne, se));
        ok = hn::And(ok, hn::Not(hn::Gt(rel, hn::Set(di, 1023))));
        const MI far = hn::Lt(rel, hn::Set(di, -1022));
        const MI smaller = hn::AndNot(
            far, asI(hn::Lt(ss, hn::Mul(sum2(nr, ni), pow2(hn::IfThenElseZero(hn::AndNot(far, ok), rel))))));
        ok = hn::AndNot(hn::And(asI(hn::Le(m, limit)), smaller), ok);
    }
};

// One run of each lane (RunLanes).
void RunStep(deepkernel_detail::RunLanes& b, double limitValue) {
    const LaneOps o;
    using VD = LaneOps::VD;
    using VI = LaneOps::VI;
    using MI = LaneOps::MI;
    const size_t lanes = hn::Lanes(o.d);
    const VD limit = hn::Set(o.d, limitValue);
    const VI zeroI = hn::Zero(o.di);
    for (size_t at = 0; at < b.count; at += lanes) {
        const VD dr = hn::Load(o.d, b.dr + at), dI = hn::Load(o.d, b.di + at);
        const VI e = hn::Load(o.di, b.e + at);
        MI ok = o.asI(hn::Or(hn::Ne(dr, hn::Zero(o.d)), hn::Ne(dI, hn::Zero(o.d))));
        VD nr, ni;
        VI ne;
        o.applyRun(dr, dI, e, hn::Load(o.d, b.ar + at), hn::Load(o.d, b.ai + at), hn::Load(o.di, b.ea + at),
                   hn::Load(o.d, b.br + at), hn::Load(o.d, b.bi + at), hn::Load(o.di, b.eb + at),
                   hn::Ne(hn::Load(o.di, b.withB + at), zeroI), nr, ni, ne, ok);
        VD m;
        o.arrival(hn::Load(o.d, b.zr + at), hn::Load(o.d, b.zi + at), hn::Load(o.di, b.ze + at), nr, ni, ne, limit, m,
                  ok);
        // stored in its form: plain from kPlainFrom on (at least the plain floor), else scaled
        const MI plain = hn::Not(hn::Lt(ne, hn::Set(o.di, deepform::kPlainFrom)));
        ok = hn::And(ok, hn::Not(hn::Gt(ne, hn::Set(o.di, 1023))));
        ok = hn::And(ok, hn::Not(hn::Lt(ne, hn::Set(o.di, -(int64_t{1} << 30)))));
        const VD toPlain = o.pow2(hn::IfThenElseZero(hn::And(ok, plain), ne));
        const VD pr = hn::Mul(nr, toPlain), pi = hn::Mul(ni, toPlain);
        const MI floor = o.asI(hn::Ge(hn::Max(hn::Abs(pr), hn::Abs(pi)), hn::Set(o.d, deepform::kPlainFloor)));
        ok = hn::And(ok, hn::Or(hn::Not(plain), floor));
        const auto plainD = o.asD(plain);
        hn::Store(hn::IfThenElse(plainD, pr, nr), o.d, b.dr + at);
        hn::Store(hn::IfThenElse(plainD, pi, ni), o.d, b.di + at);
        hn::Store(hn::IfThenZeroElse(plain, ne), o.di, b.e + at);
        hn::Store(m, o.d, b.m + at);
        hn::Store(hn::IfThenElseZero(ok, hn::Set(o.di, 1)), o.di, b.outcome + at);
    }
}

// One period of each lane (PeriodLanes).
void PeriodStep(deepkernel_detail::PeriodLanes& b, const deepkernel_detail::PeriodOrbit& c) {
    const hn::CappedTag<double, deepkernel_detail::PeriodLanes::kLanes> d;
    const hn::RebindToSigned<decltype(d)> di;
    const hn::RebindToUnsigned<decltype(d)> du;
    using VD = hn::Vec<decltype(d)>;
    using VI = hn::Vec<decltype(di)>;
    using MI = hn::Mask<decltype(di)>;
    const size_t lanes = hn::Lanes(d);
    const VI bias = hn::Set(di, 1023), zeroI = hn::Zero(di);
    const auto asD = [&](MI m) HWY_ATTR { return hn::RebindMask(d, m); };
    const auto asI = [&](hn::Mask<decltype(d)> m) HWY_ATTR { return hn::RebindMask(di, m); };
    // 2^k for k in [-1022, 1023]
    const auto pow2 = [&](VI k) HWY_ATTR { return hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(k, bias))); };
    // the biased exponent of a non-negative double
    const auto biased = [&](VD a) HWY_ATTR {
        return hn::BitCast(di, hn::ShiftRight<52>(hn::BitCast(du, a)));
    };
    const auto inRange = [&](VI k, int64_t lo, int64_t hi) HWY_ATTR {
        return hn::And(hn::Not(hn::Lt(k, hn::Set(di, lo))), hn::Not(hn::Gt(k, hn::Set(di, hi))));
    };
    const LaneOps ops;
    const auto normalise = [&](VD& re, VD& im, VI& e, MI& ok) HWY_ATTR { ops.normalise(re, im, e, ok); };
    const auto add = [&](VD ar, VD ai, VI ae, VD br, VD bi, VI be, VD& sr, VD& si, VI& se, MI& ok) HWY_ATTR {
        ops.add(ar, ai, ae, br, bi, be, sr, si, se, ok);
    };
    const auto sum2 = [&](VD re, VD im) HWY_ATTR { return hn::Add(hn::Mul(re, re), hn::Mul(im, im)); };
    const VD limit = hn::Set(d, c.limit);
    const VI last = hn::Set(di, c.last);
    const VI saveFrom = hn::Set(di, kCycleSaveFrom), one = hn::Set(di, 1);
    // Brent's schedule: a state kept at this move (the general path keeps it), or compared
    const auto savedAt = [&](VI n) HWY_ATTR {
        return hn::And(hn::Not(hn::Lt(n, saveFrom)), hn::Eq(hn::And(n, hn::Sub(n, one)), zeroI));
    };
    for (size_t at = 0; at < b.count; at += lanes) {
        const VD dr = hn::Load(d, b.dr + at), dI = hn::Load(d, b.di + at);
        const VI e = hn::Load(di, b.e + at);
        const VI iterations = hn::Load(di, b.iterations + at), moves = hn::Load(di, b.moves + at);
        // before the anchor's move: not escaped, within the last step, no state to keep or repeat
        MI ok = asI(hn::Le(hn::Load(d, b.m + at), limit));
        ok = hn::And(ok, hn::Not(hn::Gt(iterations, last)));
        const VI savedPlace = hn::Load(di, b.savedPlace + at), savedExponent = hn::Load(di, b.savedExponent + at);
        const VI savedRe = hn::BitCast(di, hn::Load(d, b.savedRe + at)), savedIm = hn::BitCast(di, hn::Load(d, b.savedIm + at));
        if (c.retire) {
            const MI repeats = hn::And(hn::And(hn::Gt(moves, saveFrom), hn::Eq(savedPlace, hn::Set(di, c.placeAnchor))),
                                       hn::And(hn::Eq(savedExponent, e),
                                               hn::And(hn::Eq(savedRe, hn::BitCast(di, dr)), hn::Eq(savedIm, hn::BitCast(di, dI)))));
            ok = hn::AndNot(hn::Or(repeats, savedAt(moves)), ok);
        }
        // the size of the difference (magnitudeOf) inside the longest run's radius
        VD wr = dr, wi = dI;
        VI we = e;
        normalise(wr, wi, we, ok);
        VD size = hn::Sqrt(sum2(wr, wi));
        VI se = we;
        {
            const VI k = hn::Sub(biased(size), bias);  // size in [1, 2 sqrt 2)
            size = hn::Mul(size, pow2(hn::Neg(k)));
            se = hn::Add(se, k);
        }
        const VI er = hn::Set(di, c.er);
        const MI inside = hn::Or(hn::Lt(se, er), hn::And(hn::Eq(se, er), asI(hn::Lt(size, hn::Set(d, c.r)))));
        hn::Store(hn::IfThenZeroElse(inside, hn::Set(di, 1)), di, b.outside + at);
        ok = hn::And(ok, inside);
        // applyRun: A d + B dc
        const VD ar = hn::Set(d, c.ar), ai = hn::Set(d, c.ai);
        const VD t1r = hn::Sub(hn::Mul(ar, dr), hn::Mul(ai, dI)), t1i = hn::Add(hn::Mul(ar, dI), hn::Mul(ai, dr));
        const VI e1 = hn::Add(hn::Set(di, c.ea), e);
        const VD t2r = hn::Load(d, b.br + at), t2i = hn::Load(d, b.bi + at);
        const VI e2 = hn::Load(di, b.eb + at);
        const MI withB = hn::Ne(hn::Load(di, b.withB + at), zeroI);
        const MI firstLarger = hn::Not(hn::Lt(e1, e2));
        const VI gap = hn::IfThenElse(firstLarger, hn::Sub(e2, e1), hn::Sub(e1, e2));  // <= 0
        ok = hn::And(ok, hn::Or(hn::Not(withB), hn::Not(hn::Lt(gap, hn::Set(di, -1022)))));
        const VD f = pow2(hn::Max(gap, hn::Set(di, -1022)));
        const auto largerD = asD(firstLarger);
        VD nr = hn::IfThenElse(largerD, hn::Add(t1r, hn::Mul(t2r, f)), hn::Add(hn::Mul(t1r, f), t2r));
        VD ni = hn::IfThenElse(largerD, hn::Add(t1i, hn::Mul(t2i, f)), hn::Add(hn::Mul(t1i, f), t2i));
        VI ne = hn::IfThenElse(firstLarger, e1, e2);
        const auto withBD = asD(withB);
        nr = hn::IfThenElse(withBD, nr, t1r);
        ni = hn::IfThenElse(withBD, ni, t1i);
        ne = hn::IfThenElse(withB, ne, e1);
        normalise(nr, ni, ne, ok);
        // the arrival at the smallest |Z|: no drop of the difference, no rebase, plain there
        const VI h0e = hn::Set(di, c.h0e);
        ok = hn::And(ok, hn::Not(hn::Lt(hn::Sub(ne, h0e), hn::Set(di, -120))));
        VD zr, zi;
        VI ze;
        add(hn::Set(d, c.h0r), hn::Set(d, c.h0i), h0e, nr, ni, ne, zr, zi, ze, ok);
        const VD zz = sum2(zr, zi);
        const VD hm = ops.squareTimes(zz, hn::Add(ze, ze), ok);
        const VI rel = hn::Add(hn::Sub(ne, ze), hn::Sub(ne, ze));
        ok = hn::And(ok, inRange(rel, -1022, 1023));
        const MI smaller = asI(hn::Lt(zz, hn::Mul(sum2(nr, ni), pow2(hn::IfThenElseZero(ok, rel)))));
        ok = hn::AndNot(hn::And(asI(hn::Le(hm, limit)), smaller), ok);
        // stored in its form: plain from kPlainFrom on (at least the plain floor), else scaled
        const MI plainHot = hn::Not(hn::Lt(ne, hn::Set(di, deepform::kPlainFrom)));
        ok = hn::And(ok, inRange(ne, -(int64_t{1} << 30), 1023));
        const VD toPlain = pow2(hn::IfThenElseZero(hn::And(ok, plainHot), ne));
        const VD plainR = hn::Mul(nr, toPlain), plainI = hn::Mul(ni, toPlain);
        const MI floor = asI(hn::Ge(hn::Max(hn::Abs(plainR), hn::Abs(plainI)), hn::Set(d, deepform::kPlainFloor)));
        ok = hn::And(ok, hn::Or(hn::Not(plainHot), floor));
        const auto plainHotD = asD(plainHot);
        const VD hr = hn::IfThenElse(plainHotD, plainR, nr), hI = hn::IfThenElse(plainHotD, plainI, ni);
        const VI he = hn::IfThenZeroElse(plainHot, ne);
        const VI iterationsHot = hn::Add(iterations, hn::Set(di, c.steps)), movesHot = hn::Add(moves, one);
        // before the move at the smallest |Z|
        MI okHot = hn::And(ok, asI(hn::Le(hm, limit)));
        okHot = hn::And(okHot, hn::Not(hn::Gt(iterationsHot, last)));
        if (c.retire) {
            const MI repeats =
                hn::And(hn::And(hn::Gt(movesHot, saveFrom), hn::Eq(savedPlace, hn::Set(di, c.placeHot))),
                        hn::And(hn::Eq(savedExponent, he),
                                hn::And(hn::Eq(savedRe, hn::BitCast(di, hr)), hn::Eq(savedIm, hn::BitCast(di, hI)))));
            okHot = hn::AndNot(hn::Or(repeats, savedAt(movesHot)), okHot);
        }
        // A plain difference: stepPoint's plain step (t = 1), below the plain floor. A scaled one:
        // careful at once where Z or the next Z is tiny (stepPoint), else not this path.
        const VD two = hn::Set(d, 2.0);
        const VD pr = hn::Add(hn::Mul(two, hn::Set(d, c.z0r)), hr), pi = hn::Add(hn::Mul(two, hn::Set(d, c.z0i)), hI);
        const VD sr = hn::Add(hn::Sub(hn::Mul(hr, pr), hn::Mul(hI, pi)), hn::Load(d, b.cr0 + at));
        const VD si = hn::Add(hn::Add(hn::Mul(hr, pi), hn::Mul(hI, pr)), hn::Load(d, b.ci0 + at));
        const MI belowFloor = asI(hn::Lt(hn::Max(hn::Abs(sr), hn::Abs(si)), hn::Set(d, deepform::kPlainFloor)));
        const MI hotTiny = c.hotTiny ? hn::Eq(zeroI, zeroI) : hn::Ne(zeroI, zeroI);
        okHot = hn::And(okHot, hn::Or(hn::And(plainHot, belowFloor), hn::AndNot(plainHot, hotTiny)));
        // carefulStep: delta (2Z + delta) + c's offset, each with its exponent
        VD xr = hr, xi = hI;
        VI xe = he;
        normalise(xr, xi, xe, okHot);
        VD ur, ui;
        VI ue;
        add(hn::Set(d, c.h0r), hn::Set(d, c.h0i), hn::Add(h0e, one), xr, xi, xe, ur, ui, ue, okHot);
        VD qr = hn::Sub(hn::Mul(xr, ur), hn::Mul(xi, ui)), qi = hn::Add(hn::Mul(xr, ui), hn::Mul(xi, ur));
        VI qe = hn::Add(xe, ue);
        normalise(qr, qi, qe, okHot);
        if (c.withC) {
            const MI gz = hn::Ne(hn::Load(di, b.gz + at), zeroI);
            VD vr, vi;
            VI ve;
            MI fine = hn::Not(gz);
            add(qr, qi, qe, hn::Load(d, b.gr + at), hn::Load(d, b.gi + at), hn::Load(di, b.ge + at), vr, vi, ve, fine);
            okHot = hn::And(okHot, hn::Or(gz, fine));
            const auto gzD = asD(gz);
            qr = hn::IfThenElse(gzD, qr, vr);
            qi = hn::IfThenElse(gzD, qi, vi);
            qe = hn::IfThenElse(gz, qe, ve);
        }
        // the arrival at the anchor: the difference dropped beside Z, scaled
        okHot = hn::And(okHot, hn::Lt(hn::Sub(qe, hn::Set(di, c.h1e)), hn::Set(di, -120)));
        okHot = hn::And(okHot, inRange(qe, -(int64_t{1} << 30), deepform::kPlainFrom - 1));
        const VI outcome = hn::IfThenElseZero(ok, hn::IfThenElse(okHot, hn::Set(di, 2), one));
        hn::Store(outcome, di, b.outcome + at);
        hn::Store(hr, d, b.hr + at);
        hn::Store(hI, d, b.hi + at);
        hn::Store(he, di, b.he + at);
        hn::Store(hm, d, b.hm + at);
        const auto okHotD = asD(okHot);
        hn::Store(hn::IfThenElse(okHotD, qr, dr), d, b.dr + at);
        hn::Store(hn::IfThenElse(okHotD, qi, dI), d, b.di + at);
        hn::Store(hn::IfThenElse(okHot, qe, e), di, b.e + at);
        hn::Store(hn::IfThenElse(okHotD, hn::Set(d, c.h1Magnitude), hn::Load(d, b.m + at)), d, b.m + at);
        hn::Store(hn::IfThenElse(okHot, hn::Add(iterationsHot, one), iterations), di, b.iterations + at);
        hn::Store(hn::IfThenElse(okHot, hn::Add(movesHot, one), moves), di, b.moves + at);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace deepkernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace deepkernel {
HWY_EXPORT(QuadraticPass);
HWY_EXPORT(PeriodStep);
HWY_EXPORT(RunStep);
}  // namespace deepkernel

namespace {

deepkernel_detail::Kernel kernelOf(const DeepReferences& refs, double escapeLimit) {
    deepkernel_detail::Kernel k;
    const bool julia = refs.view.formula == DeepFormula::Julia;
    for (size_t i = 0; i < refs.orbits.size() && i < 2; ++i) {
        const ReferenceOrbit& orbit = *refs.orbits[i];
        k.orbits[i].z = reinterpret_cast<const Complex*>(orbit.values.data());
        if (orbit.ended) k.orbits[i].endAt = static_cast<int64_t>(orbit.values.size());
        k.orbits[i].tiny = &orbit.tiny;
        if (orbit.periodic()) {
            k.orbits[i].wrapAt = orbit.wrapAt;
            k.orbits[i].periodFrom = orbit.periodFrom;
        }
        if (orbit.skips) {
            k.orbits[i].table = &orbit.table;
            k.orbits[i].growing = !orbit.ended && !orbit.periodic();
            // R is at most 2 eps |Z| with |Z|^2 at most the escape limit
            const BilinearSettings& s = orbit.table.settings();
            k.skipBelow = std::max(k.skipBelow, 2.0 * s.tolerance * std::sqrt(s.escapeLimit) * 1.0001);
            const size_t anchor = orbit.table.anchor();
            if (orbit.periodic() && anchor != SIZE_MAX) {
                deepkernel_detail::OrbitRef& o = k.orbits[i];
                const auto at = static_cast<int32_t>(anchor);
                o.hotIndex[0] = at == o.periodFrom ? o.wrapAt - 1 : at - 1;
                o.hotIndex[1] = at;
                for (int h = 0; h < 2; ++h) {
                    o.hotValue[h] = deepkernel_detail::listedValue(o, o.hotIndex[h]);
                    o.hotMagnitude[h] = deepform::squaredMagnitude(o.hotValue[h]);
                }
            }
        }
    }
    k.critical = julia ? 1 : 0;
    k.withC = !julia;
    k.scaleExponent = refs.view.scale.exponent;
    k.limit = escapeLimit;
    return k;
}

void ignore(const DeepPoint&, void*) {}

}  // namespace

size_t deepQuadraticPass(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs, double escapeLimit,
                         DeepEscapeHandler onEscape, DeepEscapeHandler onRetire, void* context, int32_t step) {
    deepkernel_detail::Kernel k = kernelOf(refs, escapeLimit);
    k.onEscape = onEscape;
    k.onRetire = onRetire;
    k.context = context;
    k.step = step;
    return HWY_DYNAMIC_DISPATCH(deepkernel::QuadraticPass)(points, begin, end, k);
}

namespace {

using deepkernel_detail::Kernel;
using deepkernel_detail::OrbitRef;
using deepkernel_detail::PeriodLanes;
using deepkernel_detail::RunLanes;

// Points [begin, end) on their own, as deepQuadraticRunPoints moves them. Most of a point's moves
// at depth are runs; once its difference has grown past every radius, what is left (some thirty
// steps to its escape at c = i) is the plain step alone, and the points of the range in that state
// take their steps side by side (a few lanes, each its own point, so their chains of operations
// overlap), each step exactly stepPoint's: a lane goes back to the point's own path whenever the
// step could be anything else.
class RunPoints {
public:
    RunPoints(DeepPoints& points, const Kernel& k, int32_t last, DeepRunStats* stats)
        : p_(points), k_(k), last_(last), stats_(stats), retire_(k.onRetire != nullptr) {
        for (int n = 0; n < 2; ++n) periods_[n] = periodOf(k.orbits[n]);
        for (int n = 0; n < 2 && laneOrbit_ < 0; ++n) {
            const Period& q = periods_[n];
            const OrbitRef& o = k.orbits[n];
            if (!q.on || deepform::isZero(o.hotValue[0]) || deepform::isZero(o.hotValue[1]) ||
                last_ > std::numeric_limits<int32_t>::max() - 2 * q.steps - 4)
                continue;
            laneOrbit_ = n;
            deepkernel_detail::PeriodOrbit& c = laneOrbitNumbers_;
            c.ar = q.run->a.re;
            c.ai = q.run->a.im;
            c.ea = q.run->ea;
            c.r = q.r;
            c.er = q.er;
            c.steps = q.steps;
            c.h0r = o.hotValue[0].m.re;
            c.h0i = o.hotValue[0].m.im;
            c.h0e = o.hotValue[0].e;
            c.h1r = o.hotValue[1].m.re;
            c.h1i = o.hotValue[1].m.im;
            c.h1e = o.hotValue[1].e;
            c.h1Magnitude = o.hotMagnitude[1];
            c.z0r = o.z[q.hot].re;
            c.z0i = o.z[q.hot].im;
            c.hotTiny = deepkernel_detail::tiny(o.z[q.hot]) || deepkernel_detail::tiny(o.z[q.hot + 1]);
            c.placeAnchor = deepkernel_detail::placeOf(n, q.anchor);
            c.placeHot = deepkernel_detail::placeOf(n, q.hot);
            c.limit = k.limit;
            c.last = last_;
            c.withC = k.withC;
            c.retire = retire_;
        }
    }

    void run(size_t begin, size_t end) {
        next_ = begin;
        end_ = end;
        begin_ = begin;
        active_ = 0;
        alone_.assign(end - begin, false);
        for (;;) {
            for (;;) {
                while (active_ < kLanes && !waitingPlain_.empty()) {
                    load(lanes_[active_++], waitingPlain_.back());
                    waitingPlain_.pop_back();
                }
                while (period_.count < PeriodLanes::kLanes && !waitingPeriod_.empty()) {
                    enter(waitingPeriod_.back());
                    waitingPeriod_.pop_back();
                }
                if (next_ < end_ && active_ < kLanes && period_.count < PeriodLanes::kLanes &&
                    runLanes_.count < RunLanes::kLanes) {
                    // a point that starts where a lane takes it goes there first (a lane that
                    // cannot move it hands it to its own path, which then moves it)
                    const size_t i = next_++;
                    const Next next = settled(i);
                    route(i, next == Next::Own ? own(i) : next);
                    continue;
                }
                break;
            }
            if (active_ == 0 && period_.count == 0 && runLanes_.count == 0 && next_ >= end_ && waitingPlain_.empty() &&
                waitingPeriod_.empty() && waitingRun_.empty())
                break;
            if (active_ > 0) plainRound();
            if (runLanes_.count > 0 && (runLanes_.count == RunLanes::kLanes || next_ >= end_ || active_ == 0)) runRound();
            if (period_.count > 0 && (period_.count == PeriodLanes::kLanes || next_ >= end_ || active_ == 0))
                periodRound();
        }
        if (stats_) stats_->steps += steps_;
    }

private:
    static constexpr size_t kLanes = 4;
    struct Lane {
        size_t i = 0;
        const OrbitRef* o = nullptr;
        double dr = 0, di = 0, t = 1, cr = 0, ci = 0, m = 0;
        int32_t index = 0, iterations = 0, moves = 0;
        // the state the cycle test kept, and what of it a repeat must match (only the point's own
        // path keeps a new one)
        int64_t savedPlace = 0, orbitPlace = 0;
        uint64_t savedRe = 0, savedIm = 0;
        bool savedPlain = false;
    };

    enum class Next { Done, Plain, Period, Run, Own };

    // Point i on its own path until it escapes, retires or passes the last step (Done), its next
    // move is the plain step alone (Plain), or it is at the anchor of the periodic orbit the period
    // lanes go round, scaled (Period). At least one move is made when it can.
    Next own(size_t i) {
        using namespace deepkernel_detail;
        for (;;) {
            if (!(p_.m[i] <= k_.limit)) {
                if (p_.iterations[i] <= last_) k_.onEscape(p_.get(i), k_.context);
                return Next::Done;
            }
            if (p_.iterations[i] > last_) return Next::Done;
            if (retire_ && cycleTest(p_, i, k_)) return Next::Done;
            p_.moves[i] += 1;
            if (!periodMove(i)) {
                const BilinearRun* run = nullptr;
                int64_t steps = 0;
                int32_t to = 0;
                bool blocked = false;
                if (mayRun(p_, i, k_)) run = chooseRun(p_, i, k_, blocked, steps, to);
                if (run != nullptr) {
                    if (enterRun(i, run, steps, to)) return Next::Run;
                    takeRun(p_, i, k_, *run, steps, to, stats_);
                } else {
                    ++steps_;
                    stepPoint(p_, i, k_);
                }
            }
            const Next next = settled(i);
            if (next != Next::Own) return next;
        }
    }

    // Where point i goes after a move: the plain lanes, the period lanes, or on along its own path.
    Next settled(size_t i) {
        if (p_.exponent[i] == 0) {
            if (noRun(k_.orbits[p_.orbit[i]], p_.dr[i], p_.di[i])) return Next::Plain;
        } else if (p_.orbit[i] == laneOrbit_ && p_.index[i] == periods_[laneOrbit_].anchor) {
            if (!alone_[i - begin_]) return Next::Period;
            // one the lanes found past the longest run's radius goes back once inside it
            const Period& q = periods_[laneOrbit_];
            const ScaledDelta delta{Complex{p_.dr[i], p_.di[i]}, p_.exponent[i]};
            if (bilinear_detail::inside(bilinear_detail::magnitudeOf(delta), q.r, q.er)) {
                alone_[i - begin_] = false;
                return Next::Period;
            }
        }
        return Next::Own;
    }

    // Point i into the run lanes with the run it chose (its move counted); false where the
    // arrival cannot go there (Z is 0 at the run's end, or the orbit ends after it).
    bool enterRun(size_t i, const BilinearRun* run, int64_t steps, int32_t to) {
        const OrbitRef& o = k_.orbits[p_.orbit[i]];
        if (int64_t{to} + 1 >= o.endAt) return false;
        const deepform::Scaled z = deepkernel_detail::exactValue(o, to);
        if (deepform::isZero(z)) return false;
        if (runLanes_.count == RunLanes::kLanes) {
            waitingRun_.push_back(WaitingRun{i, run, steps, to});
            return true;
        }
        RunLanes& b = runLanes_;
        const size_t l = b.count++;
        b.point[l] = i;
        b.run[l] = run;
        b.steps[l] = steps;
        b.to[l] = to;
        b.dr[l] = p_.dr[i];
        b.di[l] = p_.di[i];
        b.e[l] = p_.exponent[i];
        b.ar[l] = run->a.re;
        b.ai[l] = run->a.im;
        b.ea[l] = run->ea;
        const Complex g{p_.gr[i], p_.gi[i]};
        b.withB[l] = (run->b.re != 0.0 || run->b.im != 0.0) && (g.re != 0.0 || g.im != 0.0);
        b.br[l] = run->b.re * g.re - run->b.im * g.im;
        b.bi[l] = run->b.re * g.im + run->b.im * g.re;
        b.eb[l] = int64_t{run->eb} + k_.scaleExponent;
        b.zr[l] = z.m.re;
        b.zi[l] = z.m.im;
        b.ze[l] = z.e;
        return true;
    }

    // The runs of the run lanes taken; each point goes on.
    void runRound() {
        RunLanes& b = runLanes_;
        HWY_DYNAMIC_DISPATCH(deepkernel::RunStep)(b, k_.limit);
        size_t leaving[RunLanes::kLanes];
        const size_t count = b.count;
        for (size_t l = 0; l < count; ++l) {
            const size_t i = b.point[l];
            leaving[l] = i;
            if (b.outcome[l] != 1) {
                takeRun(p_, i, k_, *b.run[l], b.steps[l], b.to[l], stats_);
                continue;
            }
            if (stats_) ++stats_->runs;
            p_.iterations[i] += static_cast<int32_t>(b.steps[l]);
            p_.index[i] = b.to[l];
            p_.m[i] = b.m[l];
            p_.dr[i] = b.dr[l];
            p_.di[i] = b.di[l];
            const auto e = static_cast<int32_t>(b.e[l]);
            if (e != p_.exponent[i]) {
                p_.exponent[i] = e;
                deepform::derive(e, Complex{p_.gr[i], p_.gi[i]}, k_.scaleExponent, k_.withC, p_.t[i], p_.cr[i],
                                 p_.ci[i]);
            }
        }
        b.count = 0;
        while (b.count < RunLanes::kLanes && !waitingRun_.empty()) {
            const WaitingRun w = waitingRun_.back();
            waitingRun_.pop_back();
            enterRun(w.i, w.run, w.steps, w.to);
        }
        for (size_t n = 0; n < count; ++n) {
            Next next = settled(leaving[n]);
            if (next == Next::Own) next = own(leaving[n]);
            route(leaving[n], next);
        }
    }

    void route(size_t i, Next next) {
        if (next == Next::Plain) {
            if (active_ < kLanes) load(lanes_[active_++], i);
            else waitingPlain_.push_back(i);
        } else if (next == Next::Period) {
            if (period_.count < PeriodLanes::kLanes) enter(i);
            else waitingPeriod_.push_back(i);
        }
    }

    // One plain step of every plain lane; a lane whose point's next move is anything else hands
    // it back to its own path.
    // Rounds go on while every lane keeps its point and the other lanes are not full.
    void plainRound() {
        for (;;) {
            const size_t before = active_;
            for (size_t l = 0; l < active_;) {
                Lane& lane = lanes_[l];
                if (plainStep(lane)) {
                    ++l;
                    continue;
                }
                put(lane);
                const size_t i = lane.i;
                const Next next = own(i);
                if (next == Next::Plain) {
                    load(lane, i);
                    ++l;
                    continue;
                }
                lanes_[l] = lanes_[--active_];
                route(i, next);
            }
            if (active_ < before || active_ == 0 || period_.count == PeriodLanes::kLanes ||
                runLanes_.count == RunLanes::kLanes)
                return;
        }
    }

    // Point i into the period lanes (it is at the anchor, scaled).
    void enter(size_t i) {
        PeriodLanes& b = period_;
        const size_t l = b.count++;
        b.point[l] = i;
        b.dr[l] = p_.dr[i];
        b.di[l] = p_.di[i];
        b.m[l] = p_.m[i];
        b.e[l] = p_.exponent[i];
        b.iterations[l] = p_.iterations[i];
        b.moves[l] = p_.moves[i];
        b.savedPlace[l] = p_.savedPlace[i];
        b.savedExponent[l] = p_.savedExponent[i];
        b.savedRe[l] = p_.savedRe[i];
        b.savedIm[l] = p_.savedIm[i];
        const Complex g{p_.gr[i], p_.gi[i]};
        double t = 0;
        deepform::derive(0, g, k_.scaleExponent, k_.withC, t, b.cr0[l], b.ci0[l]);
        const deepform::Scaled ge = deepform::normalised(g, k_.scaleExponent);
        b.gr[l] = ge.m.re;
        b.gi[l] = ge.m.im;
        b.ge[l] = ge.e;
        b.gz[l] = deepform::isZero(ge);
        const BilinearRun& run = *periods_[laneOrbit_].run;
        b.withB[l] = (run.b.re != 0.0 || run.b.im != 0.0) && (g.re != 0.0 || g.im != 0.0);
        b.br[l] = run.b.re * g.re - run.b.im * g.im;
        b.bi[l] = run.b.re * g.im + run.b.im * g.re;
        b.eb[l] = int64_t{run.eb} + k_.scaleExponent;
    }

    // A period of every lane: those that went round stay, the others take their point's state
    // where its last whole move left it back to its own path.
    void periodRound() {
        PeriodLanes& b = period_;
        for (size_t l = b.count; l < PeriodLanes::kLanes; ++l) {  // the lanes beyond: inert copies
            b.m[l] = HUGE_VAL;
            b.dr[l] = b.di[l] = 1.0;
            b.e[l] = -1000;
            b.iterations[l] = b.moves[l] = 0;
            b.savedPlace[l] = -1;
            b.gz[l] = 1;
            b.withB[l] = 0;
        }
        HWY_DYNAMIC_DISPATCH(deepkernel::PeriodStep)(b, laneOrbitNumbers_);
        size_t leaving[PeriodLanes::kLanes];
        size_t left = 0;
        const Period& q = periods_[laneOrbit_];
        for (size_t l = 0; l < b.count;) {
            const int64_t outcome = b.outcome[l];
            const size_t i = b.point[l];
            if (outcome >= 1 && stats_) ++stats_->runs;
            if (outcome == 2) {
                ++steps_;
                ++l;
                continue;
            }
            if (outcome == 1) {
                p_.dr[i] = b.hr[l];
                p_.di[i] = b.hi[l];
                p_.m[i] = b.hm[l];
                p_.exponent[i] = static_cast<int32_t>(b.he[l]);
                p_.index[i] = q.hot;
                p_.iterations[i] = static_cast<int32_t>(b.iterations[l] + q.steps);
                p_.moves[i] = static_cast<int32_t>(b.moves[l] + 1);
            } else {
                store(l, i);
                // past the longest run's radius (a difference that grows on, mostly): the point
                // goes round on its own path until it is inside again
                if (b.outside[l] != 0) alone_[i - begin_] = true;
            }
            deepform::derive(p_.exponent[i], Complex{p_.gr[i], p_.gi[i]}, k_.scaleExponent, k_.withC, p_.t[i],
                             p_.cr[i], p_.ci[i]);
            leaving[left++] = i;
            remove(l);
        }
        for (size_t n = 0; n < left; ++n) route(leaving[n], own(leaving[n]));
    }

    // Lane l's state (at the anchor) back to its point.
    void store(size_t l, size_t i) {
        const PeriodLanes& b = period_;
        p_.dr[i] = b.dr[l];
        p_.di[i] = b.di[l];
        p_.m[i] = b.m[l];
        p_.exponent[i] = static_cast<int32_t>(b.e[l]);
        p_.index[i] = periods_[laneOrbit_].anchor;
        p_.iterations[i] = static_cast<int32_t>(b.iterations[l]);
        p_.moves[i] = static_cast<int32_t>(b.moves[l]);
    }

    // The last lane into lane l.
    void remove(size_t l) {
        PeriodLanes& b = period_;
        const size_t from = --b.count;
        if (from == l) return;
        b.point[l] = b.point[from];
        b.dr[l] = b.dr[from];
        b.di[l] = b.di[from];
        b.m[l] = b.m[from];
        b.e[l] = b.e[from];
        b.iterations[l] = b.iterations[from];
        b.moves[l] = b.moves[from];
        b.savedPlace[l] = b.savedPlace[from];
        b.savedExponent[l] = b.savedExponent[from];
        b.savedRe[l] = b.savedRe[from];
        b.savedIm[l] = b.savedIm[from];
        b.cr0[l] = b.cr0[from];
        b.ci0[l] = b.ci0[from];
        b.gr[l] = b.gr[from];
        b.gi[l] = b.gi[from];
        b.ge[l] = b.ge[from];
        b.gz[l] = b.gz[from];
        b.br[l] = b.br[from];
        b.bi[l] = b.bi[from];
        b.eb[l] = b.eb[from];
        b.withB[l] = b.withB[from];
        b.outcome[l] = b.outcome[from];
        b.outside[l] = b.outside[from];
        b.hr[l] = b.hr[from];
        b.hi[l] = b.hi[from];
        b.he[l] = b.he[from];
        b.hm[l] = b.hm[from];
    }

    // A periodic orbit's two moves every period: from the anchor the longest run, which ends at the
    // smallest |Z| of the repeating part, and there the step that turns careful. Both are the moves
    // the general path makes (the same operations in the same order), without its look-ups and
    // calls; `on` where the orbit has them.
    struct Period {
        bool on = false;
        int32_t anchor = 0, hot = 0;  // the anchor and the smallest |Z| before it
        const BilinearRun* run = nullptr;  // the longest run from the anchor
        int32_t steps = 0;
        double r = 0.0;  // its radius, r x 2^er
        int32_t er = 0;
    };

    static Period periodOf(const OrbitRef& o) {
        Period q;
        if (o.table == nullptr || o.hotIndex[1] < 0 || o.growing || o.endAt != std::numeric_limits<int64_t>::max())
            return q;
        int64_t steps = 0;
        size_t to = 0;
        q.run = o.table->longestAnchored(steps, q.r, q.er, to);
        q.anchor = o.hotIndex[1];
        q.hot = o.hotIndex[0];
        // The anchor's move is findAnchored's and the smallest |Z| finds no run through the wrap,
        // so the general path steps there.
        q.on = q.run != nullptr && q.r > 0.0 && q.anchor != q.hot && static_cast<size_t>(q.anchor) == o.table->anchor() &&
               to == static_cast<size_t>(q.hot) &&
               throughWrap(o, q.anchor) && throughWrap(o, q.hot) && o.table->cutThroughWrap(static_cast<size_t>(q.hot)) &&
               steps < std::numeric_limits<int32_t>::max() / 2;
        q.steps = static_cast<int32_t>(steps);
        return q;
    }

    // Point i's move where it is one of a period's two: made, true; otherwise nothing changes.
    bool periodMove(size_t i) {
        const Period& q = periods_[p_.orbit[i]];
        if (!q.on) return false;
        const int32_t index = p_.index[i];
        if (index == q.anchor && p_.exponent[i] != 0) return anchorMove(i, q);
        if (index == q.hot && p_.exponent[i] == 0) return hotMove(i, q);
        return false;
    }

    // The longest run from the anchor (runPoint with findAnchored), where the difference lies
    // inside its radius, and the arrival at the smallest |Z| (arrive, then store with a plain
    // difference: t = 1 and c's term at the scale's exponent).
    bool anchorMove(size_t i, const Period& q) {
        using namespace deepform;
        using namespace deepkernel_detail;
        if (p_.iterations[i] > std::numeric_limits<int32_t>::max() - q.steps - 1) return false;
        ScaledDelta delta{Complex{p_.dr[i], p_.di[i]}, p_.exponent[i]};
        if (!bilinear_detail::inside(bilinear_detail::magnitudeOf(delta), q.r, q.er)) return false;
        const Complex g{p_.gr[i], p_.gi[i]};
        applyRun(*q.run, delta, g, k_.scaleExponent);
        p_.iterations[i] += q.steps;
        if (stats_) ++stats_->runs;
        const OrbitRef& o = k_.orbits[p_.orbit[i]];
        const Scaled next{delta.d, delta.exponent};
        const Scaled& h = o.hotValue[0];
        if (!drops(h, next) && !isZero(next) && next.e >= kPlainFrom) {
            const Scaled z = add(h, next);
            const double m = squaredMagnitude(z);
            if (!(m <= k_.limit && smaller(z, next))) {
                const Complex d{ldexpClamped(next.m.re, next.e), ldexpClamped(next.m.im, next.e)};
                if (maxPart(d) >= kPlainFloor) {
                    p_.m[i] = m;
                    p_.index[i] = q.hot;
                    p_.dr[i] = d.re;
                    p_.di[i] = d.im;
                    p_.exponent[i] = 0;
                    derive(0, g, k_.scaleExponent, k_.withC, p_.t[i], p_.cr[i], p_.ci[i]);
                    return true;
                }
            }
        }
        arrive(p_, i, k_, q.hot, next);
        return true;
    }

    // The plain step at the smallest |Z| (no run: every one is cut there) where it falls below the
    // plain floor: carefulStep, then the arrival at the anchor, where a difference more than 2^120
    // below Z leaves z = Z (arrive), stored scaled.
    bool hotMove(size_t i, const Period& q) {
        using namespace deepform;
        using namespace deepkernel_detail;
        const OrbitRef& o = k_.orbits[p_.orbit[i]];
        const Complex z0 = o.z[q.hot];
        const double dr = p_.dr[i], di = p_.di[i], t = p_.t[i];
        const double ar = 2.0 * z0.re + dr * t, ai = 2.0 * z0.im + di * t;
        const Complex step{(dr * ar - di * ai) + p_.cr[i], (dr * ai + di * ar) + p_.ci[i]};
        if (!(maxPart(step) < kPlainFloor)) return false;
        const Scaled delta = normalised(Complex{dr, di}, 0);
        const Scaled& z = o.hotValue[0];
        Scaled next = mul(delta, add(Scaled{z.m, z.e + 1}, delta));
        const Complex g{p_.gr[i], p_.gi[i]};
        if (k_.withC) next = add(next, normalised(g, k_.scaleExponent));
        p_.iterations[i] += 1;
        ++steps_;
        if (drops(o.hotValue[1], next) && next.e < kPlainFrom && next.e >= -(int64_t{1} << 30)) {
            p_.m[i] = o.hotMagnitude[1];
            p_.index[i] = q.anchor;
            p_.dr[i] = next.m.re;
            p_.di[i] = next.m.im;
            p_.exponent[i] = static_cast<int32_t>(next.e);
            derive(p_.exponent[i], g, k_.scaleExponent, k_.withC, p_.t[i], p_.cr[i], p_.ci[i]);
            return true;
        }
        arrive(p_, i, k_, q.anchor, next);
        return true;
    }

    // No run for a plain difference: no table, or a part at least as large as every radius.
    bool noRun(const OrbitRef& o, double dr, double di) const {
        return o.table == nullptr || !(std::fabs(dr) < k_.skipBelow && std::fabs(di) < k_.skipBelow);
    }

    void load(Lane& lane, size_t i) {
        lane.i = i;
        lane.o = &k_.orbits[p_.orbit[i]];
        lane.dr = p_.dr[i];
        lane.di = p_.di[i];
        lane.t = p_.t[i];
        lane.cr = p_.cr[i];
        lane.ci = p_.ci[i];
        lane.m = p_.m[i];
        lane.index = p_.index[i];
        lane.iterations = p_.iterations[i];
        lane.moves = p_.moves[i];
        lane.savedPlace = p_.savedPlace[i];
        lane.orbitPlace = deepkernel_detail::placeOf(p_.orbit[i], 0);
        lane.savedRe = std::bit_cast<uint64_t>(p_.savedRe[i]);
        lane.savedIm = std::bit_cast<uint64_t>(p_.savedIm[i]);
        lane.savedPlain = p_.savedExponent[i] == 0;
    }

    void put(const Lane& lane) {
        const size_t i = lane.i;
        p_.dr[i] = lane.dr;
        p_.di[i] = lane.di;
        p_.m[i] = lane.m;
        p_.index[i] = lane.index;
        p_.iterations[i] = lane.iterations;
        p_.moves[i] = lane.moves;
    }

    // The point's next move when it is stepPoint's plain step with nothing else to do (not
    // escaped, within the last step, no state to keep or repeat, no run, no careful step, no
    // rebasing, no end of its orbit): taken, true; otherwise nothing changes, false.
    bool plainStep(Lane& lane) {
        using namespace deepkernel_detail;
        if (!(lane.m <= k_.limit) || lane.iterations > last_) return false;
        if (retire_) {
            if (savedAt(lane.moves)) return false;
            if (checkedAt(lane.moves) && lane.savedPlace == (lane.orbitPlace | static_cast<uint32_t>(lane.index)) &&
                lane.savedPlain && lane.savedRe == std::bit_cast<uint64_t>(lane.dr) &&
                lane.savedIm == std::bit_cast<uint64_t>(lane.di))
                return false;
        }
        const OrbitRef& o = *lane.o;
        if (!noRun(o, lane.dr, lane.di)) return false;
        const Complex z0 = o.z[lane.index];
        const Complex z1 = o.z[lane.index + 1];
        const double dr = lane.dr, di = lane.di, t = lane.t;
        const double ar = 2.0 * z0.re + dr * t, ai = 2.0 * z0.im + di * t;
        const Complex d{(dr * ar - di * ai) + lane.cr, (dr * ai + di * ar) + lane.ci};
        const double a = deepform::maxPart(d);
        if (a < deepform::kPlainFloor) return false;
        const int32_t index = following(o, lane.index);
        const double zr = z1.re + d.re * t, zi = z1.im + d.im * t;
        const double m = zr * zr + zi * zi;
        if (m <= k_.limit && (index + 1 >= o.endAt || !(deepform::maxPart(Complex{zr, zi}) >= 2.0 * a))) return false;
        lane.dr = d.re;
        lane.di = d.im;
        lane.m = m;
        lane.index = index;
        lane.iterations += 1;
        lane.moves += 1;
        ++steps_;
        return true;
    }

    DeepPoints& p_;
    const Kernel& k_;
    int32_t last_;
    DeepRunStats* stats_;
    bool retire_;
    int64_t steps_ = 0;
    size_t next_ = 0, end_ = 0;
    Lane lanes_[kLanes];
    size_t active_ = 0;
    Period periods_[2];
    // the period lanes: the orbit they go round (-1: none) and what they read of it
    int32_t laneOrbit_ = -1;
    deepkernel_detail::PeriodOrbit laneOrbitNumbers_;
    deepkernel_detail::PeriodLanes period_{};
    deepkernel_detail::RunLanes runLanes_{};
    struct WaitingRun {
        size_t i;
        const BilinearRun* run;
        int64_t steps;
        int32_t to;
    };
    std::vector<size_t> waitingPlain_, waitingPeriod_;  // points whose lanes were full
    std::vector<WaitingRun> waitingRun_;
    size_t begin_ = 0;
    std::vector<bool> alone_;  // points the period lanes found past the longest run's radius
};

}  // namespace

void deepQuadraticRunPoints(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs, double escapeLimit,
                            int32_t last, DeepEscapeHandler onEscape, DeepEscapeHandler onRetire, void* context,
                            DeepRunStats* stats) {
    Kernel k = kernelOf(refs, escapeLimit);
    k.onEscape = onEscape;
    k.onRetire = onRetire;
    k.context = context;
    RunPoints(points, k, last, stats).run(begin, end);
}

size_t deepQuadraticAhead(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs, double escapeLimit,
                          DeepEscapeHandler onRetire, void* context, int32_t step, int32_t horizon,
                          std::chrono::steady_clock::time_point deadline, int64_t& moved) {
    using namespace deepkernel_detail;
    Kernel k = kernelOf(refs, escapeLimit);
    k.onRetire = onRetire;
    k.context = context;
    size_t out = begin;
    bool late = false;
    uint32_t moves = 0;  // since the clock was last read
    for (size_t i = begin; i < end; ++i) {
        if (!late && (i - begin) % 64 == 0) {
            late = std::chrono::steady_clock::now() >= deadline;
            moves = 0;
        }
        bool stays = true;
        // Only a point the pass has moved past `step` and that has not escaped (it is painted at
        // the pass of its count) goes on, while its orbit holds what its next move reads: the
        // choice of run needs twice its index plus 3 values, whatever the orbit's length.
        while (!late && points.m[i] <= k.limit && points.iterations[i] > step && points.iterations[i] <= horizon) {
            const OrbitRef& o = k.orbits[points.orbit[i]];
            if (o.table == nullptr) break;
            if (o.growing && o.table->orbitLength() < 2 * static_cast<size_t>(points.index[i]) + 3) break;
            if (onRetire != nullptr && cycleTest(points, i, k)) {
                stays = false;
                break;
            }
            points.moves[i] += 1;
            ++moved;
            if (++moves % 64 == 0) late = std::chrono::steady_clock::now() >= deadline;
            bool blocked = false;
            if (mayRun(points, i, k) && runPoint(points, i, k, blocked, nullptr)) continue;
            stepPoint(points, i, k);
        }
        if (!stays) continue;
        if (out != i) points.moveDown(i, out);
        ++out;
    }
    return out;
}

DeepRunEnd deepQuadraticRun(DeepPoints& points, size_t i, const DeepReferences& refs, double escapeLimit, int32_t limit,
                            bool retire, DeepRunStats& stats) {
    using namespace deepkernel_detail;
    Kernel k = kernelOf(refs, escapeLimit);
    k.onEscape = ignore;
    k.onRetire = retire ? ignore : nullptr;
    for (;;) {
        if (!(points.m[i] <= k.limit)) return DeepRunEnd::Escaped;
        if (points.iterations[i] >= limit) return DeepRunEnd::Limit;
        if (retire && cycleTest(points, i, k)) return DeepRunEnd::Retired;
        points.moves[i] += 1;
        bool blocked = false;
        if (mayRun(points, i, k) && runPoint(points, i, k, blocked, &stats)) continue;
        ++stats.steps;
        stepPoint(points, i, k);
    }
}
#endif  // HWY_ONCE
