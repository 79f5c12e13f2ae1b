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
#include <cfloat>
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
    int64_t lowestE = -100000000;  // the least exponent a lane takes (polynom: c's term within 2^960)
};

// What the step of a point at index n of an orbit reads there, the same for every point at that
// place: Z, Z' and V = iZ + c/2 (polynom) or the parts (velorine), and the rebase test's bounds
// after the step that do not depend on the point (polynom: the exponent of V'; velorine: the top
// exponents of Z' - w1 and Z' - w2).
struct Place {
    int32_t orbit = -1, index = -1;
    bool ordinary = false;  // the step there may be the ordinary one
    Complex z, z1, v, s, h, q, n;
    int64_t b0 = 0, b1 = 0;
    // polynom: the power of two below which |dc| lies where dc/2 is at least 2^5 below V' (its
    // exponent at most b0 - 5): above every double where all are, the least above 0 where only 0 is
    double cBelow = 0;
    // The velorine's reference within 1/8 of its critical point w: the step against it, from
    // Z - w = u (m x 2^e, top exponent, whether it is 0), P(u) and the coefficients of w.
    bool near = false, hasU = false;
    Complex um, pu;
    int64_t ue = 0, topU = 0;
    double p2 = 0, p3 = 0, p4 = 0, d0 = 0;
    // The velorine's Z' - w1 and Z' - w2 with their digits, for the rebase test in full.
    Complex w0m, w1m;
    int64_t w0e = 0, w1e = 0;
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
    // the velorine's step against its critical point (Place)
    alignas(64) int64_t near[kMaxLanes], hasU[kMaxLanes], ue[kMaxLanes], topU[kMaxLanes];
    alignas(64) double umr[kMaxLanes], umi[kMaxLanes], pur[kMaxLanes], pui[kMaxLanes];
    alignas(64) double p2[kMaxLanes], p3[kMaxLanes], p4[kMaxLanes], d0[kMaxLanes];
    alignas(64) double w0r[kMaxLanes], w0i[kMaxLanes], w1r[kMaxLanes], w1i[kMaxLanes];
    alignas(64) int64_t w0e[kMaxLanes], w1e[kMaxLanes];
    // the results
    alignas(64) double outR[kMaxLanes], outI[kMaxLanes], outM[kMaxLanes];
    alignas(64) int64_t outE[kMaxLanes], outRebase[kMaxLanes], accepted[kMaxLanes];
    bool all = false;  // StepBlock: every lane took the ordinary step
    Place place;       // the last place looked at
};

using deepform::maxPart;

