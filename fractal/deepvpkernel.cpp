// The velorine and polynom deep step in vectors, compiled once per instruction set (Highway's
// foreach_target) and picked at run time, as the mandelbrot and julia kernel (deepkernel.cpp).
//
// A lane takes the ordinary step: the general difference of the formula against its reference
// (deeprebase.cpp's polynomStep and velorineStep where neither V nor Z is tiny, and no critical
// point is near the velorine's reference), its normalising, the escape test, and the rebase test
// decided by exponents alone (the reference far from the critical point against the difference).
// The operations are the scalar step's, in its order, without fused multiply-adds; every power of
// two is built from its bits exactly where the scalar code builds it. A lane whose state asks for
// anything else (an exponent out of range, a value or part missing, a tiny V or Z, a critical point
// near, a refused step, a rebase to test in full, a difference of 0, infinite or below the normal
// range, the orbit's end) is moved point by point by the scalar code from the state it had, a pure
// function of it: so a point gets the same bits whichever way it goes.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fractal/deepvpkernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fractal/deepform.h"
#include "fractal/deeppass.h"
#include "fractal/deeprebase.h"
#include "fractal/deepvpkernel.h"

#ifndef FRAKTAL_DEEPVPKERNEL_ONCE
#define FRAKTAL_DEEPVPKERNEL_ONCE
namespace deepvpkernel_detail {

constexpr size_t kMaxLanes = 8;

// What the step reads of the view.
struct Context {
    const DeepReferences* refs = nullptr;
    bool velorine = false;
    int64_t scaleExponent = 0;
    double cFactor = 0.0;  // the polynom's termFactor(E)
    double limit = 10.0;
};

// A block's lanes gathered for the vectors: the state and what the orbits hold for it.
struct Lanes {
    alignas(64) double dr[kMaxLanes], di[kMaxLanes], gr[kMaxLanes], gi[kMaxLanes];
    alignas(64) double zr[kMaxLanes], zi[kMaxLanes], z1r[kMaxLanes], z1i[kMaxLanes];
    // polynom: V = iZ + c/2; velorine: the parts Z^2, Z - Z^2/2, its square, 1 - Z^3/6
    alignas(64) double vr[kMaxLanes], vi[kMaxLanes];
    alignas(64) double sr[kMaxLanes], si[kMaxLanes], hr[kMaxLanes], hi[kMaxLanes];
    alignas(64) double qr[kMaxLanes], qi[kMaxLanes], nr[kMaxLanes], ni[kMaxLanes];
    // the exponent; the rebase test's bounds after the step: polynom the exponent of V' and of
    // c's offset (dc/2), velorine the top exponents of Z' - w1 and Z' - w2
    alignas(64) int64_t e[kMaxLanes], b0[kMaxLanes], b1[kMaxLanes];
    // the results
    alignas(64) double outR[kMaxLanes], outI[kMaxLanes], outM[kMaxLanes];
    alignas(64) int64_t outE[kMaxLanes], accepted[kMaxLanes];
};

using deepform::maxPart;

inline bool finiteNonZero(double a) { return a != 0.0 && std::isfinite(a); }

// Gathers point i into lane j; false where its step is not the ordinary one (the lane's inputs are
// then harmless zeros).
inline bool gather(const DeepPoints& p, size_t i, Lanes& l, size_t j, const Context& k) {
    l.dr[j] = l.di[j] = l.gr[j] = l.gi[j] = 0.0;
    l.zr[j] = l.zi[j] = l.z1r[j] = l.z1i[j] = l.vr[j] = l.vi[j] = 0.0;
    l.sr[j] = l.si[j] = l.hr[j] = l.hi[j] = l.qr[j] = l.qi[j] = l.nr[j] = l.ni[j] = 0.0;
    l.e[j] = l.b0[j] = l.b1[j] = 0;
    const DeepReferences& refs = *k.refs;
    // the pixel's own orbit, or an orbit about to end: point by point
    if (p.level[i] >= 2) return false;
    const ReferenceOrbit& orbit = *refs.orbits[static_cast<size_t>(p.orbit[i])];
    const auto n = static_cast<size_t>(p.index[i]);
    const size_t size = orbit.values.size();
    if (size < n + 3 && (orbit.ended || size < n + 2)) return false;
    const int64_t e = p.exponent[i];
    if (e > 1000 || e < -100000000) return false;
    const double ad = maxPart(Complex{p.dr[i], p.di[i]});
    if (!(ad > 0x1p-32 && ad < 0x1p32)) return false;
    const Complex Z = orbit.values[n].z, Z1 = orbit.values[n + 1].z;
    const Complex dc{p.gr[i], p.gi[i]};
    if (k.velorine) {
        const DeepView& view = refs.view;
        if (!view.critical || orbit.offsets.size() < 3 * (n + 2) || orbit.parts.size() < n + 1) return false;
        // no critical point within 1/8 of the reference (else the step against it)
        const CriticalOffset* o = &orbit.offsets[3 * n];
        const double a0 = maxPart(o[0].value), a1 = maxPart(o[1].value);
        if (!(maxPart(o[a0 <= a1 ? 0 : 1].value) >= 0.125)) return false;
        // the rebase test after the step: both critical points' offsets with their digits
        const CriticalOffset* o1 = &orbit.offsets[3 * (n + 1)];
        for (int w = 0; w < 2; ++w) {
            const double a = maxPart(o1[w].m);
            if (!finiteNonZero(a)) return false;
            (w == 0 ? l.b0 : l.b1)[j] = o1[w].e + deepform::exponentOf(a);
        }
        const VelorineParts& parts = orbit.parts[n];
        l.sr[j] = parts.s.re;
        l.si[j] = parts.s.im;
        l.hr[j] = parts.d1.re;
        l.hi[j] = parts.d1.im;
        l.qr[j] = parts.dd.re;
        l.qi[j] = parts.dd.im;
        l.nr[j] = parts.n.re;
        l.ni[j] = parts.n.im;
    } else {
        if (orbit.offsets.size() < 2 * (n + 2)) return false;
        const CriticalOffset& v = orbit.offsets[2 * n];
        const CriticalOffset& zFull = orbit.offsets[2 * n + 1];
        if (!(maxPart(v.value) >= 0x1p-800 && (maxPart(Z) >= 0x1p-800 || deepform::isZero(deepform::Scaled{zFull.m, 0}))))
            return false;
        if (k.scaleExponent - e > 960) return false;
        // the rebase test after the step: V' far above both parts of eps = i delta + dc/2
        const CriticalOffset& v1 = orbit.offsets[2 * (n + 1)];
        if (deepform::isZero(deepform::Scaled{v1.m, v1.e})) return false;
        const double ac = maxPart(dc);
        if (!std::isfinite(ac)) return false;
        l.b0[j] = v1.e;
        l.b1[j] = ac != 0.0 ? k.scaleExponent + deepform::exponentOf(ac) - 1 : INT64_MIN / 2;
        l.vr[j] = v.value.re;
        l.vi[j] = v.value.im;
    }
    l.dr[j] = p.dr[i];
    l.di[j] = p.di[i];
    l.gr[j] = dc.re;
    l.gi[j] = dc.im;
    l.e[j] = e;
    l.zr[j] = Z.re;
    l.zi[j] = Z.im;
    l.z1r[j] = Z1.re;
    l.z1i[j] = Z1.im;
    return true;
}

// Lane j's result into point i: the step taken, no rebase.
inline void accept(DeepPoints& p, size_t i, const Lanes& l, size_t j) {
    p.dr[i] = l.outR[j];
    p.di[i] = l.outI[j];
    p.exponent[i] = static_cast<int32_t>(l.outE[j]);
    p.m[i] = l.outM[j];
    p.index[i] += 1;
    p.iterations[i] += 1;
}

}  // namespace deepvpkernel_detail
#endif

