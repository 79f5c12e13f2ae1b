// The truth of a deep view in MPFR, pixel by pixel, and the deep pass's counts of the same view.
#include "fractal/deep_truth.h"

#include <algorithm>

#include "support/pictures.h"

namespace deeptruth {

namespace {

// Complex numbers of MPFR reals at one precision, with the few operations the formulas take.
struct Z {
    mpfr_t re, im;
    explicit Z(long bits) { mpfr_inits2(bits, re, im, static_cast<mpfr_ptr>(nullptr)); mpfr_set_zero(re, 1); mpfr_set_zero(im, 1); }
    Z(const Z& o) : Z(mpfr_get_prec(o.re)) { set(o); }
    Z& operator=(const Z& o) { set(o); return *this; }
    ~Z() { mpfr_clears(re, im, static_cast<mpfr_ptr>(nullptr)); }
    long bits() const { return mpfr_get_prec(re); }
    void set(const Z& o) { mpfr_set(re, o.re, MPFR_RNDN); mpfr_set(im, o.im, MPFR_RNDN); }
    void set(double r, double i) { mpfr_set_d(re, r, MPFR_RNDN); mpfr_set_d(im, i, MPFR_RNDN); }
};

Z mul(const Z& a, const Z& b) {
    Z out(a.bits());
    mpfr_t t;
    mpfr_init2(t, a.bits());
    mpfr_mul(out.re, a.re, b.re, MPFR_RNDN);
    mpfr_mul(t, a.im, b.im, MPFR_RNDN);
    mpfr_sub(out.re, out.re, t, MPFR_RNDN);
    mpfr_mul(out.im, a.re, b.im, MPFR_RNDN);
    mpfr_mul(t, a.im, b.re, MPFR_RNDN);
    mpfr_add(out.im, out.im, t, MPFR_RNDN);
    mpfr_clear(t);
    return out;
}
Z add(const Z& a, const Z& b) {
    Z out(a.bits());
    mpfr_add(out.re, a.re, b.re, MPFR_RNDN);
    mpfr_add(out.im, a.im, b.im, MPFR_RNDN);
    return out;
}
Z sub(const Z& a, const Z& b) {
    Z out(a.bits());
    mpfr_sub(out.re, a.re, b.re, MPFR_RNDN);
    mpfr_sub(out.im, a.im, b.im, MPFR_RNDN);
    return out;
}
Z scale(const Z& a, double f) {
    Z out(a.bits());
    mpfr_mul_d(out.re, a.re, f, MPFR_RNDN);
    mpfr_mul_d(out.im, a.im, f, MPFR_RNDN);
    return out;
}
Z constant(long bits, double r, double i) {
    Z out(bits);
    out.set(r, i);
    return out;
}
// a / b; b = 0 gives a, as the program's division does.
Z div(const Z& a, const Z& b) {
    if (mpfr_zero_p(b.re) && mpfr_zero_p(b.im)) return a;
    Z conj(b.bits());
    mpfr_set(conj.re, b.re, MPFR_RNDN);
    mpfr_neg(conj.im, b.im, MPFR_RNDN);
    Z n = mul(a, conj);
    mpfr_t m, t;
    mpfr_inits2(a.bits(), m, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_sqr(m, b.re, MPFR_RNDN);
    mpfr_sqr(t, b.im, MPFR_RNDN);
    mpfr_add(m, m, t, MPFR_RNDN);
    mpfr_div(n.re, n.re, m, MPFR_RNDN);
    mpfr_div(n.im, n.im, m, MPFR_RNDN);
    mpfr_clears(m, t, static_cast<mpfr_ptr>(nullptr));
    return n;
}
Z csqrt(const Z& w) {
    Z out(w.bits());
    mpfr_t r, t;
    mpfr_inits2(w.bits(), r, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_hypot(r, w.re, w.im, MPFR_RNDN);
    mpfr_add(t, r, w.re, MPFR_RNDN);
    mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    mpfr_sqrt(out.re, t, MPFR_RNDN);
    mpfr_sub(t, r, w.re, MPFR_RNDN);
    mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    mpfr_sqrt(out.im, t, MPFR_RNDN);
    if (mpfr_sgn(w.im) < 0) mpfr_neg(out.im, out.im, MPFR_RNDN);
    mpfr_clears(r, t, static_cast<mpfr_ptr>(nullptr));
    return out;
}
Z divide(const Z& a, unsigned long n) {
    Z out(a.bits());
    mpfr_div_ui(out.re, a.re, n, MPFR_RNDN);
    mpfr_div_ui(out.im, a.im, n, MPFR_RNDN);
    return out;
}
double norm(const Z& z) {
    const double r = mpfr_get_d(z.re, MPFR_RNDN), i = mpfr_get_d(z.im, MPFR_RNDN);
    return r * r + i * i;
}
BigComplex big(const Z& z) {
    BigComplex out{BigReal(z.bits()), BigReal(z.bits())};
    mpfr_set(out.re.get(), z.re, MPFR_RNDN);
    mpfr_set(out.im.get(), z.im, MPFR_RNDN);
    return out;
}

// One application of the formula, in the order of the program's steps.
Z apply(const std::string& formula, const Z& z, const Z& c, const Z& k) {
    const long b = z.bits();
    if (formula == "mandelbrot") return add(mul(z, z), c);
    if (formula == "julia") return add(mul(z, z), k);
    if (formula == "polynom") return add(k, add(mul(mul(z, z), constant(b, 0.0, 1.0)), mul(z, c)));
    const Z s = mul(z, z);
    const Z n = sub(constant(b, 1.0, 0.0), divide(mul(z, s), 6));
    Z d = sub(z, divide(s, 2));
    d = mul(d, d);
    return add(div(n, d), k);
}

}  // namespace

ViewSettings deepView(const std::string& formula, const BigComplex& centre, const std::string& scale,
                      Complex julia) {
    ViewSettings view;
    view.formula = formula;
    WideScale wide;
    readScale(scale, wide);
    view.scale = wide.mantissa;
    view.scaleExponent = wide.exponent;
    view.deepCentre = centre;  // at its own bits; the render rounds it to the depth's
    roundCentre(centre, view.centre);
    view.julia = julia;
    view.palette = pictures::testPalette(11, 7);
    return view;
}

BigComplex centreOf(const std::string& re, const std::string& im, long bits) {
    BigComplex c{BigReal(bits), BigReal(bits)};
    readDecimal(re, bits, c.re);
    readDecimal(im, bits, c.im);
    return c;
}

BigComplex juliaFixedPoint(const Complex& k, long bits) {
    const Z root = csqrt(sub(constant(bits, 1.0, 0.0), scale(constant(bits, k.re, k.im), 4.0)));
    return big(scale(add(constant(bits, 1.0, 0.0), root), 0.5));
}

BigComplex polynomFixedC(const Complex& k, long bits) {
    // (1 + i) c^2 - c + k = 0
    const Z onePlusI = constant(bits, 1.0, 1.0);
    const Z root = csqrt(sub(constant(bits, 1.0, 0.0), scale(mul(onePlusI, constant(bits, k.re, k.im)), 4.0)));
    return big(div(add(constant(bits, 1.0, 0.0), root), scale(onePlusI, 2.0)));
}

BigComplex velorineFixedPoint(const Complex& guess, const Complex& k, long bits) {
    // Newton on f(z) - z with f'(z) = (N' D - 2 N D') / D^3, N = 1 - z^3/6, D = z - z^2/2.
    Z z = constant(bits, guess.re, guess.im);
    const Z kk = constant(bits, k.re, k.im), one = constant(bits, 1.0, 0.0);
    for (int i = 0; i < 64; ++i) {
        const Z z2 = mul(z, z);
        const Z n = sub(one, divide(mul(z, z2), 6));
        const Z d = sub(z, divide(z2, 2));
        const Z f = add(div(n, mul(d, d)), kk);
        const Z dn = scale(z2, -0.5), dd = sub(one, z);
        const Z df = div(sub(mul(dn, d), scale(mul(n, dd), 2.0)), mul(d, mul(d, d)));
        z = sub(z, div(sub(f, z), sub(df, one)));
    }
    return big(z);
}

std::vector<int32_t> truthCounts(const ViewSettings& view, int width, int height, int steps) {
    const WideScale wide{view.scale, view.scaleExponent};
    const DeepView dv = deepViewOf(view.formula, view.deepCentre, wide, view.julia, width, height);
    const long bits = dv.precision + 64;
    std::vector<int32_t> counts(static_cast<size_t>(width) * height, -1);
    const Z k = constant(bits, view.julia.re, view.julia.im);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // c = centre + (x / width - 0.5) x scale, exactly as the deep point's offset
            const DeepPoint p = deepPointAt(dv, x, y);
            Z c(bits);
            mpfr_set_d(c.re, p.dc.re, MPFR_RNDN);
            mpfr_set_d(c.im, p.dc.im, MPFR_RNDN);
            mpfr_mul_2si(c.re, c.re, wide.exponent, MPFR_RNDN);
            mpfr_mul_2si(c.im, c.im, wide.exponent, MPFR_RNDN);
            mpfr_add(c.re, c.re, dv.centre.re.get(), MPFR_RNDN);
            mpfr_add(c.im, c.im, dv.centre.im.get(), MPFR_RNDN);
            Z z = c;
            for (int j = 1; j < steps; ++j) {
                z = apply(view.formula, z, c, k);
                if (!(norm(z) <= kEscapeLimit)) {
                    counts[static_cast<size_t>(y) * width + x] = j;
                    break;
                }
            }
        }
    }
    return counts;
}

namespace {
struct Recorder {
    std::vector<int32_t>* counts;
    int width;
};
void record(const DeepPoint& p, void* context) {
    const Recorder& r = *static_cast<Recorder*>(context);
    (*r.counts)[static_cast<size_t>(p.y) * r.width + p.x] = p.iterations;
}
}  // namespace

std::vector<int32_t> deepCounts(const ViewSettings& view, int width, int height, int steps) {
    const WideScale wide{view.scale, view.scaleExponent};
    DeepReferences refs;
    startReferences(refs, deepViewOf(view.formula, view.deepCentre, wide, view.julia, width, height));
    std::vector<DeepPoint> points;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) points.push_back(deepPointAt(refs.view, x, y));
    std::vector<int32_t> counts(points.size(), -1);
    Recorder recorder{&counts, width};
    size_t left = points.size();
    for (int step = 0; step < steps && left > 0; ++step) {
        extendViewOrbits(refs);
        left = deepPass(points.data(), left, refs, kEscapeLimit, record, &recorder);
    }
    return counts;
}

std::vector<int32_t> aheadCounts(const ViewSettings& view, int width, int height, int steps, double* skipped) {
    const WideScale wide{view.scale, view.scaleExponent};
    DeepReferences refs;
    startReferences(refs, deepViewOf(view.formula, view.deepCentre, wide, view.julia, width, height));
    enableSkips(refs);
    std::vector<int32_t> counts(static_cast<size_t>(width) * height, -1);
    int64_t applications = 0, stepped = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            DeepPoint p = deepPointAt(refs.view, x, y);
            DeepRunStats stats;
            deepRunAhead(p, refs, kEscapeLimit, steps - 1, &stats);
            applications += p.iterations;
            stepped += stats.steps;
            if (!(p.squaredMagnitude <= kEscapeLimit) && p.iterations <= steps - 1)
                counts[static_cast<size_t>(y) * width + x] = p.iterations;
        }
    }
    if (skipped) *skipped = applications > 0 ? 1.0 - static_cast<double>(stepped) / static_cast<double>(applications) : 0.0;
    return counts;
}

}  // namespace deeptruth