inline Complex mul(const Complex& a, const Complex& b) {
    return Complex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Complex add(const Complex& a, const Complex& b) { return Complex{a.re + b.re, a.im + b.im}; }
inline Complex scaled(const Complex& a, double f) { return Complex{a.re * f, a.im * f}; }

inline bool finiteNonZero(double a) { return a != 0.0 && std::isfinite(a); }

// The place (orbit, n): whether a step there may be the ordinary one, and what it reads.
inline const Place& newPlace(int32_t orbitId, int32_t index, const Context& k, Place& place);
inline const Place& placeOf(int32_t orbitId, int32_t index, const Context& k, Place& place) {
    if (place.orbit == orbitId && place.index == index) return place;
    return newPlace(orbitId, index, k, place);
}
inline const Place& newPlace(int32_t orbitId, int32_t index, const Context& k, Place& place) {
    place.orbit = orbitId;
    place.index = index;
    place.ordinary = false;
    const ReferenceOrbit& orbit = *k.refs->orbits[static_cast<size_t>(orbitId)];
    const auto n = static_cast<size_t>(index);
    const size_t size = orbit.values.size();
    // the values read, and no end of the orbit after the step (the move at the end is alone)
    if (size < n + 3 && (orbit.ended || size < n + 2)) return place;
    place.z = orbit.values[n].z;
    place.z1 = orbit.values[n + 1].z;
    if (k.velorine) {
        if (!k.refs->view.critical || orbit.offsets.size() < 3 * (n + 2) || orbit.parts.size() < n + 1) return place;
        // no critical point within 1/8 of the reference (else the step against it)
        const CriticalOffset* o = &orbit.offsets[3 * n];
        const double a0 = maxPart(o[0].value), a1 = maxPart(o[1].value);
        const int j = a0 <= a1 ? 0 : 1;
        place.near = maxPart(o[j].value) < 0.125;
        if (place.near) {
            // velorineStep's P(u) = u^2 (p2 + p3 u + p4 u^2), in units of 2^(2 eu), as it forms it
            const CriticalPoints& cp = *k.refs->view.critical;
            const CriticalOffset& u = o[j];
            const double au = maxPart(u.m);
            if (au != 0.0 && !std::isfinite(au)) return place;
            place.hasU = au != 0.0;
            place.um = u.m;
            place.ue = u.e;
            place.topU = place.hasU ? u.e + deepform::exponentOf(au) : 0;
            place.p2 = cp.p2[j];
            place.p3 = cp.p3[j];
            place.p4 = cp.p4[j];
            place.d0 = cp.d0[j];
            place.pu = Complex{};
            if (place.hasU) {
                const Complex uv{deepform::ldexpClamped(u.m.re, u.e), deepform::ldexpClamped(u.m.im, u.e)};
                const Complex poly = add(Complex{cp.p2[j], 0.0}, add(scaled(uv, cp.p3[j]), scaled(mul(uv, uv), cp.p4[j])));
                place.pu = mul(mul(u.m, u.m), poly);
            }
        } else if (!(maxPart(o[j].value) >= 0.125)) {
            return place;
        }
        // the rebase test after the step: both critical points' offsets with their digits
        const CriticalOffset* o1 = &orbit.offsets[3 * (n + 1)];
        for (int w = 0; w < 2; ++w) {
            const double a = maxPart(o1[w].m);
            if (!finiteNonZero(a)) return place;
            (w == 0 ? place.b0 : place.b1) = o1[w].e + deepform::exponentOf(a);
        }
        place.w0m = o1[0].m;
        place.w0e = o1[0].e;
        place.w1m = o1[1].m;
        place.w1e = o1[1].e;
        const VelorineParts& parts = orbit.parts[n];
        place.s = parts.s;
        place.h = parts.d1;
        place.q = parts.dd;
        place.n = parts.n;
    } else {
        if (orbit.offsets.size() < 2 * (n + 2)) return place;
        const CriticalOffset& v = orbit.offsets[2 * n];
        const CriticalOffset& zFull = orbit.offsets[2 * n + 1];
        if (!(maxPart(v.value) >= 0x1p-800 &&
              (maxPart(place.z) >= 0x1p-800 || deepform::isZero(deepform::Scaled{zFull.m, 0}))))
            return place;
        // the rebase test after the step: V' far above both parts of eps = i delta + dc/2
        const CriticalOffset& v1 = orbit.offsets[2 * (n + 1)];
        if (deepform::isZero(deepform::Scaled{v1.m, v1.e})) return place;
        place.b0 = v1.e;
        const int64_t x = v1.e - k.scaleExponent - 3;
        place.cBelow = x > 1023 ? std::numeric_limits<double>::infinity()
                                : std::ldexp(1.0, static_cast<int>(std::max<int64_t>(x, -1074)));
        place.v = v.value;
    }
    place.ordinary = true;
    return place;
}

// The exponent of c's offset dc/2 in the polynom's rebase test (its larger part's, less one), or
// far below any where dc = 0; false where dc is not a finite double.
inline bool offsetExponent(const Complex& dc, const Context& k, int64_t& out) {
    const double ac = maxPart(dc);
    if (!std::isfinite(ac)) return false;
    out = ac != 0.0 ? k.scaleExponent + deepform::exponentOf(ac) - 1 : INT64_MIN / 2;
    return true;
}

// Gathers point i into lane j; false where its step is not the ordinary one (the lane's inputs are
// then whatever they were).
inline bool gather(const DeepPoints& p, size_t i, Lanes& l, size_t j, const Context& k) {
    // the pixel's own orbit: point by point
    if (p.level[i] >= 2) return false;
    const int64_t e = p.exponent[i];
    if (e > 1000 || e < k.lowestE) return false;
    const Place& place = placeOf(p.orbit[i], p.index[i], k, l.place);
    if (!place.ordinary) return false;
    const Complex dc{p.gr[i], p.gi[i]};
    l.b0[j] = place.b0;
    if (k.velorine) {
        l.b1[j] = place.b1;
        l.near[j] = place.near ? -1 : 0;
        l.hasU[j] = place.hasU ? -1 : 0;
        l.ue[j] = place.ue;
        l.topU[j] = place.topU;
        l.umr[j] = place.um.re;
        l.umi[j] = place.um.im;
        l.pur[j] = place.pu.re;
        l.pui[j] = place.pu.im;
        l.p2[j] = place.p2;
        l.p3[j] = place.p3;
        l.p4[j] = place.p4;
        l.d0[j] = place.d0;
        l.w0r[j] = place.w0m.re;
        l.w0i[j] = place.w0m.im;
        l.w1r[j] = place.w1m.re;
        l.w1i[j] = place.w1m.im;
        l.w0e[j] = place.w0e;
        l.w1e[j] = place.w1e;
        l.sr[j] = place.s.re;
        l.si[j] = place.s.im;
        l.hr[j] = place.h.re;
        l.hi[j] = place.h.im;
        l.qr[j] = place.q.re;
        l.qi[j] = place.q.im;
        l.nr[j] = place.n.re;
        l.ni[j] = place.n.im;
    } else {
        int64_t partC = 0;
        if (!offsetExponent(dc, k, partC)) return false;
        l.b1[j] = partC + 5 <= place.b0 ? -1 : 0;  // dc/2 far below V' (the rebase test)
        l.vr[j] = place.v.re;
        l.vi[j] = place.v.im;
    }
    l.dr[j] = p.dr[i];
    l.di[j] = p.di[i];
    l.gr[j] = dc.re;
    l.gi[j] = dc.im;
    l.e[j] = e;
    l.zr[j] = place.z.re;
    l.zi[j] = place.z.im;
    l.z1r[j] = place.z1.re;
    l.z1i[j] = place.z1.im;
    return true;
}

// Lane j's result into point i: the step taken, no rebase.
inline void accept(DeepPoints& p, size_t i, const Lanes& l, size_t j) {
    p.dr[i] = l.outR[j];
    p.di[i] = l.outI[j];
    p.exponent[i] = static_cast<int32_t>(l.outE[j]);
    p.m[i] = l.outM[j];
    if (l.outRebase[j] != 0) {
        // moved onto the start of a critical orbit
        p.orbit[i] = static_cast<int32_t>(l.outRebase[j]);
        p.index[i] = 0;
        p.level[i] = 0;
    } else {
        p.index[i] += 1;
    }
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

#if HWY_TARGET != HWY_SCALAR
using D = hn::CappedTag<double, deepvpkernel_detail::kMaxLanes>;
using D64 = hn::Rebind<int64_t, D>;
using D32 = hn::Rebind<int32_t, D>;
using V = hn::Vec<D>;
using V64 = hn::Vec<D64>;
using M = hn::Mask<D>;

// What a block's step reads: the state and the orbits' values, lane by lane.
struct Inputs {
    V dr, di, gr, gi, zr, zi, z1r, z1i, vr, vi, sr, si, hr, hi, qr, qi, nr, ni;
    V64 e, b0, b1;
    // the velorine's step against its critical point (deepvpkernel_detail::Place); near and hasU
    // all ones or 0
    V64 near, hasU, ue, topU;
    V umr, umi, pur, pui, p2, p3, p4, d0;
    V w0r, w0i, w1r, w1i;  // Z' - w1, Z' - w2: m x 2^e
    V64 w0e, w1e;
};
struct Outputs {
    V r, i, m;
    V64 e;
    V64 rebase;          // velorine: the critical orbit a point moved onto (1 or 2), or 0
    bool sameE = false;  // every lane's exponent is its input's (then none moved onto a critical orbit)
};

// The ordinary step of every lane of `ok` (the scalar step's operations in its order); the lanes
// whose step turned out to be another (a refused step, a difference to normalise beyond the normal
// range, a rebase the exponents do not decide) leave the mask returned.
HWY_INLINE M Step(const Inputs& in, M ok, const Context& k, Outputs& out) {
    const D d;
    const D64 d64;
    const hn::RebindToUnsigned<D64> du64;
    const auto bias = hn::Set(d64, 1023);
    const auto termFrom = hn::Set(d64, -960);
    // termFactor(e): 0 below 2^-960, else 2^e from its bits (e at most 1023)
    const auto termFactor = [&](V64 e) HWY_ATTR {
        const auto cut = hn::Lt(e, termFrom);
        const auto pow = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(hn::IfThenZeroElse(cut, e), bias)));
        return hn::IfThenZeroElse(hn::RebindMask(d, cut), pow);
    };
    const V dr = in.dr, di = in.di, zr = in.zr, zi = in.zi;
    const auto two = hn::Set(d, 2.0);
    V nr, ni;
    V64 e = in.e;  // the exponent of the new difference before normalising
    bool sameE = true;  // e is in.e in every lane
    const auto t = termFactor(in.e);
    if (k.velorine) {
        // velorineStep's general difference: n/d^2 - N/D^2 = (dn D^2 - N d(D^2)) / (d^2 D^2)
        const auto br = hn::Add(hn::Mul(zr, two), hn::Mul(dr, t)), bi = hn::Add(hn::Mul(zi, two), hn::Mul(di, t));
        const auto dsr = hn::Sub(hn::Mul(dr, br), hn::Mul(di, bi)), dsi = hn::Add(hn::Mul(dr, bi), hn::Mul(di, br));
        const auto half = hn::Set(d, 0.5);  // x / 2 to the bit
        const auto d1r = hn::Sub(dr, hn::Mul(dsr, half)), d1i = hn::Sub(di, hn::Mul(dsi, half));
        const auto cr = hn::Add(hn::Mul(in.hr, two), hn::Mul(d1r, t));
        const auto ci = hn::Add(hn::Mul(in.hi, two), hn::Mul(d1i, t));
        const auto dddr = hn::Sub(hn::Mul(d1r, cr), hn::Mul(d1i, ci));
        const auto dddi = hn::Add(hn::Mul(d1r, ci), hn::Mul(d1i, cr));
        const V qr = in.qr, qi = in.qi;
        const auto fr = hn::Add(qr, hn::Mul(dddr, t)), fi = hn::Add(qi, hn::Mul(dddi, t));
        const auto vr = hn::Sub(hn::Mul(fr, qr), hn::Mul(fi, qi)), vi = hn::Add(hn::Mul(fr, qi), hn::Mul(fi, qr));
        // a divisor of 0 refuses the step: point by point
        ok = hn::AndNot(hn::And(hn::Eq(vr, hn::Zero(d)), hn::Eq(vi, hn::Zero(d))), ok);
        const M near = hn::RebindMask(d, hn::Ne(in.near, hn::Zero(d64)));
        nr = ni = hn::Zero(d);
        if (!hn::AllTrue(d, hn::Or(near, hn::Not(ok)))) {
            const auto sfr = hn::Add(in.sr, hn::Mul(dsr, t)), sfi = hn::Add(in.si, hn::Mul(dsi, t));
            const auto six = hn::Set(d, 6.0);
            const auto dqr = hn::Div(hn::Add(hn::Sub(hn::Mul(dr, sfr), hn::Mul(di, sfi)), hn::Sub(hn::Mul(zr, dsr), hn::Mul(zi, dsi))), six);
            const auto dqi = hn::Div(hn::Add(hn::Add(hn::Mul(dr, sfi), hn::Mul(di, sfr)), hn::Add(hn::Mul(zr, dsi), hn::Mul(zi, dsr))), six);
            const auto dnr = hn::Neg(dqr), dni = hn::Neg(dqi);
            const V pr = in.nr, pi = in.ni;
            const auto numr = hn::Sub(hn::Sub(hn::Mul(dnr, qr), hn::Mul(dni, qi)), hn::Sub(hn::Mul(pr, dddr), hn::Mul(pi, dddi)));
            const auto numi = hn::Sub(hn::Add(hn::Mul(dnr, qi), hn::Mul(dni, qr)), hn::Add(hn::Mul(pr, dddi), hn::Mul(pi, dddr)));
            const auto m = hn::Add(hn::Mul(vr, vr), hn::Mul(vi, vi));
            nr = hn::Div(hn::Add(hn::Mul(numr, vr), hn::Mul(numi, vi)), m);
            ni = hn::Div(hn::Sub(hn::Mul(numi, vr), hn::Mul(numr, vi)), m);
        }
        if (!hn::AllFalse(d, hn::And(near, ok))) {
            // Near w: f(Z + delta) - f(Z) = ((P(u + delta) - P(u)) D(Z) - P(u) (D(z) - D(Z))) / (D(z) D(Z) D(w)),
            // u and delta brought to the larger one's top exponent, as velorineStep forms it. A
            // power of two outside the normal range (but a factor that takes a difference far
            // below the subnormals to 0) goes point by point.
            const hn::RebindToUnsigned<D64> du64;
            const auto ad = hn::Max(hn::Abs(dr), hn::Abs(di));
            auto fine = hn::And(hn::Ge(ad, hn::Set(d, 0x1p-1022)), hn::Le(ad, hn::Set(d, DBL_MAX)));
            const auto adSafe = hn::IfThenElse(fine, ad, hn::Set(d, 1.0));
            const auto expD = hn::Sub(hn::BitCast(d64, hn::ShiftRight<52>(hn::BitCast(du64, adSafe))), bias);
            const auto topD = hn::Add(in.e, expD);
            const auto hasU = hn::Ne(in.hasU, hn::Zero(d64));
            const auto top = hn::IfThenElse(hn::And(hasU, hn::Gt(in.topU, topD)), in.topU, topD);
            const auto low = hn::Set(d64, -1022), high = hn::Set(d64, 1023);
            const auto inRange = [&](V64 x) HWY_ATTR { return hn::Not(hn::Or(hn::Lt(x, low), hn::Gt(x, high))); };
            const auto pow = [&](V64 x) HWY_ATTR {
                return hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(hn::IfThenElse(inRange(x), x, hn::Zero(d64)), bias)));
            };
            // u x 2^(eu - top)
            const auto sU = hn::Sub(in.ue, top);
            fine = hn::And(fine, hn::RebindMask(d, hn::Or(hn::Not(hasU), inRange(sU))));
            const auto fU = pow(sU);
            const auto uhr = hn::IfThenElseZero(hn::RebindMask(d, hasU), hn::Mul(in.umr, fU));
            const auto uhi = hn::IfThenElseZero(hn::RebindMask(d, hasU), hn::Mul(in.umi, fU));
            // d x 2^(e - top): 0 x d where that lies below the subnormals
            const auto sD = hn::Sub(in.e, top);
            const auto under = hn::Lt(hn::Add(sD, expD), hn::Set(d64, -1076));
            fine = hn::And(fine, hn::RebindMask(d, hn::Or(under, inRange(sD))));
            const auto fD = hn::IfThenZeroElse(hn::RebindMask(d, under), pow(sD));
            const auto dhr = hn::Mul(dr, fD), dhi = hn::Mul(di, fD);
            // T = 2^top, 0 below the subnormals
            const auto gone = hn::Lt(top, hn::Set(d64, -1074));
            fine = hn::And(fine, hn::RebindMask(d, hn::Or(gone, inRange(top))));
            const auto T = hn::IfThenZeroElse(hn::RebindMask(d, gone), pow(top));
            // P(u) x ddd x 2^(2 eu - top), the factor 1 where P(u) = 0 (0 either way)
            const auto sP = hn::Sub(hn::Add(in.ue, in.ue), top);
            const auto puZero = hn::And(hn::Eq(in.pur, hn::Zero(d)), hn::Eq(in.pui, hn::Zero(d)));
            fine = hn::And(fine, hn::Or(puZero, hn::RebindMask(d, inRange(sP))));
            const auto fP = hn::IfThenElse(puZero, hn::Set(d, 1.0), pow(sP));
            const auto cmulR = [&](V ar, V ai, V br, V bi) HWY_ATTR { return hn::Sub(hn::Mul(ar, br), hn::Mul(ai, bi)); };
            const auto cmulI = [&](V ar, V ai, V br, V bi) HWY_ATTR { return hn::Add(hn::Mul(ar, bi), hn::Mul(ai, br)); };
            const auto uur = cmulR(uhr, uhi, uhr, uhi), uui = cmulI(uhr, uhi, uhr, uhi);
            const auto udr = cmulR(uhr, uhi, dhr, dhi), udi = cmulI(uhr, uhi, dhr, dhi);
            const auto ddr = cmulR(dhr, dhi, dhr, dhi), ddi = cmulI(dhr, dhi, dhr, dhi);
            const auto h2r = hn::Add(hn::Mul(uhr, two), dhr), h2i = hn::Add(hn::Mul(uhi, two), dhi);
            const auto three = hn::Set(d, 3.0), four = hn::Set(d, 4.0), sixf = hn::Set(d, 6.0);
            const auto h3r = hn::Add(hn::Add(hn::Mul(uur, three), hn::Mul(udr, three)), ddr);
            const auto h3i = hn::Add(hn::Add(hn::Mul(uui, three), hn::Mul(udi, three)), ddi);
            const auto h4r = hn::Add(hn::Add(hn::Add(hn::Mul(cmulR(uur, uui, uhr, uhi), four), hn::Mul(cmulR(uur, uui, dhr, dhi), sixf)),
                                             hn::Mul(cmulR(udr, udi, dhr, dhi), four)),
                                     cmulR(ddr, ddi, dhr, dhi));
            const auto h4i = hn::Add(hn::Add(hn::Add(hn::Mul(cmulI(uur, uui, uhr, uhi), four), hn::Mul(cmulI(uur, uui, dhr, dhi), sixf)),
                                             hn::Mul(cmulI(udr, udi, dhr, dhi), four)),
                                     cmulI(ddr, ddi, dhr, dhi));
            const auto p4T = hn::Mul(in.p4, T);
            const auto innerR = hn::Add(hn::Mul(h3r, in.p3), hn::Mul(h4r, p4T));
            const auto innerI = hn::Add(hn::Mul(h3i, in.p3), hn::Mul(h4i, p4T));
            const auto hmr = hn::Add(hn::Mul(h2r, in.p2), hn::Mul(innerR, T));
            const auto hmi = hn::Add(hn::Mul(h2i, in.p2), hn::Mul(innerI, T));
            const auto xr = cmulR(dr, di, hmr, hmi), xi = cmulI(dr, di, hmr, hmi);
            const auto yr = hn::Mul(cmulR(in.pur, in.pui, dddr, dddi), fP);
            const auto yi = hn::Mul(cmulI(in.pur, in.pui, dddr, dddi), fP);
            const auto numr = hn::Sub(cmulR(xr, xi, qr, qi), yr), numi = hn::Sub(cmulI(xr, xi, qr, qi), yi);
            const auto denr = hn::Mul(vr, in.d0), deni = hn::Mul(vi, in.d0);
            const auto m = hn::Add(hn::Mul(denr, denr), hn::Mul(deni, deni));
            const auto wr = hn::Div(hn::Add(hn::Mul(numr, denr), hn::Mul(numi, deni)), m);
            const auto wi = hn::Div(hn::Sub(hn::Mul(numi, denr), hn::Mul(numr, deni)), m);
            nr = hn::IfThenElse(near, wr, nr);
            ni = hn::IfThenElse(near, wi, ni);
            e = hn::IfThenElse(hn::RebindMask(d64, near), hn::Add(in.e, top), in.e);
            sameE = false;
            ok = hn::AndNot(hn::AndNot(fine, near), ok);
        }
    } else {
        // polynomStep's common case: delta' = delta (2V + i delta + dc) + dc Z, each term with its factor
        const auto te = t;
        const auto tc = termFactor(hn::Sub(hn::Set(d64, k.scaleExponent), in.e));
        const auto cf = hn::Set(d, k.cFactor);
        const V gr = in.gr, gi = in.gi;
        const auto ar = hn::Add(hn::Sub(hn::Mul(in.vr, two), hn::Mul(di, te)), hn::Mul(gr, cf));
        const auto ai = hn::Add(hn::Add(hn::Mul(in.vi, two), hn::Mul(dr, te)), hn::Mul(gi, cf));
        const auto cr = hn::Mul(gr, tc), ci = hn::Mul(gi, tc);
        nr = hn::Add(hn::Sub(hn::Mul(dr, ar), hn::Mul(di, ai)), hn::Sub(hn::Mul(cr, zr), hn::Mul(ci, zi)));
        ni = hn::Add(hn::Add(hn::Mul(dr, ai), hn::Mul(di, ar)), hn::Add(hn::Mul(cr, zi), hn::Mul(ci, zr)));
    }
    // normalise: d between 2^-32 and 2^32 by a power of two into the exponent; a difference of 0,
    // infinite, or not normal goes point by point. (Most steps leave every lane between.)
    const auto a = hn::Max(hn::Abs(nr), hn::Abs(ni));
    const auto inside = hn::And(hn::Gt(a, hn::Set(d, 0x1p-32)), hn::Lt(a, hn::Set(d, 0x1p32)));
    V outA = a;  // the larger part of d'
    V tNext = t;
    if (hn::AllTrue(d, hn::Or(inside, hn::Not(ok)))) {
        out.r = nr;
        out.i = ni;
        out.e = e;
        if (!sameE) tNext = termFactor(out.e);
    } else {
        ok = hn::And(ok, hn::And(hn::Ge(a, hn::Set(d, 0x1p-1022)), hn::Lt(a, hn::Set(d, 0x1p1023))));
        const auto shift = hn::IfThenZeroElse(hn::RebindMask(d64, inside),
                                              hn::Sub(hn::BitCast(d64, hn::ShiftRight<52>(hn::BitCast(du64, a))), bias));
        // (2^0 = 1 where the lane stays)
        const auto down = hn::BitCast(d, hn::ShiftLeft<52>(hn::Sub(bias, shift)));
        out.r = hn::Mul(nr, down);
        out.i = hn::Mul(ni, down);
        out.e = hn::Add(e, shift);
        outA = hn::Max(hn::Abs(out.r), hn::Abs(out.i));
        sameE = false;
        tNext = termFactor(out.e);
    }
    // the escape test on z = Z' + d' x 2^e'
    if (!sameE) ok = hn::AndNot(hn::RebindMask(d, hn::Gt(out.e, hn::Set(d64, 1000))), ok);
    const auto xr = hn::Add(in.z1r, hn::Mul(out.r, tNext));
    const auto xi = hn::Add(in.z1i, hn::Mul(out.i, tNext));
    out.m = hn::Add(hn::Mul(xr, xr), hn::Mul(xi, xi));
    out.sameE = sameE;
    const auto escaped = hn::Not(hn::Le(out.m, hn::Set(d, k.limit)));
    // No rebase where the exponents decide it (deeprebase.cpp's rebaseOntoCritical): the top
    // exponent of d' (normal, so read from its bits)
    const auto top = hn::Add(out.e, hn::Sub(hn::BitCast(d64, hn::ShiftRight<52>(hn::BitCast(du64, outA))), bias));
    hn::Mask<D64> stays;
    out.rebase = hn::Zero(d64);
    if (k.velorine) {
        // rebaseOntoCritical: for each critical point w, |z - w| > |delta| decided where Z' - w
        // lies at least 2^3 above d', else |(Z' - w) + d'|^2 (Z' - w in units of 2^e') against
        // |d'|^2 and the nearer one before; the point moves onto the critical orbit of the nearer
        // point where one is nearer than its reference
        const auto three = hn::Set(d64, 3);
        const auto low = hn::Set(d64, -1022), high = hn::Set(d64, 1023);
        const auto decided0 = hn::Not(hn::Lt(hn::Sub(in.b0, top), three));
        const auto decided1 = hn::Not(hn::Lt(hn::Sub(in.b1, top), three));
        stays = hn::And(decided0, decided1);
        // the test in full only where some lane needs it
        if (!hn::AllTrue(d, hn::Or(hn::Not(ok), hn::Or(escaped, hn::RebindMask(d, stays))))) {
            struct Against {
                hn::Mask<D64> known;
                V sr, si, ns;
            };
            const auto against = [&](hn::Mask<D64> decided, V64 b, V wr, V wi, V64 we) HWY_ATTR {
                Against w;
                // (Z' - w) x 2^(e_w - e'): from the bits in the normal range, 0 x m far below it
                const auto shift = hn::Sub(we, out.e);
                const auto normal = hn::Not(hn::Or(hn::Lt(shift, low), hn::Gt(shift, high)));
                const auto under = hn::Lt(hn::Sub(b, out.e), hn::Set(d64, -1076));
                w.known = hn::Or(decided, hn::Or(normal, under));
                const auto f = hn::IfThenZeroElse(
                    hn::RebindMask(d, under),
                    hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(hn::IfThenElseZero(normal, shift), bias))));
                w.sr = hn::Add(hn::Mul(wr, f), out.r);
                w.si = hn::Add(hn::Mul(wi, f), out.i);
                w.ns = hn::Add(hn::Mul(w.sr, w.sr), hn::Mul(w.si, w.si));
                return w;
            };
            const auto nd = hn::Add(hn::Mul(out.r, out.r), hn::Mul(out.i, out.i));
            const Against w0 = against(decided0, in.b0, in.w0r, in.w0i, in.w0e);
            const Against w1 = against(decided1, in.b1, in.w1r, in.w1i, in.w1e);
            const auto c0 = hn::AndNot(hn::RebindMask(d, decided0), hn::Lt(w0.ns, nd));
            const auto bestN = hn::IfThenElse(c0, w0.ns, nd);
            const auto c1 = hn::AndNot(hn::RebindMask(d, decided1), hn::Lt(w1.ns, bestN));
            stays = hn::And(w0.known, w1.known);
            const auto moves = hn::AndNot(escaped, hn::Or(c0, c1));
            if (!hn::AllFalse(d, hn::And(ok, moves))) {
                const auto mr = hn::IfThenElse(c1, w1.sr, w0.sr), mi = hn::IfThenElse(c1, w1.si, w0.si);
                // normalise, as after the step
                auto ma = hn::Max(hn::Abs(mr), hn::Abs(mi));
                const auto in2 = hn::And(hn::Gt(ma, hn::Set(d, 0x1p-32)), hn::Lt(ma, hn::Set(d, 0x1p32)));
                const auto fine =
                    hn::Or(in2, hn::And(hn::Ge(ma, hn::Set(d, 0x1p-1022)), hn::Lt(ma, hn::Set(d, 0x1p1023))));
                stays = hn::And(stays, hn::RebindMask(d64, hn::Or(hn::Not(moves), fine)));
                ma = hn::IfThenElse(fine, ma, hn::Set(d, 1.0));
                const auto shift2 = hn::IfThenZeroElse(
                    hn::RebindMask(d64, in2),
                    hn::Sub(hn::BitCast(d64, hn::ShiftRight<52>(hn::BitCast(du64, ma))), bias));
                const auto down2 = hn::BitCast(d, hn::ShiftLeft<52>(hn::Sub(bias, shift2)));
                out.r = hn::IfThenElse(moves, hn::IfThenElse(in2, mr, hn::Mul(mr, down2)), out.r);
                out.i = hn::IfThenElse(moves, hn::IfThenElse(in2, mi, hn::Mul(mi, down2)), out.i);
                const auto moves64 = hn::RebindMask(d64, moves);
                out.e = hn::IfThenElse(moves64, hn::Add(out.e, shift2), out.e);
                out.rebase = hn::IfThenElseZero(
                    moves64, hn::IfThenElse(hn::RebindMask(d64, c1), hn::Set(d64, 2), hn::Set(d64, 1)));
            }
        }
    } else {
        // V' at least 2^5 above both parts of eps = i delta + dc/2 (b1: all ones where dc/2's is)
        stays = hn::And(hn::Not(hn::Lt(in.b0, hn::Add(top, hn::Set(d64, 5)))), hn::Ne(in.b1, hn::Zero(d64)));
    }
    return hn::And(ok, hn::Or(escaped, hn::RebindMask(d, stays)));
}

