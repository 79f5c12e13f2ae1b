// The reference orbits in MPFR, the points' arrays, and the perturbed step of the velorine and the
// polynom (the mandelbrot's and julia's is deepkernel.cpp's). The differences follow the formulas'
// own order of operations (formula_steps.h) with z = Z + delta, c = C + dc:
//   mandelbrot  delta' = delta (2Z + delta) + dc
//   julia       delta' = delta (2Z + delta)
//   polynom     delta' = i delta (2Z + delta) + delta (C + dc) + dc Z
//   velorine    n/d^2 - N/D^2 = (dn D^2 - N d(D^2)) / (d^2 D^2), each difference from the parts'
// delta is held as d x 2^exponent (a "floatexp" with one exponent per point), c's offset as
// dc x 2^E with the view's exponent, so no product of differences leaves the double range.
#include "fractal/deeppass.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "fractal/deepform.h"
#include "fractal/deeprebase.h"
#include "fractal/deepvpkernel.h"

namespace {

// 2^e as a double: 0 below the subnormals, infinity above the range.
double pow2(int64_t e) {
    if (e >= -1022 && e <= 1023) {
        const uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    if (e > 1023) return HUGE_VAL;
    if (e < -1074) return 0.0;
    return std::ldexp(1.0, static_cast<int>(e));
}

// 2^e as a factor of a difference's term: 0 where the term lies below 2^-960 of the term it joins,
// far below a double's last bit. Products of subnormals cost a hundred cycles each; at 1e-300 the
// differences sit right at the bottom of the double range, so the cut keeps every product normal.
double termFactor(int64_t e) { return e < -960 ? 0.0 : pow2(e); }

Complex add(const Complex& a, const Complex& b) { return Complex{a.re + b.re, a.im + b.im}; }
Complex sub(const Complex& a, const Complex& b) { return Complex{a.re - b.re, a.im - b.im}; }
Complex scaled(const Complex& a, double f) { return Complex{a.re * f, a.im * f}; }
double norm(const Complex& a) { return a.re * a.re + a.im * a.im; }

// Where an orbit stops: a value this far out has escaped long ago for every point near it.
constexpr double kOrbitBound = 1e12;
// A velorine point whose divisor vanished moves to an orbit of its 16 x 16 tile (deeprebase.h).
constexpr int32_t kTileSide = 16;

constexpr bool quadratic(DeepFormula f) { return f == DeepFormula::Mandelbrot || f == DeepFormula::Julia; }

// ---- The orbits in full precision ------------------------------------------------------------

struct Scratch {
    explicit Scratch(long p) : a(p), b(p), t(p), u(p), v(p), w(p), x(p), y(p) {}
    BigReal a, b, t, u, v, w, x, y;
};

// out = p * q, complex, with scratch t, u.
void bigMul(BigComplex& out, const BigComplex& p, const BigComplex& q, Scratch& s) {
    mpfr_mul(s.t.get(), p.re.get(), q.re.get(), MPFR_RNDN);
    mpfr_mul(s.u.get(), p.im.get(), q.im.get(), MPFR_RNDN);
    mpfr_sub(s.t.get(), s.t.get(), s.u.get(), MPFR_RNDN);
    mpfr_mul(s.u.get(), p.re.get(), q.im.get(), MPFR_RNDN);
    mpfr_mul(s.v.get(), p.im.get(), q.re.get(), MPFR_RNDN);
    mpfr_add(out.im.get(), s.u.get(), s.v.get(), MPFR_RNDN);
    mpfr_set(out.re.get(), s.t.get(), MPFR_RNDN);
}

BigComplex bigComplex(long precision) { return BigComplex{BigReal(precision), BigReal(precision)}; }

Complex rounded(const BigComplex& z) { return Complex{z.re.toDouble(), z.im.toDouble()}; }

// One application of the formula to the orbit's last value; fills the velorine's parts of it.
void advanceOrbit(ReferenceOrbit& orbit, const DeepView& view, VelorineParts& last, Scratch& s) {
    const long p = view.precision;
    BigComplex& z = orbit.z;
    switch (view.formula) {
    case DeepFormula::Mandelbrot:
    case DeepFormula::Julia: {
        BigComplex sq = bigComplex(p);
        bigMul(sq, z, z, s);
        if (view.formula == DeepFormula::Mandelbrot) {
            mpfr_add(z.re.get(), sq.re.get(), orbit.c.re.get(), MPFR_RNDN);
            mpfr_add(z.im.get(), sq.im.get(), orbit.c.im.get(), MPFR_RNDN);
        } else {
            mpfr_add_d(z.re.get(), sq.re.get(), view.k.re, MPFR_RNDN);
            mpfr_add_d(z.im.get(), sq.im.get(), view.k.im, MPFR_RNDN);
        }
        return;
    }
    case DeepFormula::Polynom: {
        // k + (i z^2 + c z)
        BigComplex sq = bigComplex(p), cz = bigComplex(p);
        bigMul(sq, z, z, s);
        bigMul(cz, z, orbit.c, s);
        mpfr_sub(z.re.get(), cz.re.get(), sq.im.get(), MPFR_RNDN);
        mpfr_add(z.im.get(), cz.im.get(), sq.re.get(), MPFR_RNDN);
        mpfr_add_d(z.re.get(), z.re.get(), view.k.re, MPFR_RNDN);
        mpfr_add_d(z.im.get(), z.im.get(), view.k.im, MPFR_RNDN);
        return;
    }
    case DeepFormula::Velorine: {
        // (1 - z^3/6) / (z - z^2/2)^2 + k; where the divisor is 0 the quotient is the numerator.
        BigComplex sq = bigComplex(p), q = bigComplex(p), n = bigComplex(p), d = bigComplex(p), dd = bigComplex(p);
        bigMul(sq, z, z, s);
        bigMul(q, z, sq, s);
        mpfr_div_ui(q.re.get(), q.re.get(), 6, MPFR_RNDN);
        mpfr_div_ui(q.im.get(), q.im.get(), 6, MPFR_RNDN);
        mpfr_ui_sub(n.re.get(), 1, q.re.get(), MPFR_RNDN);
        mpfr_neg(n.im.get(), q.im.get(), MPFR_RNDN);
        mpfr_div_2ui(d.re.get(), sq.re.get(), 1, MPFR_RNDN);
        mpfr_div_2ui(d.im.get(), sq.im.get(), 1, MPFR_RNDN);
        mpfr_sub(d.re.get(), z.re.get(), d.re.get(), MPFR_RNDN);
        mpfr_sub(d.im.get(), z.im.get(), d.im.get(), MPFR_RNDN);
        bigMul(dd, d, d, s);
        last.s = rounded(sq);
        last.d1 = rounded(d);
        last.dd = rounded(dd);
        last.n = rounded(n);
        if (mpfr_zero_p(dd.re.get()) && mpfr_zero_p(dd.im.get())) {
            mpfr_set(z.re.get(), n.re.get(), MPFR_RNDN);
            mpfr_set(z.im.get(), n.im.get(), MPFR_RNDN);
        } else {
            // n / dd = n conj(dd) / |dd|^2
            mpfr_sqr(s.a.get(), dd.re.get(), MPFR_RNDN);
            mpfr_sqr(s.b.get(), dd.im.get(), MPFR_RNDN);
            mpfr_add(s.w.get(), s.a.get(), s.b.get(), MPFR_RNDN);
            mpfr_mul(s.a.get(), n.re.get(), dd.re.get(), MPFR_RNDN);
            mpfr_mul(s.b.get(), n.im.get(), dd.im.get(), MPFR_RNDN);
            mpfr_add(s.x.get(), s.a.get(), s.b.get(), MPFR_RNDN);
            mpfr_mul(s.a.get(), n.im.get(), dd.re.get(), MPFR_RNDN);
            mpfr_mul(s.b.get(), n.re.get(), dd.im.get(), MPFR_RNDN);
            mpfr_sub(s.y.get(), s.a.get(), s.b.get(), MPFR_RNDN);
            mpfr_div(z.re.get(), s.x.get(), s.w.get(), MPFR_RNDN);
            mpfr_div(z.im.get(), s.y.get(), s.w.get(), MPFR_RNDN);
        }
        mpfr_add_d(z.re.get(), z.re.get(), view.k.re, MPFR_RNDN);
        mpfr_add_d(z.im.get(), z.im.get(), view.k.im, MPFR_RNDN);
        return;
    }
    }
}

// Keeps the last value with its own exponent where a double cannot hold its digits.
void noteTiny(ReferenceOrbit& orbit, const BigComplex& z) {
    const Complex r = orbit.values.back().z;
    if (!(std::fmax(std::fabs(r.re), std::fabs(r.im)) < kTinyReference)) return;
    long er = 0, ei = 0;
    const double mr = mpfr_zero_p(z.re.get()) ? 0.0 : mpfr_get_d_2exp(&er, z.re.get(), MPFR_RNDN);
    const double mi = mpfr_zero_p(z.im.get()) ? 0.0 : mpfr_get_d_2exp(&ei, z.im.get(), MPFR_RNDN);
    const long e = mr == 0.0 ? ei : (mi == 0.0 ? er : std::max(er, ei));
    const deepform::Scaled v = deepform::normalised(
        Complex{deepform::ldexpClamped(mr, er - e), deepform::ldexpClamped(mi, ei - e)}, e);
    orbit.tiny.push_back(TinyValue{static_cast<int32_t>(orbit.values.size() - 1), v.m, v.e});
}

// Brent's schedule on the orbit in full precision: the value at each power of two is kept, every
// later one compared with it exactly. A repeat proves the orbit periodic from the kept index on.
void findPeriod(ReferenceOrbit& orbit) {
    const auto n = static_cast<int32_t>(orbit.values.size() - 1);
    if (orbit.keptIndex >= 0 && orbit.kept == orbit.z) {
        orbit.periodFrom = orbit.keptIndex;
        orbit.wrapAt = n;
        return;
    }
    if ((n & (n - 1)) == 0) {
        orbit.kept = orbit.z;
        orbit.keptIndex = n;
    }
}

// A new orbit starting at z0 with the orbit's c.
std::shared_ptr<ReferenceOrbit> newOrbit(const DeepView& view, const BigComplex& z0, const BigComplex& c) {
    auto orbit = std::make_shared<ReferenceOrbit>();
    orbit->z = z0;
    orbit->c = c;
    orbit->cRounded = rounded(c);
    orbit->values.push_back(ReferenceValue{rounded(z0)});
    noteTiny(*orbit, z0);
    noteCriticalOffsets(*orbit, view);
    return orbit;
}

// c = centre + dc x 2^E in full precision.
BigComplex offsetC(const DeepView& view, const Complex& dc) {
    BigComplex c = bigComplex(view.precision);
    BigReal t(64);
    mpfr_set_d(t.get(), dc.re, MPFR_RNDN);
    mpfr_mul_2si(t.get(), t.get(), view.scale.exponent, MPFR_RNDN);
    mpfr_add(c.re.get(), view.centre.re.get(), t.get(), MPFR_RNDN);
    mpfr_set_d(t.get(), dc.im, MPFR_RNDN);
    mpfr_mul_2si(t.get(), t.get(), view.scale.exponent, MPFR_RNDN);
    mpfr_add(c.im.get(), view.centre.im.get(), t.get(), MPFR_RNDN);
    return c;
}

Complex pixelOffset(const DeepView& view, int32_t x, int32_t y) {
    const double m = static_cast<double>(view.scale.mantissa);
    return Complex{(static_cast<double>(x) / view.width - 0.5) * m, (static_cast<double>(y) / view.height - 0.5) * m};
}

}  // namespace

bool deepFormulaOf(const std::string& name, DeepFormula& out) {
    if (name == "mandelbrot") out = DeepFormula::Mandelbrot;
    else if (name == "julia") out = DeepFormula::Julia;
    else if (name == "velorine") out = DeepFormula::Velorine;
    else if (name == "polynom") out = DeepFormula::Polynom;
    else return false;
    return true;
}

// The orbit's bilinear table takes in its new values, and its runs through the wrap once it is
// found periodic.
void growTable(ReferenceOrbit& orbit) {
    const OrbitValues values{orbit.values.data(), sizeof(ReferenceValue), orbit.values.size()};
    orbit.table.extend(values);
    if (orbit.periodic() && !orbit.table.wrapped())
        orbit.table.wrap(values, static_cast<size_t>(orbit.periodFrom), static_cast<size_t>(orbit.wrapAt));
}

void extendOrbit(ReferenceOrbit& orbit, const DeepView& view, size_t length) {
    if (orbit.ended || orbit.periodic() || orbit.values.size() >= length) return;
    Scratch s(view.precision);
    while (!orbit.ended && !orbit.periodic() && orbit.values.size() < length) {
        VelorineParts parts;
        advanceOrbit(orbit, view, parts, s);
        if (view.formula == DeepFormula::Velorine) orbit.parts.push_back(parts);
        const Complex z = rounded(orbit.z);
        orbit.values.push_back(ReferenceValue{z});
        noteTiny(orbit, orbit.z);
        noteCriticalOffsets(orbit, view);
        if (!(norm(z) <= kOrbitBound)) orbit.ended = true;
        if (quadratic(view.formula) && !orbit.ended) findPeriod(orbit);
    }
    if (orbit.skips) growTable(orbit);
}

size_t ownOrbitCount(DeepFormula formula) {
    switch (formula) {
    case DeepFormula::Mandelbrot: return 1;
    case DeepFormula::Julia: return 2;
    case DeepFormula::Polynom: return 2;
    case DeepFormula::Velorine: return 1 + CriticalPoints::kCount;
    }
    return 1;
}

void startReferences(DeepReferences& refs, const DeepView& viewGiven) {
    refs.view = viewGiven;
    refs.view.critical = viewGiven.formula == DeepFormula::Velorine ? velorineCriticalPoints(viewGiven.precision) : nullptr;
    const DeepView& view = refs.view;
    refs.orbits.clear();
    refs.orbitOfKey.clear();
    refs.extraOrbitsBuilt = 0;
    refs.firstFree = 0;
    const long p = view.precision;
    BigComplex zero = bigComplex(p);
    switch (view.formula) {
    case DeepFormula::Mandelbrot:
        // From the critical point 0: Z_1 is the centre, where every pixel's z starts, and a point
        // rebased to Z_0 = 0 carries its whole z as its difference.
        refs.orbits.push_back(newOrbit(view, zero, view.centre));
        extendOrbit(*refs.orbits[0], view, 2);
        break;
    case DeepFormula::Julia:
        refs.orbits.push_back(newOrbit(view, view.centre, zero));
        refs.orbits.push_back(newOrbit(view, zero, zero));
        break;
    case DeepFormula::Velorine:
        // The view's orbit, then those of the critical points w1 and w2 (deeprebase.h).
        refs.orbits.push_back(newOrbit(view, view.centre, view.centre));
        for (int j = 0; j < CriticalPoints::kCount; ++j) {
            BigComplex w = bigComplex(p);
            mpfr_set(w.re.get(), view.critical->w[j].get(), MPFR_RNDN);
            refs.orbits.push_back(newOrbit(view, w, view.centre));
        }
        break;
    case DeepFormula::Polynom: {
        // The view's orbit, then the critical point's: z = ic/2 with the view's c.
        refs.orbits.push_back(newOrbit(view, view.centre, view.centre));
        BigComplex z = bigComplex(p);
        mpfr_div_2ui(z.re.get(), view.centre.im.get(), 1, MPFR_RNDN);
        mpfr_neg(z.re.get(), z.re.get(), MPFR_RNDN);
        mpfr_div_2ui(z.im.get(), view.centre.re.get(), 1, MPFR_RNDN);
        refs.orbits.push_back(newOrbit(view, z, view.centre));
        break;
    }
    }
    if (!quadratic(view.formula))
        for (size_t i = 1; i < refs.orbits.size(); ++i) extendOrbit(*refs.orbits[i], view, 2);
}

int extendViewOrbits(DeepReferences& refs) {
    const size_t own = ownOrbitCount(refs.view.formula);
    int computed = 0;
    for (size_t i = 0; i < own && i < refs.orbits.size(); ++i) {
        ReferenceOrbit& orbit = *refs.orbits[i];
        if (orbit.ended || orbit.periodic()) continue;
        extendOrbit(orbit, refs.view, orbit.values.size() + 1);
        ++computed;
    }
    return computed;
}

void enableSkips(DeepReferences& refs) {
    const DeepView& view = refs.view;
    if (!quadratic(view.formula)) return;
    BilinearSettings settings;
    settings.formula = view.formula == DeepFormula::Mandelbrot ? BilinearFormula::Mandelbrot
                       : view.formula == DeepFormula::Julia    ? BilinearFormula::Julia
                                                               : BilinearFormula::Polynom;
    // Every pixel's dc lies within half the mantissa of 0 on each axis.
    settings.cRadius = wideNormalised(0.5 * std::sqrt(2.0) * static_cast<double>(view.scale.mantissa) * (1.0 + 0x1p-40),
                                  view.scale.exponent);
    const size_t own = view.formula == DeepFormula::Julia ? 2 : 1;
    for (size_t i = 0; i < own && i < refs.orbits.size(); ++i) {
        ReferenceOrbit& orbit = *refs.orbits[i];
        settings.c = orbit.cRounded;
        orbit.skips = true;
        orbit.table.reset(settings);
        growTable(orbit);
    }
}

int extendViewOrbitsTo(DeepReferences& refs, size_t length, int most) {
    const size_t own = refs.view.formula == DeepFormula::Julia ? 2 : 1;
    int computed = 0;
    for (size_t i = 0; i < own && i < refs.orbits.size(); ++i) {
        ReferenceOrbit& orbit = *refs.orbits[i];
        const size_t before = orbit.values.size();
        if (orbit.ended || before >= length) continue;
        extendOrbit(orbit, refs.view, std::min(length, before + static_cast<size_t>(most)));
        computed += static_cast<int>(orbit.values.size() - before);
    }
    return computed;
}

DeepPoint deepPointAt(const DeepView& view, int32_t x, int32_t y) {
    DeepPoint p;
    p.x = static_cast<int16_t>(x);
    p.y = static_cast<int16_t>(y);
    p.dc = pixelOffset(view, x, y);
    p.d = p.dc;
    p.exponent = view.scale.exponent;
    p.index = view.formula == DeepFormula::Mandelbrot ? 1 : 0;
    return p;
}

Complex deepPointZ(const DeepPoint& point, const DeepReferences& refs) {
    const Complex& z = refs.orbits[static_cast<size_t>(point.orbit)]->values[static_cast<size_t>(point.index)].z;
    return add(z, scaled(point.d, pow2(point.exponent)));
}

namespace {

// Refused: the divisor vanished, no step taken (RefusedHere: the point's own divisor, which only
// the point's own orbit divides as the formula does).
enum class Outcome { Continue, Refused, RefusedHere };

// One application of the velorine or polynom to a point, from Z_index to Z_index+1 (the orbit holds
// both), then its move onto a critical orbit where that keeps its digits (deeprebase.h).
template <DeepFormula kFormula>
Outcome advance(DeepPoint& p, const DeepReferences& refs, double escapeLimit) {
    const DeepView& view = refs.view;
    const ReferenceOrbit& orbit = *refs.orbits[static_cast<size_t>(p.orbit)];
    static_assert(!quadratic(kFormula), "the mandelbrot and julia step is deepkernel.cpp's");
    if constexpr (kFormula == DeepFormula::Polynom) {
        polynomStep(p, orbit, view);
    } else {
        const VelorineStep step = velorineStep(p, orbit, view);
        if (step == VelorineStep::Refused) return Outcome::Refused;
        if (step == VelorineStep::RefusedHere) return Outcome::RefusedHere;
    }
    const ReferenceValue& b = orbit.values[static_cast<size_t>(p.index)];
    const double tNext = termFactor(p.exponent);
    const Complex z = add(b.z, scaled(p.d, tNext));
    p.squaredMagnitude = norm(z);
    if (!(p.squaredMagnitude <= escapeLimit)) return Outcome::Continue;  // painted at the next pass
    if (p.level >= 2) return Outcome::Continue;
    const bool atEnd = orbit.ended && static_cast<size_t>(p.index) + 1 >= orbit.values.size();
    rebaseOntoCritical(p, refs, atEnd);
    return Outcome::Continue;
}

// Moves a point whose divisor vanished to an orbit of its tile (level 1) or of its own pixel (level 2)
// and brings it back to `target` applications from the start, stopping early where it escapes.
template <DeepFormula kFormula>
void restart(DeepPoint& p, DeepReferences& refs, double escapeLimit, int32_t target, int32_t level) {
    const DeepView& view = refs.view;
    for (;;) {
        const int32_t ax = level == 1 ? (p.x / kTileSide) * kTileSide + kTileSide / 2 : p.x;
        const int32_t ay = level == 1 ? (p.y / kTileSide) * kTileSide + kTileSide / 2 : p.y;
        const int64_t key = (static_cast<int64_t>(level) << 40) + (static_cast<int64_t>(ay) << 20) + ax;
        const Complex anchor = pixelOffset(view, ax, ay);
        auto found = refs.orbitOfKey.find(key);
        int32_t id;
        if (found != refs.orbitOfKey.end()) {
            id = found->second;
        } else {
            const BigComplex c = offsetC(view, anchor);
            // The first empty slot past the view's own orbits, or a new one.
            size_t slot = std::max(ownOrbitCount(view.formula), std::min(refs.firstFree, refs.orbits.size()));
            while (slot < refs.orbits.size() && refs.orbits[slot]) ++slot;
            if (slot == refs.orbits.size()) refs.orbits.emplace_back();
            refs.orbits[slot] = newOrbit(view, c, c);
            refs.firstFree = slot + 1;
            ++refs.extraOrbitsBuilt;
            id = static_cast<int32_t>(slot);
            refs.orbitOfKey.emplace(key, id);
        }
        const DeepPoint fresh = deepPointAt(view, p.x, p.y);
        p = fresh;
        p.level = level;
        p.orbit = id;
        p.dc = level == 2 ? Complex{} : sub(fresh.dc, anchor);
        p.d = p.dc;
        bool again = false;
        while (p.iterations < target && p.squaredMagnitude <= escapeLimit) {
            // (the point may have moved on to a critical orbit)
            extendOrbit(*refs.orbits[static_cast<size_t>(p.orbit)], view, static_cast<size_t>(p.index) + 2);
            if (advance<kFormula>(p, refs, escapeLimit) != Outcome::Continue) {
                again = true;
                break;
            }
        }
        if (!again) return;
        level += 1;
    }
}

// One application: what a point does next, the same in every pass and run ahead (the velorine and
// the polynom step one by one: their points rebase onto critical orbits, which no table covers yet).
// False (nothing done) when its orbit lacks the values and `extend` is not given.
template <DeepFormula kFormula>
bool moveOn(DeepPoint& p, DeepReferences& refs, double escapeLimit, bool extend, DeepRunStats& stats) {
    ReferenceOrbit& orbit = *refs.orbits[static_cast<size_t>(p.orbit)];
    if (orbit.values.size() < static_cast<size_t>(p.index) + 2) {
        if (!extend && !orbit.ended) return false;
        extendOrbit(orbit, refs.view, static_cast<size_t>(p.index) + 2);
    }
    ++stats.steps;
    // A refused step is still a step: the point is brought to one application more.
    const int32_t before = p.iterations;
    const Outcome outcome = advance<kFormula>(p, refs, escapeLimit);
    if (outcome != Outcome::Continue && velorineStepOffPole(p, refs)) return true;
    if (outcome == Outcome::Refused) restart<kFormula>(p, refs, escapeLimit, before + 1, p.level + 1);
    if (outcome == Outcome::RefusedHere) restart<kFormula>(p, refs, escapeLimit, before + 1, 2);
    return true;
}

// The velorine and polynom pass, point by point (it may add orbits and extend them).
template <DeepFormula kFormula>
size_t formulaPass(DeepPoints& points, size_t begin, size_t end, DeepReferences& refs, double escapeLimit,
                   int32_t step, DeepEscapeHandler onEscape, void* context) {
    size_t out = begin;
    DeepRunStats stats;
    for (size_t i = begin; i < end; ++i) {
        if (points.iterations[i] <= step) {  // one ahead of the pass waits for it
            if (!(points.m[i] <= escapeLimit)) {
                onEscape(points.get(i), context);
                continue;
            }
            DeepPoint p = points.get(i);
            moveOn<kFormula>(p, refs, escapeLimit, true, stats);
            if (out != i) points.moveDown(i, out);
            points.set(out, p, refs.view);
        } else if (out != i) {
            points.moveDown(i, out);
        }
        ++out;
    }
    return out;
}

// A point's move in the pass reading refs only, so that several ranges may run at once: a point
// whose move would change them (its orbit lacks the values, or its step is refused and it must move
// to an orbit of a tile or a pixel) is left as it was; false then, and deepPassDeferred moves it.
template <DeepFormula kFormula>
bool moveShared(DeepPoints& points, size_t i, const DeepReferences& refs, double escapeLimit) {
    DeepPoint p = points.get(i);
    const ReferenceOrbit& orbit = *refs.orbits[static_cast<size_t>(p.orbit)];
    // (a refused step changes nothing: the point is as it was; moveOn's order)
    bool moved = false;
    if (orbit.values.size() >= static_cast<size_t>(p.index) + 2) {
        const Outcome outcome = advance<kFormula>(p, refs, escapeLimit);
        moved = outcome == Outcome::Continue || velorineStepOffPole(p, refs);
    }
    if (moved) points.set(i, p, refs.view);
    return moved;
}

template <DeepFormula kFormula>
bool runAhead(DeepPoint& p, DeepReferences& refs, double escapeLimit, int32_t limit, bool extend, DeepRunStats& stats) {
    while (p.squaredMagnitude <= escapeLimit && p.iterations < limit)
        if (!moveOn<kFormula>(p, refs, escapeLimit, extend, stats)) return false;
    return true;
}

}  // namespace

void deepRunAhead(DeepPoint& p, DeepReferences& refs, double escapeLimit, int32_t limit, DeepRunStats* stats) {
    DeepRunStats own;
    DeepRunStats& s = stats ? *stats : own;
    switch (refs.view.formula) {
    case DeepFormula::Mandelbrot:
    case DeepFormula::Julia: {
        // the vector pass's own step, on this point alone; the orbits first, as far as its runs need
        for (size_t i = 0; i < refs.orbits.size() && i < 2; ++i)
            extendOrbit(*refs.orbits[i], refs.view, 2 * static_cast<size_t>(std::max(limit, 0)) + 6);
        DeepPoints one;
        one.push(p, refs.view);
        if (deepQuadraticRun(one, 0, refs, escapeLimit, limit, true, s) == DeepRunEnd::Retired) {
            p = one.get(0);
            p.iterations = std::max(p.iterations, limit);
            p.squaredMagnitude = 0.0;
            return;
        }
        p = one.get(0);
        return;
    }
    case DeepFormula::Velorine: runAhead<DeepFormula::Velorine>(p, refs, escapeLimit, limit, true, s); return;
    case DeepFormula::Polynom: runAhead<DeepFormula::Polynom>(p, refs, escapeLimit, limit, true, s); return;
    }
}

void deepRunPoints(DeepPoints& points, size_t begin, size_t end, DeepReferences& refs, double escapeLimit, int32_t last,
                   DeepEscapeHandler onEscape, DeepEscapeHandler onRetire, void* context, DeepRunStats* stats) {
    DeepRunStats own;
    DeepRunStats& s = stats ? *stats : own;
    switch (refs.view.formula) {
    case DeepFormula::Mandelbrot:
    case DeepFormula::Julia:
        deepQuadraticRunPoints(points, begin, end, refs, escapeLimit, last, onEscape, onRetire, context, &s);
        return;
    case DeepFormula::Velorine:
    case DeepFormula::Polynom:
        deepFormulaRunPoints(points, begin, end, refs, escapeLimit, last, onEscape, context, s);
        return;
    }
}

size_t deepPassRange(DeepPoints& points, size_t begin, size_t end, DeepReferences& refs, double escapeLimit,
                     DeepEscapeHandler onEscape, DeepEscapeHandler onRetire, void* context, int32_t step) {
    switch (refs.view.formula) {
    case DeepFormula::Mandelbrot:
    case DeepFormula::Julia:
        return deepQuadraticPass(points, begin, end, refs, escapeLimit, onEscape, onRetire, context, step);
    case DeepFormula::Velorine:
        return formulaPass<DeepFormula::Velorine>(points, begin, end, refs, escapeLimit, step, onEscape, context);
    case DeepFormula::Polynom:
        return formulaPass<DeepFormula::Polynom>(points, begin, end, refs, escapeLimit, step, onEscape, context);
    }
    return end;
}

bool deepPassReadsOnly(DeepFormula formula) { return quadratic(formula); }

size_t deepPassShared(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs, double escapeLimit,
                      DeepEscapeHandler onEscape, void* context, int32_t step, std::vector<size_t>& deferred) {
    switch (refs.view.formula) {
    case DeepFormula::Mandelbrot:
    case DeepFormula::Julia: break;
    case DeepFormula::Velorine:
    case DeepFormula::Polynom:
        return deepFormulaPassShared(points, begin, end, refs, escapeLimit, onEscape, context, step, deferred);
    }
    return end;
}

bool deepFormulaMoveShared(DeepPoints& points, size_t i, const DeepReferences& refs, double escapeLimit) {
    return refs.view.formula == DeepFormula::Velorine
               ? moveShared<DeepFormula::Velorine>(points, i, refs, escapeLimit)
               : moveShared<DeepFormula::Polynom>(points, i, refs, escapeLimit);
}

void deepFormulaMoveOn(DeepPoint& p, DeepReferences& refs, double escapeLimit, DeepRunStats& stats) {
    if (refs.view.formula == DeepFormula::Velorine)
        moveOn<DeepFormula::Velorine>(p, refs, escapeLimit, true, stats);
    else
        moveOn<DeepFormula::Polynom>(p, refs, escapeLimit, true, stats);
}

void deepPassDeferred(DeepPoints& points, const std::vector<size_t>& slots, DeepReferences& refs, double escapeLimit) {
    DeepRunStats stats;
    for (const size_t i : slots) {
        DeepPoint p = points.get(i);
        if (refs.view.formula == DeepFormula::Velorine)
            moveOn<DeepFormula::Velorine>(p, refs, escapeLimit, true, stats);
        else if (refs.view.formula == DeepFormula::Polynom)
            moveOn<DeepFormula::Polynom>(p, refs, escapeLimit, true, stats);
        points.set(i, p, refs.view);
    }
}

void extendOrbitsForPass(const DeepPoints& points, size_t begin, size_t end, DeepReferences& refs, double escapeLimit,
                         int32_t step) {
    const size_t own = std::min(ownOrbitCount(refs.view.formula), refs.orbits.size());
    std::vector<size_t> need(own, 0);
    for (size_t i = begin; i < end; ++i) {
        const auto o = static_cast<size_t>(points.orbit[i]);
        if (o < own && points.iterations[i] <= step && points.m[i] <= escapeLimit)
            need[o] = std::max(need[o], static_cast<size_t>(points.index[i]) + 2);
    }
    for (size_t o = 0; o < own; ++o)
        if (need[o] > 0) extendOrbit(*refs.orbits[o], refs.view, need[o]);
}

size_t deepPass(DeepPoint* points, size_t count, DeepReferences& refs, double escapeLimit,
                DeepEscapeHandler onEscape, void* context, int32_t step) {
    DeepPoints list;
    list.reserve(count);
    for (size_t i = 0; i < count; ++i) list.push(points[i], refs.view);
    const size_t left = deepPassRange(list, 0, count, refs, escapeLimit, onEscape, nullptr, context, step);
    for (size_t i = 0; i < left; ++i) points[i] = list.get(i);
    return left;
}

// ---- The points' arrays ----------------------------------------------------------------------

void DeepPoints::resize(size_t n) {
    x.resize(n);
    y.resize(n);
    iterations.resize(n);
    orbit.resize(n);
    index.resize(n);
    exponent.resize(n);
    level.resize(n);
    moves.resize(n);
    for (auto* v : {&dr, &di, &t, &cr, &ci, &gr, &gi, &m, &savedRe, &savedIm}) v->resize(n);
    savedPlace.resize(n, -1);
    savedExponent.resize(n);
}

void DeepPoints::reserve(size_t n) {
    x.reserve(n);
    y.reserve(n);
    for (auto* v : {&iterations, &orbit, &index, &exponent, &level, &moves, &savedExponent}) v->reserve(n);
    for (auto* v : {&dr, &di, &t, &cr, &ci, &gr, &gi, &m, &savedRe, &savedIm}) v->reserve(n);
    savedPlace.reserve(n);
}

DeepPoint DeepPoints::get(size_t i) const {
    DeepPoint p;
    p.x = x[i];
    p.y = y[i];
    p.iterations = iterations[i];
    p.orbit = orbit[i];
    p.index = index[i];
    p.exponent = exponent[i];
    p.level = level[i];
    p.dc = Complex{gr[i], gi[i]};
    p.d = Complex{dr[i], di[i]};
    p.squaredMagnitude = m[i];
    return p;
}

void DeepPoints::set(size_t i, const DeepPoint& p, const DeepView& view) {
    x[i] = p.x;
    y[i] = p.y;
    iterations[i] = p.iterations;
    orbit[i] = p.orbit;
    index[i] = p.index;
    level[i] = p.level;
    gr[i] = p.dc.re;
    gi[i] = p.dc.im;
    m[i] = p.squaredMagnitude;
    Complex d = p.d;
    int32_t e = p.exponent;
    if (quadratic(view.formula)) {
        deepform::settle(d, e);
        deepform::derive(e, p.dc, view.scale.exponent, view.formula == DeepFormula::Mandelbrot, t[i], cr[i], ci[i]);
    }
    dr[i] = d.re;
    di[i] = d.im;
    exponent[i] = e;
}

void DeepPoints::push(const DeepPoint& p, const DeepView& view) {
    const size_t i = size();
    resize(i + 1);
    set(i, p, view);
}

void DeepPoints::moveDown(size_t from, size_t to) {
    x[to] = x[from];
    y[to] = y[from];
    iterations[to] = iterations[from];
    orbit[to] = orbit[from];
    index[to] = index[from];
    exponent[to] = exponent[from];
    level[to] = level[from];
    moves[to] = moves[from];
    dr[to] = dr[from];
    di[to] = di[from];
    t[to] = t[from];
    cr[to] = cr[from];
    ci[to] = ci[from];
    gr[to] = gr[from];
    gi[to] = gi[from];
    m[to] = m[from];
    savedPlace[to] = savedPlace[from];
    savedExponent[to] = savedExponent[from];
    savedRe[to] = savedRe[from];
    savedIm[to] = savedIm[from];
}

void DeepPoints::moveRange(size_t from, size_t to, size_t count) {
    if (from == to || count == 0) return;
    auto move = [&](auto& v) { std::copy(v.begin() + from, v.begin() + from + count, v.begin() + to); };
    move(x);
    move(y);
    for (auto* v : {&iterations, &orbit, &index, &exponent, &level, &moves, &savedExponent}) move(*v);
    for (auto* v : {&dr, &di, &t, &cr, &ci, &gr, &gi, &m, &savedRe, &savedIm}) move(*v);
    move(savedPlace);
}
