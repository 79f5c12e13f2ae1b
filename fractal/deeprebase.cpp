// Rebasing of the velorine and the polynom: their critical points, the offsets of orbit values from
// them in MPFR, the steps that use those offsets, and the move onto a critical orbit.
#include "fractal/deeprebase.h"

#include <algorithm>
#include <cmath>

#include "fractal/deepform.h"

namespace {

using deepform::ldexpClamped;
using deepform::maxPart;
using deepform::Scaled;

Complex mul(const Complex& a, const Complex& b) {
    return Complex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
Complex add(const Complex& a, const Complex& b) { return Complex{a.re + b.re, a.im + b.im}; }
Complex sub(const Complex& a, const Complex& b) { return Complex{a.re - b.re, a.im - b.im}; }
Complex scaled(const Complex& a, double f) { return Complex{a.re * f, a.im * f}; }
Complex timesI(const Complex& a) { return Complex{-a.im, a.re}; }
double norm(const Complex& a) { return a.re * a.re + a.im * a.im; }
Complex shifted(const Complex& a, int64_t e) { return Complex{ldexpClamped(a.re, e), ldexpClamped(a.im, e)}; }

// The velorine's offsets of each orbit value: Z - w1, Z - w2, Z - 2.
constexpr size_t kVelorineOffsets = CriticalPoints::kCount + 1;

// 2^e as a factor of a difference's term, as the passes take it: 0 below 2^-960 (deeppass.cpp).
double termFactor(int64_t e) { return e < -960 ? 0.0 : ldexpClamped(1.0, e > 1023 ? 1023 : e); }

// The exponent of a value's largest part (ilogb), or nothing for 0.
bool topOf(const Complex& m, int64_t e, int64_t& top) {
    const double a = maxPart(m);
    if (a == 0.0 || !std::isfinite(a)) return false;
    top = e + deepform::exponentOf(a);
    return true;
}

// Keeps d between 2^-32 and 2^32 by moving powers of two into the exponent (exact), as deeppass.cpp.
void normalise(DeepPoint& p) {
    const double a = maxPart(p.d);
    if (!(a > 0x1p-32 && a < 0x1p32)) {
        if (a == 0.0 || !std::isfinite(a)) return;
        const int e = deepform::exponentOf(a);
        p.d = Complex{ldexpClamped(p.d.re, -e), ldexpClamped(p.d.im, -e)};
        p.exponent += e;
    }
}

void setOffset(CriticalOffset& out, const BigReal& re, const BigReal& im) {
    out.value = Complex{re.toDouble(), im.toDouble()};
    long er = 0, ei = 0;
    const double mr = mpfr_zero_p(re.get()) ? 0.0 : mpfr_get_d_2exp(&er, re.get(), MPFR_RNDN);
    const double mi = mpfr_zero_p(im.get()) ? 0.0 : mpfr_get_d_2exp(&ei, im.get(), MPFR_RNDN);
    if (mr == 0.0 && mi == 0.0) {
        out.m = Complex{};
        out.e = 0;
        return;
    }
    const long e = mr == 0.0 ? ei : (mi == 0.0 ? er : std::max(er, ei));
    const Scaled s = deepform::normalised(Complex{ldexpClamped(mr, er - e), ldexpClamped(mi, ei - e)}, e);
    out.m = s.m;
    out.e = s.e;
}

}  // namespace

std::shared_ptr<const CriticalPoints> velorineCriticalPoints(long precision) {
    auto points = std::make_shared<CriticalPoints>();
    // Newton's method on q(w) = w^4 + 2w^3 - 24w + 24 from the doubles (each step doubles the digits).
    const double seeds[CriticalPoints::kCount] = {1.3102509753212432, 1.5462159140890381};
    const long p = precision + 32;
    BigReal q(p), dq(p), t(p);
    for (int j = 0; j < CriticalPoints::kCount; ++j) {
        BigReal w(p);
        w.set(seeds[j]);
        for (long bits = 40; bits < 4 * p; bits *= 2) {
            // q = ((w + 2) w^2 - 24) w + 24, dq = (4w + 6) w^2 - 24
            mpfr_sqr(t.get(), w.get(), MPFR_RNDN);
            mpfr_add_ui(q.get(), w.get(), 2, MPFR_RNDN);
            mpfr_mul(q.get(), q.get(), t.get(), MPFR_RNDN);
            mpfr_sub_ui(q.get(), q.get(), 24, MPFR_RNDN);
            mpfr_mul(q.get(), q.get(), w.get(), MPFR_RNDN);
            mpfr_add_ui(q.get(), q.get(), 24, MPFR_RNDN);
            mpfr_mul_ui(dq.get(), w.get(), 4, MPFR_RNDN);
            mpfr_add_ui(dq.get(), dq.get(), 6, MPFR_RNDN);
            mpfr_mul(dq.get(), dq.get(), t.get(), MPFR_RNDN);
            mpfr_sub_ui(dq.get(), dq.get(), 24, MPFR_RNDN);
            mpfr_div(q.get(), q.get(), dq.get(), MPFR_RNDN);
            mpfr_sub(w.get(), w.get(), q.get(), MPFR_RNDN);
        }
        w.setPrecision(precision);
        points->w[j] = w;
        // The coefficients in double: each multiplies a power of the difference that carries its
        // own digits, so their own rounding is all the error they bring.
        const double wd = w.toDouble();
        const double g0 = wd - wd * wd / 2.0, g1 = 1.0 - wd;
        const double n0 = 1.0 - wd * wd * wd / 6.0, d0 = g0 * g0;
        const double d2 = g1 * g1 - g0, d3 = -g1;
        points->p2[j] = -wd / 2.0 * d0 - n0 * d2;
        points->p3[j] = -d0 / 6.0 - n0 * d3;
        points->p4[j] = -n0 / 4.0;
        points->d0[j] = d0;
    }
    return points;
}

void noteCriticalOffsets(ReferenceOrbit& orbit, const DeepView& view) {
    const long p = view.precision + 8;
    BigReal re(p), im(p);
    if (view.formula == DeepFormula::Polynom) {
        // V = iZ + c/2
        mpfr_div_2ui(re.get(), orbit.c.re.get(), 1, MPFR_RNDN);
        mpfr_sub(re.get(), re.get(), orbit.z.im.get(), MPFR_RNDN);
        mpfr_div_2ui(im.get(), orbit.c.im.get(), 1, MPFR_RNDN);
        mpfr_add(im.get(), im.get(), orbit.z.re.get(), MPFR_RNDN);
        orbit.offsets.emplace_back();
        setOffset(orbit.offsets.back(), re, im);
        // and Z itself with its digits (a double holds none below 2^-1074)
        orbit.offsets.emplace_back();
        setOffset(orbit.offsets.back(), orbit.z.re, orbit.z.im);
    } else if (view.formula == DeepFormula::Velorine && view.critical) {
        for (int j = 0; j < CriticalPoints::kCount; ++j) {
            mpfr_sub(re.get(), orbit.z.re.get(), view.critical->w[j].get(), MPFR_RNDN);
            mpfr_set(im.get(), orbit.z.im.get(), MPFR_RNDN);
            orbit.offsets.emplace_back();
            setOffset(orbit.offsets.back(), re, im);
        }
        // and Z - 2, from the pole 2 (a double Z near 2 holds none of its digits)
        mpfr_sub_ui(re.get(), orbit.z.re.get(), 2, MPFR_RNDN);
        mpfr_set(im.get(), orbit.z.im.get(), MPFR_RNDN);
        orbit.offsets.emplace_back();
        setOffset(orbit.offsets.back(), re, im);
    }
}

void polynomStep(DeepPoint& p, const ReferenceOrbit& orbit, const DeepView& view) {
    const auto n = static_cast<size_t>(p.index);
    const Complex& Z = orbit.values[n].z;
    const CriticalOffset& v = orbit.offsets[2 * n];
    const CriticalOffset& zFull = orbit.offsets[2 * n + 1];
    const int64_t e = p.exponent, E = view.scale.exponent;
    const Complex d = p.d;
    if (maxPart(v.value) >= 0x1p-800 && (maxPart(Z) >= 0x1p-800 || deepform::isZero(Scaled{zFull.m, 0})) &&
        E - e <= 960) {
        // The common case: a term of 2V + i delta + dc dropped (below 2^-960 of 2^-800) is far below
        // the doubles' last digit, and dc in delta's units is a double.
        const Complex a = add(add(scaled(v.value, 2.0), timesI(scaled(d, termFactor(e)))), scaled(p.dc, termFactor(E)));
        p.d = add(mul(d, a), mul(scaled(p.dc, termFactor(E - e)), Z));
    } else {
        // V is tiny (z near the critical point): every term with its exponent.
        Scaled a = deepform::add(Scaled{scaled(v.m, 2.0), v.e}, deepform::normalised(timesI(d), e));
        a = deepform::add(a, deepform::normalised(p.dc, E));
        const Scaled first = deepform::mul(deepform::normalised(d, 0), a);
        const Scaled r = deepform::add(Scaled{first.m, first.e + e},
                                       deepform::mul(deepform::normalised(p.dc, E), Scaled{zFull.m, zFull.e}));
        p.d = r.m;
        p.exponent = static_cast<int32_t>(deepform::isZero(r) ? e : r.e);
    }
    p.index += 1;
    p.iterations += 1;
    normalise(p);
}

VelorineStep velorineStep(DeepPoint& p, const ReferenceOrbit& orbit, const DeepView& view) {
    const auto n = static_cast<size_t>(p.index);
    const Complex& Z = orbit.values[n].z;
    const VelorineParts& a = orbit.parts[n];
    const int64_t e = p.exponent;
    const double t = termFactor(e);
    const Complex d = p.d;
    // The differences of z^2, z - z^2/2 and its square, in units of 2^e.
    const Complex ds = mul(d, add(scaled(Z, 2.0), scaled(d, t)));
    const Complex dh{ds.re / 2.0, ds.im / 2.0};
    const Complex dd1 = sub(d, dh);
    const Complex ddd = mul(dd1, add(scaled(a.d1, 2.0), scaled(dd1, t)));
    const Complex ddFull = add(a.dd, scaled(ddd, t));
    Complex next;
    int64_t exponent = e;
    // The critical point nearest the reference, if it is near (the two are 0.236 apart).
    int j = -1;
    const CriticalOffset* u = nullptr;
    if (view.critical && orbit.offsets.size() >= kVelorineOffsets * (n + 1)) {
        const CriticalOffset* o = &orbit.offsets[kVelorineOffsets * n];
        const double a0 = maxPart(o[0].value), a1 = maxPart(o[1].value);
        j = a0 <= a1 ? 0 : 1;
        u = &o[j];
        if (!(maxPart(u->value) < 0.125)) j = -1;
    }
    if (p.level >= 2) {
        next = Complex{};  // the point is its own orbit
    } else if (j >= 0) {
        // Near w the general difference below cancels (f'(Z) is about 0): with Z = w + u,
        //   f(Z + delta) - f(Z) = ((P(u + delta) - P(u)) D(Z) - P(u) (D(z) - D(Z))) / (D(z) D(Z) D(w)),
        //   P(u + delta) - P(u) = delta (p2 (2u + delta) + p3 (3u^2 + 3u delta + delta^2)
        //                                + p4 (4u^3 + 6u^2 delta + 4u delta^2 + delta^3)),
        // every term kept against u and delta, each with its exponent.
        const CriticalPoints& cp = *view.critical;
        const Complex dz = mul(ddFull, a.dd);
        if (dz.re == 0.0 && dz.im == 0.0)
            return ddFull.re == 0.0 && ddFull.im == 0.0 ? VelorineStep::RefusedHere : VelorineStep::Refused;
        int64_t topU = 0, topD = 0;
        const bool hasU = topOf(u->m, u->e, topU), hasD = topOf(d, e, topD);
        if (!hasD) {
            next = Complex{};
        } else {
            const int64_t top = hasU ? std::max(topU, topD) : topD;
            const Complex uh = hasU ? shifted(u->m, u->e - top) : Complex{};
            const Complex dh2 = shifted(d, e - top);
            const double T = top < -1074 ? 0.0 : std::ldexp(1.0, static_cast<int>(top));
            const Complex uu = mul(uh, uh), ud = mul(uh, dh2), dd = mul(dh2, dh2);
            const Complex h2 = add(scaled(uh, 2.0), dh2);
            const Complex h3 = add(add(scaled(uu, 3.0), scaled(ud, 3.0)), dd);
            const Complex h4 = add(add(add(scaled(mul(uu, uh), 4.0), scaled(mul(uu, dh2), 6.0)), scaled(mul(ud, dh2), 4.0)),
                                   mul(dd, dh2));
            const Complex hm = add(scaled(h2, cp.p2[j]), scaled(add(scaled(h3, cp.p3[j]), scaled(h4, cp.p4[j] * T)), T));
            // P(u) = u^2 (p2 + p3 u + p4 u^2), in units of 2^(2 eu)
            Complex pu{};
            if (hasU) {
                const Complex uv = shifted(u->m, u->e);
                const Complex poly = add(Complex{cp.p2[j], 0.0}, add(scaled(uv, cp.p3[j]), scaled(mul(uv, uv), cp.p4[j])));
                pu = mul(mul(u->m, u->m), poly);
            }
            const Complex num = sub(mul(mul(d, hm), a.dd), shifted(mul(pu, ddd), 2 * u->e - top));
            const Complex den = scaled(dz, cp.d0[j]);
            const double m = norm(den);
            next = Complex{(num.re * den.re + num.im * den.im) / m, (num.im * den.re - num.re * den.im) / m};
            exponent = e + top;
        }
    } else {
        // n/d^2 - N/D^2 = (dn D^2 - N d(D^2)) / (d^2 D^2)
        const Complex sFull = add(a.s, scaled(ds, t));
        Complex dq = add(mul(d, sFull), mul(Z, ds));  // z^3
        dq = Complex{dq.re / 6.0, dq.im / 6.0};
        const Complex dn{-dq.re, -dq.im};  // 1 - z^3/6
        const Complex divisor = mul(ddFull, a.dd);
        if (divisor.re == 0.0 && divisor.im == 0.0)
            return ddFull.re == 0.0 && ddFull.im == 0.0 ? VelorineStep::RefusedHere : VelorineStep::Refused;
        const Complex num = sub(mul(dn, a.dd), mul(a.n, ddd));
        const double m = norm(divisor);
        next = Complex{(num.re * divisor.re + num.im * divisor.im) / m, (num.im * divisor.re - num.re * divisor.im) / m};
    }
    p.d = next;
    p.exponent = static_cast<int32_t>(exponent);
    p.index += 1;
    p.iterations += 1;
    normalise(p);
    return VelorineStep::Done;
}

bool velorineStepOffPole(DeepPoint& p, const DeepReferences& refs) {
    const DeepView& view = refs.view;
    if (view.formula != DeepFormula::Velorine || !view.critical || refs.orbits.size() < 2) return false;
    const ReferenceOrbit& orbit = *refs.orbits[static_cast<size_t>(p.orbit)];
    const auto n = static_cast<size_t>(p.index);
    const Scaled delta = deepform::normalised(p.d, p.exponent);
    // u = z - pole with the digits of both: Z from the orbit's tiny values where a double has none,
    // Z - 2 from its offsets
    double pole = 0.0;
    Scaled reference = deepform::normalised(orbit.values[n].z, 0);
    const auto tiny = std::lower_bound(orbit.tiny.begin(), orbit.tiny.end(), static_cast<int32_t>(n),
                                       [](const TinyValue& v, int32_t i) { return v.index < i; });
    if (tiny != orbit.tiny.end() && tiny->index == static_cast<int32_t>(n)) reference = Scaled{tiny->m, tiny->exponent};
    Scaled u = deepform::add(reference, delta);
    if (!deepform::isZero(u) && u.e > -41 && orbit.offsets.size() >= kVelorineOffsets * (n + 1)) {
        const CriticalOffset& fromTwo = orbit.offsets[kVelorineOffsets * n + CriticalPoints::kCount];
        pole = 2.0;
        u = deepform::add(Scaled{fromTwo.m, fromTwo.e}, delta);
    }
    // max(|re|, |im|) of u below 2^-40: with z = pole + u, z - z^2/2 = z (2 - z) / 2 is u or -u
    // times z / 2 or 1 - z / 2 (1 to 2^-40), so |z - z^2/2|^2 < 2^-79, while |1 - z^3/6| is 1 or 1/3
    // to 2^-38: |f(z) - k| > 2^77
    if (deepform::isZero(u) || !std::isfinite(maxPart(u.m)) || u.e > -41) return false;
    // f(z) - k = (1 - z^3/6) / (h^2 u^2) with h = 1 - z/2 at 0 and -z/2 at 2; u^2 = m^2 x 2^2e
    const Complex ud = shifted(u.m, u.e);  // u in double (0 far below the range)
    const Complex zd{pole + ud.re, ud.im};
    const Complex h = pole == 0.0 ? sub(Complex{1.0, 0.0}, scaled(zd, 0.5)) : scaled(zd, -0.5);
    const Complex num = sub(Complex{1.0, 0.0}, scaled(mul(mul(zd, zd), zd), 1.0 / 6.0));
    const Complex den = mul(mul(h, h), mul(u.m, u.m));
    const double m = norm(den);
    const Complex q{(num.re * den.re + num.im * den.im) / m, (num.im * den.re - num.re * den.im) / m};
    const Complex next = add(shifted(q, -2 * u.e), view.k);
    const Complex& w = refs.orbits[1]->values[0].z;
    p.orbit = 1;
    p.index = 0;
    p.level = 0;
    p.exponent = 0;
    p.d = sub(next, w);
    p.iterations += 1;
    p.squaredMagnitude = norm(add(w, p.d));
    return true;
}

bool rebaseOntoCritical(DeepPoint& p, const DeepReferences& refs, bool atEnd) {
    const DeepView& view = refs.view;
    const ReferenceOrbit& orbit = *refs.orbits[static_cast<size_t>(p.orbit)];
    const auto n = static_cast<size_t>(p.index);
    const int64_t e = p.exponent;
    if (view.formula == DeepFormula::Polynom) {
        if (orbit.offsets.size() < 2 * (n + 1)) return false;
        // v = iz + c/2 = V + eps with eps = i delta + dc/2: the point's distance from its own
        // critical point against its distance from the reference, both in v.
        const CriticalOffset& v = orbit.offsets[2 * n];
        if (!atEnd && !deepform::isZero(Scaled{v.m, v.e})) {
            // V far above both parts of eps (the common case): |V + eps| > |eps| by a wide margin,
            // no need to form them. eps's exponent is at most one above its larger part's.
            const double ad = maxPart(p.d), ac = maxPart(p.dc);
            if (ad != 0.0 || ac != 0.0) {
                const int64_t partD = ad != 0.0 ? e + deepform::exponentOf(ad) : INT64_MIN / 2;
                const int64_t partC =
                    ac != 0.0 ? view.scale.exponent + deepform::exponentOf(ac) - 1 : INT64_MIN / 2;
                if (std::isfinite(ad) && std::isfinite(ac) && v.e >= std::max(partD, partC) + 5) return false;
            }
        }
        const Scaled eps = deepform::add(deepform::normalised(timesI(p.d), e),
                                         deepform::normalised(scaled(p.dc, 0.5), view.scale.exponent));
        const Scaled vFull{v.m, v.e};
        if (!atEnd && !deepform::smaller(deepform::add(vFull, eps), eps)) return false;
        // z = Z + delta = ic/2 + (delta - iV): the critical orbit's start with the difference delta - iV.
        const Scaled r = deepform::add(deepform::normalised(p.d, e), Scaled{Complex{v.m.im, -v.m.re}, v.e});
        p.d = r.m;
        p.exponent = static_cast<int32_t>(deepform::isZero(r) ? e : r.e);
        p.orbit = 1;
    } else if (view.formula == DeepFormula::Velorine && view.critical) {
        int64_t topD = 0;
        const bool hasD = topOf(p.d, e, topD);
        if (orbit.offsets.size() < kVelorineOffsets * (n + 1) || (!hasD && !atEnd)) return false;
        int best = -1;
        Complex bestD{};
        double bestNorm = atEnd ? HUGE_VAL : norm(p.d);
        for (int j = 0; j < CriticalPoints::kCount; ++j) {
            const CriticalOffset& u = orbit.offsets[kVelorineOffsets * n + static_cast<size_t>(j)];
            int64_t topU = 0;
            const bool hasU = topOf(u.m, u.e, topU);
            if (!atEnd && hasU && topU - topD >= 3) continue;  // |z - w| > |delta|
            const Complex s = add(hasU ? shifted(u.m, u.e - e) : Complex{}, p.d);  // z - w
            const double ns = norm(s);
            if (ns < bestNorm || (atEnd && best < 0)) {
                best = j;
                bestD = s;
                bestNorm = ns;
            }
        }
        if (best < 0) return false;
        p.d = bestD;
        p.orbit = 1 + best;
    } else {
        return false;
    }
    p.index = 0;
    p.level = 0;
    normalise(p);
    return true;
}

size_t extraOrbitCount(const DeepReferences& refs) {
    size_t n = 0;
    for (size_t i = ownOrbitCount(refs.view.formula); i < refs.orbits.size(); ++i) n += refs.orbits[i] ? 1 : 0;
    return n;
}

size_t releaseUnusedOrbits(DeepReferences& refs, const DeepPoints& points) {
    const size_t own = ownOrbitCount(refs.view.formula);
    if (refs.orbits.size() <= own) return 0;
    std::vector<uint8_t> used(refs.orbits.size(), 0);
    for (const int32_t o : points.orbit) used[static_cast<size_t>(o)] = 1;
    size_t released = 0;
    for (auto it = refs.orbitOfKey.begin(); it != refs.orbitOfKey.end();) {
        const auto id = static_cast<size_t>(it->second);
        if (id >= own && used[id] == 0) {
            refs.orbits[id].reset();
            refs.firstFree = std::min(refs.firstFree, id);
            it = refs.orbitOfKey.erase(it);
            ++released;
        } else {
            ++it;
        }
    }
    while (refs.orbits.size() > own && !refs.orbits.back()) refs.orbits.pop_back();
    return released;
}