// The checks of a lane's own state: its exponent in range (polynom: and c's term's), as gather
// makes them. (Any difference will do: one that is not a finite double gives a step that goes
// point by point.)
HWY_INLINE M LaneInRange(V64 e, const Context& k) {
    const D d;
    const D64 d64;
    return hn::RebindMask(d, hn::Not(hn::Or(hn::Gt(e, hn::Set(d64, 1000)), hn::Lt(e, hn::Set(d64, k.lowestE)))));
}
#endif

// Steps the points at slots[0 .. count) (at most as many as a vector holds) in vectors where their
// step is the ordinary one; l.accepted[j] says which lanes took it (their points stored). The
// others are left as they were.
void StepLanes(DeepPoints& p, const size_t* slots, size_t count, const Context& k, Lanes& l) {
    for (size_t j = 0; j < deepvpkernel_detail::kMaxLanes; ++j) l.accepted[j] = 0;
#if HWY_TARGET != HWY_SCALAR
    const D d;
    const D64 d64;
    const size_t lanes = hn::Lanes(d);
    if (count > lanes) return;
    bool any = false;
    for (size_t j = 0; j < lanes; ++j) {
        const bool ok = j < count && deepvpkernel_detail::gather(p, slots[j], l, j, k);
        l.accepted[j] = ok ? -1 : 0;
        any = any || ok;
    }
    if (!any) return;
    Inputs in;
    in.dr = hn::Load(d, l.dr);
    in.di = hn::Load(d, l.di);
    in.gr = hn::Load(d, l.gr);
    in.gi = hn::Load(d, l.gi);
    in.zr = hn::Load(d, l.zr);
    in.zi = hn::Load(d, l.zi);
    in.z1r = hn::Load(d, l.z1r);
    in.z1i = hn::Load(d, l.z1i);
    in.vr = hn::Load(d, l.vr);
    in.vi = hn::Load(d, l.vi);
    in.sr = hn::Load(d, l.sr);
    in.si = hn::Load(d, l.si);
    in.hr = hn::Load(d, l.hr);
    in.hi = hn::Load(d, l.hi);
    in.qr = hn::Load(d, l.qr);
    in.qi = hn::Load(d, l.qi);
    in.nr = hn::Load(d, l.nr);
    in.ni = hn::Load(d, l.ni);
    in.e = hn::Load(d64, l.e);
    in.b0 = hn::Load(d64, l.b0);
    in.b1 = hn::Load(d64, l.b1);
    in.near = hn::Load(d64, l.near);
    in.hasU = hn::Load(d64, l.hasU);
    in.ue = hn::Load(d64, l.ue);
    in.topU = hn::Load(d64, l.topU);
    in.umr = hn::Load(d, l.umr);
    in.umi = hn::Load(d, l.umi);
    in.pur = hn::Load(d, l.pur);
    in.pui = hn::Load(d, l.pui);
    in.p2 = hn::Load(d, l.p2);
    in.p3 = hn::Load(d, l.p3);
    in.p4 = hn::Load(d, l.p4);
    in.d0 = hn::Load(d, l.d0);
    in.w0r = hn::Load(d, l.w0r);
    in.w0i = hn::Load(d, l.w0i);
    in.w1r = hn::Load(d, l.w1r);
    in.w1i = hn::Load(d, l.w1i);
    in.w0e = hn::Load(d64, l.w0e);
    in.w1e = hn::Load(d64, l.w1e);
    Outputs out;
    const M ok = Step(in, hn::RebindMask(d, hn::Ne(hn::Load(d64, l.accepted), hn::Zero(d64))), k, out);
    hn::Store(out.rebase, d64, l.outRebase);
    hn::Store(out.r, d, l.outR);
    hn::Store(out.i, d, l.outI);
    hn::Store(out.m, d, l.outM);
    hn::Store(out.e, d64, l.outE);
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

// The points at [i, i + lanes) where every one is due at `step` and all are at one place (orbit
// and index: points that started together share it until one rebases), read straight from the
// arrays: true when the block was such, l.accepted[j] then saying which lanes took the ordinary
// step (their points stored); false (nothing done) otherwise.
bool StepBlock(DeepPoints& p, size_t i, int32_t step, const Context& k, Lanes& l) {
#if HWY_TARGET != HWY_SCALAR
    const D d;
    const D64 d64;
    const D32 d32;
    const size_t lanes = hn::Lanes(d);
    const int32_t orbit = p.orbit[i], index = p.index[i];
    if (!hn::AllTrue(d32, hn::Eq(hn::LoadU(d32, p.orbit.data() + i), hn::Set(d32, orbit))) ||
        !hn::AllTrue(d32, hn::Eq(hn::LoadU(d32, p.index.data() + i), hn::Set(d32, index))) ||
        !hn::AllFalse(d32, hn::Gt(hn::LoadU(d32, p.iterations.data() + i), hn::Set(d32, step))) ||
        !hn::AllFalse(d32, hn::Gt(hn::LoadU(d32, p.level.data() + i), hn::Set(d32, 1))))
        return false;
    l.all = false;
    for (size_t j = 0; j < deepvpkernel_detail::kMaxLanes; ++j) l.accepted[j] = 0;
    const deepvpkernel_detail::Place& place = deepvpkernel_detail::placeOf(orbit, index, k, l.place);
    if (!place.ordinary) return true;
    Inputs in;
    in.dr = hn::LoadU(d, p.dr.data() + i);
    in.di = hn::LoadU(d, p.di.data() + i);
    in.gr = hn::LoadU(d, p.gr.data() + i);
    in.gi = hn::LoadU(d, p.gi.data() + i);
    in.e = hn::PromoteTo(d64, hn::LoadU(d32, p.exponent.data() + i));
    in.zr = hn::Set(d, place.z.re);
    in.zi = hn::Set(d, place.z.im);
    in.z1r = hn::Set(d, place.z1.re);
    in.z1i = hn::Set(d, place.z1.im);
    in.vr = hn::Set(d, place.v.re);
    in.vi = hn::Set(d, place.v.im);
    in.sr = hn::Set(d, place.s.re);
    in.si = hn::Set(d, place.s.im);
    in.hr = hn::Set(d, place.h.re);
    in.hi = hn::Set(d, place.h.im);
    in.qr = hn::Set(d, place.q.re);
    in.qi = hn::Set(d, place.q.im);
    in.nr = hn::Set(d, place.n.re);
    in.ni = hn::Set(d, place.n.im);
    in.b0 = hn::Set(d64, place.b0);
    M ok = LaneInRange(in.e, k);
    if (k.velorine) {
        in.b1 = hn::Set(d64, place.b1);
        in.near = hn::Set(d64, place.near ? -1 : 0);
        if (place.near) {  // (read only there)
            in.hasU = hn::Set(d64, place.hasU ? -1 : 0);
            in.ue = hn::Set(d64, place.ue);
            in.topU = hn::Set(d64, place.topU);
            in.umr = hn::Set(d, place.um.re);
            in.umi = hn::Set(d, place.um.im);
            in.pur = hn::Set(d, place.pu.re);
            in.pui = hn::Set(d, place.pu.im);
            in.p2 = hn::Set(d, place.p2);
            in.p3 = hn::Set(d, place.p3);
            in.p4 = hn::Set(d, place.p4);
            in.d0 = hn::Set(d, place.d0);
        }
        in.w0r = hn::Set(d, place.w0m.re);
        in.w0i = hn::Set(d, place.w0m.im);
        in.w1r = hn::Set(d, place.w1m.re);
        in.w1i = hn::Set(d, place.w1m.im);
        in.w0e = hn::Set(d64, place.w0e);
        in.w1e = hn::Set(d64, place.w1e);
    } else {
        // dc finite, and its half at least 2^5 below V' (the rebase test): exponentOf(|dc|) + E - 1
        // + 5 <= b0, that is |dc| below 2^(b0 - E - 3), a power of two the lanes share
        const auto ac = hn::Max(hn::Abs(in.gr), hn::Abs(in.gi));
        ok = hn::And(ok, hn::Le(ac, hn::Set(d, DBL_MAX)));
        in.b1 = hn::BitCast(d64, hn::VecFromMask(d, hn::Lt(ac, hn::Set(d, place.cBelow))));
    }
    if (hn::AllFalse(d, ok)) return true;
    Outputs out;
    ok = Step(in, ok, k, out);
    if (hn::AllTrue(d, ok) && hn::AllTrue(d64, hn::Eq(out.rebase, hn::Zero(d64)))) {
        hn::StoreU(out.r, d, p.dr.data() + i);
        hn::StoreU(out.i, d, p.di.data() + i);
        hn::StoreU(out.m, d, p.m.data() + i);
        if (!out.sameE && !hn::AllTrue(d64, hn::Eq(out.e, in.e))) {  // (most steps keep every exponent)
            hn::Store(out.e, d64, l.outE);
            for (size_t j = 0; j < lanes; ++j) p.exponent[i + j] = static_cast<int32_t>(l.outE[j]);
        }
        const auto one = hn::Set(d32, 1);
        hn::StoreU(hn::Set(d32, index + 1), d32, p.index.data() + i);
        hn::StoreU(hn::Add(hn::LoadU(d32, p.iterations.data() + i), one), d32, p.iterations.data() + i);
        for (size_t j = 0; j < lanes; ++j) l.accepted[j] = -1;
        l.all = true;
        return true;
    }
    hn::Store(out.rebase, d64, l.outRebase);
    hn::Store(out.r, d, l.outR);
    hn::Store(out.i, d, l.outI);
    hn::Store(out.m, d, l.outM);
    hn::Store(out.e, d64, l.outE);
    hn::Store(hn::BitCast(d64, hn::VecFromMask(d, ok)), d64, l.accepted);
    for (size_t j = 0; j < lanes; ++j)
        if (l.accepted[j] != 0) deepvpkernel_detail::accept(p, i + j, l, j);
    return true;
#else
    (void)p;
    (void)i;
    (void)step;
    (void)k;
    (void)l;
    return false;
#endif
}

// The first point of [i, end) that leaves the pass at `step` (due, and |z|^2 not within the
// limit), or end.
size_t NextEscaped(const DeepPoints& p, size_t i, size_t end, int32_t step, double limit) {
#if HWY_TARGET != HWY_SCALAR
    const D d;
    const D64 d64;
    const D32 d32;
    const size_t lanes = hn::Lanes(d);
    for (; i + lanes <= end; i += lanes) {
        const auto count = hn::PromoteTo(d64, hn::LoadU(d32, p.iterations.data() + i));
        const auto due = hn::RebindMask(d, hn::Not(hn::Gt(count, hn::Set(d64, step))));
        const auto leaves = hn::AndNot(hn::Le(hn::LoadU(d, p.m.data() + i), hn::Set(d, limit)), due);
        if (!hn::AllFalse(d, leaves)) return i + hn::FindKnownFirstTrue(d, leaves);
    }
#endif
    for (; i < end; ++i)
        if (p.iterations[i] <= step && !(p.m[i] <= limit)) return i;
    return end;
}

size_t LaneCount() {
#if HWY_TARGET != HWY_SCALAR
    return hn::Lanes(D());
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
HWY_EXPORT(StepBlock);
HWY_EXPORT(LaneCount);
HWY_EXPORT(NextEscaped);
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
    // the velorine's exponents from -10^8; the polynom's c's term within 2^960 of d's units too
    k.lowestE = k.velorine ? -100000000 : std::max<int64_t>(-100000000, k.scaleExponent - 960);
    return k;
}

}  // namespace