HWY_BEFORE_NAMESPACE();
namespace deepvpkernel {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using deepvpkernel_detail::Context;
using deepvpkernel_detail::Lanes;

// Steps the points at slots[0 .. count) (at most as many as a vector holds) in vectors where their
// step is the ordinary one; l.accepted[j] says which lanes took it (their points stored). The
// others are left as they were.
void StepLanes(DeepPoints& p, const size_t* slots, size_t count, const Context& k, Lanes& l) {
    for (size_t j = 0; j < deepvpkernel_detail::kMaxLanes; ++j) l.accepted[j] = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::CappedTag<double, deepvpkernel_detail::kMaxLanes> d;
    const hn::Rebind<int64_t, decltype(d)> d64;
    const hn::RebindToUnsigned<decltype(d64)> du64;
    using V = hn::Vec<decltype(d)>;
    const size_t lanes = hn::Lanes(d);
    if (count > lanes) return;
    bool any = false;
    for (size_t j = 0; j < lanes; ++j) {
        const bool ok = j < count && deepvpkernel_detail::gather(p, slots[j], l, j, k);
        l.accepted[j] = ok ? -1 : 0;
        any = any || ok;
    }
    if (!any) return;
    const auto bias = hn::Set(d64, 1023);
    const auto termFrom = hn::Set(d64, -960);
    // termFactor(e): 0 below 2^-960, else 2^e from its bits (e at most 1023)
    const auto termFactor = [&](hn::Vec<decltype(d64)> e) HWY_ATTR {
        const auto cut = hn::Lt(e, termFrom);
        const auto pow = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(hn::IfThenZeroElse(cut, e), bias)));
        return hn::IfThenZeroElse(hn::RebindMask(d, cut), pow);
    };
    const auto dr = hn::Load(d, l.dr), di = hn::Load(d, l.di);
    const auto e = hn::Load(d64, l.e);
    const auto zr = hn::Load(d, l.zr), zi = hn::Load(d, l.zi);
    const auto two = hn::Set(d, 2.0);
    auto ok = hn::RebindMask(d, hn::Ne(hn::Load(d64, l.accepted), hn::Zero(d64)));
    V nr, ni;
    if (k.velorine) {
        // velorineStep's general difference: n/d^2 - N/D^2 = (dn D^2 - N d(D^2)) / (d^2 D^2)
        const auto t = termFactor(e);
        const auto br = hn::Add(hn::Mul(zr, two), hn::Mul(dr, t)), bi = hn::Add(hn::Mul(zi, two), hn::Mul(di, t));
        const auto dsr = hn::Sub(hn::Mul(dr, br), hn::Mul(di, bi)), dsi = hn::Add(hn::Mul(dr, bi), hn::Mul(di, br));
        const auto half = hn::Set(d, 0.5);  // x / 2 to the bit
        const auto d1r = hn::Sub(dr, hn::Mul(dsr, half)), d1i = hn::Sub(di, hn::Mul(dsi, half));
        const auto hr = hn::Load(d, l.hr), hi = hn::Load(d, l.hi);
        const auto cr = hn::Add(hn::Mul(hr, two), hn::Mul(d1r, t)), ci = hn::Add(hn::Mul(hi, two), hn::Mul(d1i, t));
        const auto dddr = hn::Sub(hn::Mul(d1r, cr), hn::Mul(d1i, ci));
        const auto dddi = hn::Add(hn::Mul(d1r, ci), hn::Mul(d1i, cr));
        const auto qr = hn::Load(d, l.qr), qi = hn::Load(d, l.qi);
        const auto fr = hn::Add(qr, hn::Mul(dddr, t)), fi = hn::Add(qi, hn::Mul(dddi, t));
        const auto sfr = hn::Add(hn::Load(d, l.sr), hn::Mul(dsr, t)), sfi = hn::Add(hn::Load(d, l.si), hn::Mul(dsi, t));
        const auto six = hn::Set(d, 6.0);
        const auto dqr = hn::Div(hn::Add(hn::Sub(hn::Mul(dr, sfr), hn::Mul(di, sfi)), hn::Sub(hn::Mul(zr, dsr), hn::Mul(zi, dsi))), six);
        const auto dqi = hn::Div(hn::Add(hn::Add(hn::Mul(dr, sfi), hn::Mul(di, sfr)), hn::Add(hn::Mul(zr, dsi), hn::Mul(zi, dsr))), six);
        const auto dnr = hn::Neg(dqr), dni = hn::Neg(dqi);
        const auto vr = hn::Sub(hn::Mul(fr, qr), hn::Mul(fi, qi)), vi = hn::Add(hn::Mul(fr, qi), hn::Mul(fi, qr));
        // a divisor of 0 refuses the step: point by point
        ok = hn::AndNot(hn::And(hn::Eq(vr, hn::Zero(d)), hn::Eq(vi, hn::Zero(d))), ok);
        const auto pr = hn::Load(d, l.nr), pi = hn::Load(d, l.ni);
        const auto numr = hn::Sub(hn::Sub(hn::Mul(dnr, qr), hn::Mul(dni, qi)), hn::Sub(hn::Mul(pr, dddr), hn::Mul(pi, dddi)));
        const auto numi = hn::Sub(hn::Add(hn::Mul(dnr, qi), hn::Mul(dni, qr)), hn::Add(hn::Mul(pr, dddi), hn::Mul(pi, dddr)));
        const auto m = hn::Add(hn::Mul(vr, vr), hn::Mul(vi, vi));
        nr = hn::Div(hn::Add(hn::Mul(numr, vr), hn::Mul(numi, vi)), m);
        ni = hn::Div(hn::Sub(hn::Mul(numi, vr), hn::Mul(numr, vi)), m);
    } else {
        // polynomStep's common case: delta' = delta (2V + i delta + dc) + dc Z, each term with its factor
        const auto te = termFactor(e);
        const auto tc = termFactor(hn::Sub(hn::Set(d64, k.scaleExponent), e));
        const auto cf = hn::Set(d, k.cFactor);
        const auto gr = hn::Load(d, l.gr), gi = hn::Load(d, l.gi);
        const auto vr = hn::Load(d, l.vr), vi = hn::Load(d, l.vi);
        const auto ar = hn::Add(hn::Sub(hn::Mul(vr, two), hn::Mul(di, te)), hn::Mul(gr, cf));
        const auto ai = hn::Add(hn::Add(hn::Mul(vi, two), hn::Mul(dr, te)), hn::Mul(gi, cf));
        const auto cr = hn::Mul(gr, tc), ci = hn::Mul(gi, tc);
        nr = hn::Add(hn::Sub(hn::Mul(dr, ar), hn::Mul(di, ai)), hn::Sub(hn::Mul(cr, zr), hn::Mul(ci, zi)));
        ni = hn::Add(hn::Add(hn::Mul(dr, ai), hn::Mul(di, ar)), hn::Add(hn::Mul(cr, zi), hn::Mul(ci, zr)));
    }
    // normalise: d between 2^-32 and 2^32 by a power of two into the exponent; a difference of 0,
    // infinite, or not normal goes point by point
    auto a = hn::Max(hn::Abs(nr), hn::Abs(ni));
    const auto inside = hn::And(hn::Gt(a, hn::Set(d, 0x1p-32)), hn::Lt(a, hn::Set(d, 0x1p32)));
    ok = hn::And(ok, hn::Or(inside, hn::And(hn::Ge(a, hn::Set(d, 0x1p-1022)), hn::Lt(a, hn::Set(d, 0x1p1023)))));
    a = hn::IfThenElse(ok, a, hn::Set(d, 1.0));
    const auto shift = hn::IfThenZeroElse(hn::RebindMask(d64, inside),
                                          hn::Sub(hn::BitCast(d64, hn::ShiftRight<52>(hn::BitCast(du64, a))), bias));
    const auto down = hn::BitCast(d, hn::ShiftLeft<52>(hn::Sub(bias, shift)));
    const auto outR = hn::IfThenElse(inside, nr, hn::Mul(nr, down));
    const auto outI = hn::IfThenElse(inside, ni, hn::Mul(ni, down));
    const auto outE = hn::Add(e, shift);
    // the escape test on z = Z' + d' x 2^e'
    ok = hn::AndNot(hn::RebindMask(d, hn::Gt(outE, hn::Set(d64, 1000))), ok);
    const auto tNext = termFactor(outE);
    const auto xr = hn::Add(hn::Load(d, l.z1r), hn::Mul(outR, tNext));
    const auto xi = hn::Add(hn::Load(d, l.z1i), hn::Mul(outI, tNext));
    const auto m = hn::Add(hn::Mul(xr, xr), hn::Mul(xi, xi));
    const auto escaped = hn::Not(hn::Le(m, hn::Set(d, k.limit)));
    // No rebase where the exponents decide it (deeprebase.cpp's rebaseOntoCritical): the top
    // exponent of d' (normal, so read from its bits)
    const auto outA = hn::Max(hn::Abs(outR), hn::Abs(outI));
    const auto top = hn::Add(outE, hn::Sub(hn::BitCast(d64, hn::ShiftRight<52>(hn::BitCast(du64, outA))), bias));
    const auto b0 = hn::Load(d64, l.b0), b1 = hn::Load(d64, l.b1);
    hn::Mask<decltype(d64)> stays;
    if (k.velorine) {
        // |z - w| > |delta| for both critical points: Z' - w at least 2^3 above d'
        const auto three = hn::Set(d64, 3);
        stays = hn::Not(hn::Or(hn::Lt(hn::Sub(b0, top), three), hn::Lt(hn::Sub(b1, top), three)));
    } else {
        // V' at least 2^5 above both parts of eps = i delta + dc/2
        stays = hn::Not(hn::Lt(b0, hn::Add(hn::Max(top, b1), hn::Set(d64, 5))));
    }
    ok = hn::And(ok, hn::Or(escaped, hn::RebindMask(d, stays)));
    hn::Store(outR, d, l.outR);
    hn::Store(outI, d, l.outI);
    hn::Store(m, d, l.outM);
    hn::Store(outE, d64, l.outE);
    hn::Store(hn::BitCast(d64, hn::VecFromMask(d, ok)), d64, l.accepted);
    for (size_t j = 0; j < count; ++j)
        if (l.accepted[j] != 0) deepvpkernel_detail::accept(p, slots[j], l, j);