size_t deepFormulaPassShared(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs,
                             double escapeLimit, DeepEscapeHandler onEscape, void* context, int32_t step,
                             std::vector<size_t>& deferred, size_t* inVectors) {
    // Escaped points leave in their order, the others compacted to the front: a run of points
    // that stay at a time (found in vectors), then the point after it, which leaves.
    size_t out = begin;
    for (size_t from = begin; from < end;) {
        const size_t leaving = HWY_DYNAMIC_DISPATCH(deepvpkernel::NextEscaped)(points, from, end, step, escapeLimit);
        points.moveRange(from, out, leaving - from);
        out += leaving - from;
        if (leaving == end) break;
        if (out != leaving) points.moveDown(leaving, out);
        onEscape(points.get(out), context);
        from = leaving + 1;
    }
    // Then the due points move on, a block of them at a time: the ordinary steps in vectors, the
    // others alone, in their order.
    const deepvpkernel_detail::Context k = contextOf(refs, escapeLimit);
    const size_t lanes = std::min(HWY_DYNAMIC_DISPATCH(deepvpkernel::LaneCount)(), deepvpkernel_detail::kMaxLanes);
    deepvpkernel_detail::Lanes l{};
    size_t slots[deepvpkernel_detail::kMaxLanes];
    size_t i = begin;
    while (i < out) {
        // a block of points at one place, all due, read straight from the arrays
        if (lanes > 1 && out - i >= lanes && HWY_DYNAMIC_DISPATCH(deepvpkernel::StepBlock)(points, i, step, k, l)) {
            if (l.all) {
                if (inVectors) *inVectors += lanes;
                i += lanes;
                continue;
            }
            for (size_t j = 0; j < lanes; ++j) {
                if (l.accepted[j] != 0) {
                    if (inVectors) ++*inVectors;
                } else if (!deepFormulaMoveShared(points, i + j, refs, escapeLimit)) {
                    deferred.push_back(i + j);
                }
            }
            i += lanes;
            continue;
        }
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
    // The points still going move on a step at a time, all of them, in arrays of their own: points
    // that started together keep sharing their place, and go in blocks read straight from the
    // arrays. Each point's moves are its own, so it ends as when moved on alone to its end. (Orbits
    // of tiles and pixels may be built in another order than point after point, and so take other
    // slots; their values, and the picture, are the same.)
    DeepPoints work;
    std::vector<size_t> origin;
    for (size_t i = begin; i < end; ++i)
        if (points.m[i] <= escapeLimit && points.iterations[i] <= last) {
            work.push(points.get(i), refs.view);
            origin.push_back(i);
        }
    const auto going = [&](size_t j) { return work.m[j] <= escapeLimit && work.iterations[j] <= last; };
    const auto alone = [&](size_t j) {
        DeepPoint p = work.get(j);
        deepFormulaMoveOn(p, refs, escapeLimit, stats);
        work.set(j, p, refs.view);
    };
    deepvpkernel_detail::Lanes l{};
    size_t slots[deepvpkernel_detail::kMaxLanes];
    size_t n = work.size();
    while (n > 0) {
        // Each orbit holds the values its points read, as a move alone would extend it (a value is
        // the same whenever it is computed).
        for (size_t j = 0; j < n; ++j) {
            ReferenceOrbit& orbit = *refs.orbits[static_cast<size_t>(work.orbit[j])];
            const size_t need = static_cast<size_t>(work.index[j]) + 2;
            if (orbit.values.size() < need && !orbit.ended) extendOrbit(orbit, refs.view, need);
        }
        const deepvpkernel_detail::Context k = contextOf(refs, escapeLimit);
        size_t i = 0;
        while (i < n) {
            size_t count = std::min(lanes, n - i);
            if (lanes > 1 && count == lanes &&
                HWY_DYNAMIC_DISPATCH(deepvpkernel::StepBlock)(work, i, INT32_MAX, k, l)) {
                for (size_t j = 0; j < count; ++j) slots[j] = i + j;
            } else {
                for (size_t j = 0; j < count; ++j) slots[j] = i + j;
                if (lanes > 1 && count > 1) HWY_DYNAMIC_DISPATCH(deepvpkernel::StepLanes)(work, slots, count, k, l);
                else std::fill(std::begin(l.accepted), std::end(l.accepted), 0);
            }
            for (size_t j = 0; j < count; ++j) {
                if (l.accepted[j] != 0) {
                    ++stats.steps;
                    if (inVectors) ++*inVectors;
                } else {
                    alone(slots[j]);
                }
            }
            i += count;
        }
        // points that escaped or passed the last step go back to their slots, the others close up
        size_t out = 0;
        for (size_t j = 0; j < n; ++j) {
            if (going(j)) {
                if (out != j) {
                    work.moveDown(j, out);
                    origin[out] = origin[j];
                }
                ++out;
            } else {
                points.set(origin[j], work.get(j), refs.view);
            }
        }
        n = out;
    }
    for (size_t i = begin; i < end; ++i)
        if (!(points.m[i] <= escapeLimit) && points.iterations[i] <= last) onEscape(points.get(i), context);
}
#endif  // HWY_ONCE