#else
    (void)p;
    (void)slots;
    (void)count;
    (void)k;
#endif
}

size_t LaneCount() {
#if HWY_TARGET != HWY_SCALAR
    const hn::CappedTag<double, deepvpkernel_detail::kMaxLanes> d;
    return hn::Lanes(d);
#else
    return 1;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace deepvpkernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace deepvpkernel {
HWY_EXPORT(StepLanes);
HWY_EXPORT(LaneCount);
}  // namespace deepvpkernel

namespace {

deepvpkernel_detail::Context contextOf(const DeepReferences& refs, double escapeLimit) {
    deepvpkernel_detail::Context k;
    k.refs = &refs;
    k.velorine = refs.view.formula == DeepFormula::Velorine;
    k.scaleExponent = refs.view.scale.exponent;
    // termFactor(E) as the polynom's step takes it (E is at most 0)
    k.cFactor = k.scaleExponent < -960 ? 0.0 : deepform::ldexpClamped(1.0, k.scaleExponent);
    k.limit = escapeLimit;
    return k;
}

}  // namespace

size_t deepFormulaPassShared(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs,
                             double escapeLimit, DeepEscapeHandler onEscape, void* context, int32_t step,
                             std::vector<size_t>& deferred, size_t* inVectors) {
    // Escaped points leave in their order, the others compacted to the front.
    size_t out = begin;
    for (size_t i = begin; i < end; ++i) {
        if (out != i) points.moveDown(i, out);
        if (points.iterations[out] <= step && !(points.m[out] <= escapeLimit)) {
            onEscape(points.get(out), context);
            continue;
        }
        ++out;
    }
    // Then the due points move on, a block of them at a time: the ordinary steps in vectors, the
    // others alone, in their order.
    const deepvpkernel_detail::Context k = contextOf(refs, escapeLimit);
    const size_t lanes = std::min(HWY_DYNAMIC_DISPATCH(deepvpkernel::LaneCount)(), deepvpkernel_detail::kMaxLanes);
    deepvpkernel_detail::Lanes l;
    size_t slots[deepvpkernel_detail::kMaxLanes];
    size_t i = begin;
    while (i < out) {
        size_t count = 0;
        while (i < out && count < lanes) {
            if (points.iterations[i] <= step) slots[count++] = i;
            ++i;
        }
        if (lanes > 1 && count > 1) HWY_DYNAMIC_DISPATCH(deepvpkernel::StepLanes)(points, slots, count, k, l);
        else std::fill(std::begin(l.accepted), std::end(l.accepted), 0);
        for (size_t j = 0; j < count; ++j) {
            if (l.accepted[j] != 0) {
                if (inVectors) ++*inVectors;
            } else if (!deepFormulaMoveShared(points, slots[j], refs, escapeLimit)) {
                deferred.push_back(slots[j]);
            }
        }
    }
    return out;
}

void deepFormulaRunPoints(DeepPoints& points, size_t begin, size_t end, DeepReferences& refs, double escapeLimit,
                          int32_t last, DeepEscapeHandler onEscape, void* context, DeepRunStats& stats,
                          size_t* inVectors) {
    const size_t lanes = std::min(HWY_DYNAMIC_DISPATCH(deepvpkernel::LaneCount)(), deepvpkernel_detail::kMaxLanes);
    const auto going = [&](size_t i) { return points.m[i] <= escapeLimit && points.iterations[i] <= last; };
    // Each lane holds a point until it escapes or passes the last step, then takes the next one.
    size_t slots[deepvpkernel_detail::kMaxLanes];
    size_t count = 0, next = begin;
    deepvpkernel_detail::Lanes l;
    for (;;) {
        size_t kept = 0;
        for (size_t j = 0; j < count; ++j)
            if (going(slots[j])) slots[kept++] = slots[j];
        count = kept;
        while (count < lanes && next < end)
            if (going(next)) slots[count++] = next++;
            else ++next;
        if (count == 0) break;
        // Each orbit holds the values its points read, as a move alone would extend it (a value is
        // the same whenever it is computed); orbits of tiles and pixels are built by moves alone.
        for (size_t j = 0; j < count; ++j) {
            ReferenceOrbit& orbit = *refs.orbits[static_cast<size_t>(points.orbit[slots[j]])];
            const size_t need = static_cast<size_t>(points.index[slots[j]]) + 2;
            if (orbit.values.size() < need && !orbit.ended) extendOrbit(orbit, refs.view, need);
        }
        const deepvpkernel_detail::Context k = contextOf(refs, escapeLimit);
        if (lanes > 1 && count > 1) HWY_DYNAMIC_DISPATCH(deepvpkernel::StepLanes)(points, slots, count, k, l);
        else std::fill(std::begin(l.accepted), std::end(l.accepted), 0);
        for (size_t j = 0; j < count; ++j) {
            if (l.accepted[j] != 0) {
                ++stats.steps;
                if (inVectors) ++*inVectors;
                continue;
            }
            DeepPoint p = points.get(slots[j]);
            deepFormulaMoveOn(p, refs, escapeLimit, stats);
            points.set(slots[j], p, refs.view);
        }
    }
    for (size_t i = begin; i < end; ++i)
        if (!(points.m[i] <= escapeLimit) && points.iterations[i] <= last) onEscape(points.get(i), context);
}
#endif  // HWY_ONCE
