// The truth of a deep view in MPFR, pixel by pixel, and the deep pass's counts of the same view.
#include "fractal/deep_truth.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/pictures.h"

namespace deeptruth {

namespace {

// Complex numbers of MPFR reals at one precision, with the few operations the formulas take.
struct Z {
    mpfr_t re, im;
    // Both parts start at zero, not MPFR's NaN. The null that ends the variadic list needs the
    // cast, since these calls look for an mpfr_ptr there.
    explicit Z(long bits) { mpfr_inits2(bits, re, im, static_cast<mpfr_ptr>(nullptr)); mpfr_set_zero(re, 1); mpfr_set_zero(im, 1); }
    Z(const Z& o) : Z(mpfr_get_prec(o.re)) { set(o); }
    // The target keeps its own precision and the value is rounded to it; the copy constructor
    // above takes over the source's precision instead, so a copy is exact.
    Z& operator=(const Z& o) { set(o); return *this; }
    ~Z() { mpfr_clears(re, im, static_cast<mpfr_ptr>(nullptr)); }
    long bits() const { return mpfr_get_prec(re); }
    void set(const Z& o) { mpfr_set(re, o.re, MPFR_RNDN); mpfr_set(im, o.im, MPFR_RNDN); }
    void set(double r, double i) { mpfr_set_d(re, r, MPFR_RNDN); mpfr_set_d(im, i, MPFR_RNDN); }
};

// The result has the precision of a, as in the other helpers here. It is built in a fresh Z, so a
// and b may be the same number, as in mul(z, z).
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
// The factors used below (4, 2, 0.5 and -0.5) are powers of two, so scaling only shifts the
// exponent and loses no bits. Other divisors go through divide().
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
    // a / b = a conj(b) / |b|^2: for 1 / (1 + i) the product is 1 - i and the squared magnitude 2,
    // which gives 0.5 - 0.5i.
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
// The root with a real part of at least 0: re = sqrt((|w| + w.re) / 2), im = sqrt((|w| - w.re) /
// 2) with the sign of w.im. For w = -3 + 4i, |w| is 5 and the root 1 + 2i. The rounded |w| cannot
// fall below |w.re|, which has the same precision, so neither square root gets a negative number.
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
// Divides by the integer itself at full precision; scale(a, 1.0 / 6) would bring in a factor good
// to only 53 bits.
Z divide(const Z& a, unsigned long n) {
    Z out(a.bits());
    mpfr_div_ui(out.re, a.re, n, MPFR_RNDN);
    mpfr_div_ui(out.im, a.im, n, MPFR_RNDN);
    return out;
}
BigComplex big(const Z& z) {
    BigComplex out{BigReal(z.bits()), BigReal(z.bits())};
    mpfr_set(out.re.get(), z.re, MPFR_RNDN);
    mpfr_set(out.im.get(), z.im, MPFR_RNDN);
    return out;
}

}  // namespace

// The scale travels as a mantissa and an exponent so that it can lie below a float's range, and
// the centre is held twice: in full, and rounded to doubles by roundCentre.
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

// Solves z^2 + k = z by z = (1 + sqrt(1 - 4k)) / 2; k = -2 gives (1 + 3) / 2 = 2, and 2^2 - 2 is 2
// again. Because the root's real part is not negative, the slope 2z = 1 + root has a magnitude of
// at least 1, so this is never an attracting point.
BigComplex juliaFixedPoint(const Complex& k, long bits) {
    const Z root = csqrt(sub(constant(bits, 1.0, 0.0), scale(constant(bits, k.re, k.im), 4.0)));
    return big(scale(add(constant(bits, 1.0, 0.0), root), 0.5));
}

// An orbit starts at z = c, so a c that solves c = k + i c^2 + c c stays where it starts. The
// quadratic's solution is c = (1 + sqrt(1 - 4 (1 + i) k)) / (2 (1 + i)); k = 0 gives 1 / (1 + i) =
// 0.5 - 0.5i.
BigComplex polynomFixedC(const Complex& k, long bits) {
    // (1 + i) c^2 - c + k = 0
    const Z onePlusI = constant(bits, 1.0, 1.0);
    const Z root = csqrt(sub(constant(bits, 1.0, 0.0), scale(mul(onePlusI, constant(bits, k.re, k.im)), 4.0)));
    return big(div(add(constant(bits, 1.0, 0.0), root), scale(onePlusI, 2.0)));
}

// There is no closed form here, so the guess decides which fixed point is found. It has to be near
// the wanted one: the loop runs a fixed 64 rounds and does not test whether it has settled. Close
// to a simple root each round about doubles the correct bits, up to the working precision.
BigComplex velorineFixedPoint(const Complex& guess, const Complex& k, long bits) {
    // Newton on f(z) - z with f'(z) = (N' D - 2 N D') / D^3, N = 1 - z^3/6, D = z - z^2/2.
    Z z = constant(bits, guess.re, guess.im);
    const Z kk = constant(bits, k.re, k.im), one = constant(bits, 1.0, 0.0);
    for (int i = 0; i < 64; ++i) {
        const Z z2 = mul(z, z);
        const Z n = sub(one, divide(mul(z, z2), 6));
        const Z d = sub(z, divide(z2, 2));
        const Z f = add(div(n, mul(d, d)), kk);
        // The derivatives N' = -z^2/2 and D' = 1 - z.
        const Z dn = scale(z2, -0.5), dd = sub(one, z);
        // The quotient rule on N / D^2 gives (N' D^2 - 2 N D D') / D^4; one D is cancelled from
        // both sides. The constant k drops out.
        const Z df = div(sub(mul(dn, d), scale(mul(n, dd), 2.0)), mul(d, mul(d, d)));
        // The function whose zero is sought is f(z) - z, so its slope is f'(z) - 1.
        z = sub(z, div(sub(f, z), sub(df, one)));
    }
    return big(z);
}


namespace {

// ---- The truth: one pixel's orbit in MPFR ------------------------------------------------------

constexpr double kUnsureMargin = 0x1p-30;  // |z|^2 this near the escape limit may round either way

// A complex number of MPFR reals with its own scratch, for the formulas without allocations.
struct Num {
    mpfr_t re, im;
    explicit Num(long bits) { mpfr_inits2(bits, re, im, static_cast<mpfr_ptr>(nullptr)); mpfr_set_zero(re, 1); mpfr_set_zero(im, 1); }
    // An mpfr_t owns its digits through a pointer; a memberwise copy would share them and clear
    // them twice.
    Num(const Num&) = delete;
    Num& operator=(const Num&) = delete;
    ~Num() { mpfr_clears(re, im, static_cast<mpfr_ptr>(nullptr)); }
};

// The state of one orbit and its scratch, allocated once and reused for pixel after pixel. z is
// the running value, c the pixel's position and k the constant; s, q, n and d belong to step().
// mul() and div() overwrite a, b and m, so nothing may be kept in those across a call. margin is
// set once and only read.
struct Orbit {
    long bits;
    Num z, c, k, s, q, n, d;
    mpfr_t a, b, m, margin;
    explicit Orbit(long p) : bits(p), z(p), c(p), k(p), s(p), q(p), n(p), d(p) {
        mpfr_inits2(p, a, b, m, margin, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_d(margin, kUnsureMargin, MPFR_RNDN);
    }
    ~Orbit() { mpfr_clears(a, b, m, margin, static_cast<mpfr_ptr>(nullptr)); }
    // out = x y; out may be x or y.
    void mul(Num& out, const Num& x, const Num& y) {
        mpfr_mul(a, x.re, y.re, MPFR_RNDN);
        mpfr_mul(b, x.im, y.im, MPFR_RNDN);
        mpfr_mul(m, x.re, y.im, MPFR_RNDN);
        // This is the first write to out, and the last read of x and y. Writing out.re any earlier
        // would spoil y.re here when out is y.
        mpfr_fma(out.im, x.im, y.re, m, MPFR_RNDN);
        mpfr_sub(out.re, a, b, MPFR_RNDN);
    }
    // out = x / y (y not 0); out may be x.
    void div(Num& out, const Num& x, const Num& y) {
        // (x.re y.re + x.im y.im) / |y|^2 for the real part. The imaginary part is collected with
        // its sign turned, to fit the fused multiply-subtract, and negated at the end. The
        // operands are read into a, b and m before out is touched.
        mpfr_sqr(a, y.re, MPFR_RNDN);
        mpfr_fma(m, y.im, y.im, a, MPFR_RNDN);  // |y|^2
        mpfr_mul(a, x.re, y.re, MPFR_RNDN);
        mpfr_fma(a, x.im, y.im, a, MPFR_RNDN);
        mpfr_mul(b, x.im, y.re, MPFR_RNDN);
        mpfr_fms(b, x.re, y.im, b, MPFR_RNDN);  // x.re y.im - x.im y.re
        mpfr_div(out.re, a, m, MPFR_RNDN);
        mpfr_div(out.im, b, m, MPFR_RNDN);
        mpfr_neg(out.im, out.im, MPFR_RNDN);
    }
    // One application of the formula to z.
    void step(const std::string& formula) {
        if (formula == "mandelbrot" || formula == "julia") {
            // The two formulas share z^2 plus a constant and differ only in which: the pixel's own
            // c, or the k that is the same for the whole picture.
            const Num& add = formula == "mandelbrot" ? c : k;
            // Both squares and the cross product are taken before z changes; z.im is overwritten
            // first, and z.re then comes from scratch alone.
            mpfr_sqr(a, z.re, MPFR_RNDN);
            mpfr_sqr(b, z.im, MPFR_RNDN);
            mpfr_mul(m, z.re, z.im, MPFR_RNDN);
            mpfr_mul_2ui(m, m, 1, MPFR_RNDN);
            mpfr_add(z.im, m, add.im, MPFR_RNDN);
            mpfr_sub(a, a, b, MPFR_RNDN);
            mpfr_add(z.re, a, add.re, MPFR_RNDN);
        } else if (formula == "polynom") {
            // k + i z^2 + c z
            mul(s, z, z);
            mul(q, c, z);
            // Multiplying by i turns s into -s.im + i s.re: with z^2 = 3 + 4i the term is -4 + 3i.
            // Hence s.im is subtracted from the real part and s.re added to the imaginary part.
            mpfr_sub(z.re, q.re, s.im, MPFR_RNDN);
            mpfr_add(z.im, q.im, s.re, MPFR_RNDN);
            mpfr_add(z.re, z.re, k.re, MPFR_RNDN);
            mpfr_add(z.im, z.im, k.im, MPFR_RNDN);
        } else {
            // (1 - z^3/6) / (z - z^2/2)^2 + k; where the divisor is 0 the quotient is the numerator.
            mul(s, z, z);
            mul(q, s, z);
            mpfr_div_ui(q.re, q.re, 6, MPFR_RNDN);
            mpfr_div_ui(q.im, q.im, 6, MPFR_RNDN);
            mpfr_ui_sub(n.re, 1, q.re, MPFR_RNDN);
            mpfr_neg(n.im, q.im, MPFR_RNDN);
            // s is halved in place only now, after z^3 was taken from the whole z^2.
            mpfr_div_2ui(s.re, s.re, 1, MPFR_RNDN);
            mpfr_div_2ui(s.im, s.im, 1, MPFR_RNDN);
            mpfr_sub(d.re, z.re, s.re, MPFR_RNDN);
            mpfr_sub(d.im, z.im, s.im, MPFR_RNDN);
            mul(d, d, d);
            // z - z^2/2 is zero at z = 0 and z = 2. From z = 0 the numerator is 1 and the step
            // gives 1 + k; from z = 2 it is 1 - 8/6 = -1/3. Without this branch div() would divide
            // by zero.
            if (mpfr_zero_p(d.re) && mpfr_zero_p(d.im)) {
                mpfr_set(z.re, n.re, MPFR_RNDN);
                mpfr_set(z.im, n.im, MPFR_RNDN);
            } else {
                div(z, n, d);
            }
            mpfr_add(z.re, z.re, k.re, MPFR_RNDN);
            mpfr_add(z.im, z.im, k.im, MPFR_RNDN);
        }
    }
};

// The count of the pixel whose c the orbit holds, z starting at c; unsure when |z|^2 came within
// the margin of the limit on the way (a rounding in double could have tipped it either way).
int32_t countOf(Orbit& o, const std::string& formula, int steps, bool& unsure) {
    // Starting at the pixel's position serves all the formulas; for julia, which has no c in its
    // step, this is the only place where the pixel enters.
    mpfr_set(o.z.re, o.c.re, MPFR_RNDN);
    mpfr_set(o.z.im, o.c.im, MPFR_RNDN);
    unsure = false;
    // As the renderer counts: after the j-th application the point is painted with count j, at
    // the pass that finds it escaped; the last of `steps` passes paints nothing.
    for (int j = 1; j < steps; ++j) {
        o.step(formula);
        mpfr_sqr(o.a, o.z.re, MPFR_RNDN);
        mpfr_fma(o.b, o.z.im, o.z.im, o.a, MPFR_RNDN);
        // An overflow to infinity or a NaN counts as escaped. A NaN would slip through the sign
        // test below, as mpfr_sgn gives 0 for it.
        if (!mpfr_number_p(o.b)) return j;
        mpfr_sub_d(o.a, o.b, kEscapeLimit, MPFR_RNDN);
        // The mark stays once it is set, even if the orbit escapes clearly later: a decision the
        // other way at this step would have given another count. A value exactly on the limit has
        // not escaped.
        if (mpfr_cmpabs(o.a, o.margin) <= 0) unsure = true;
        if (mpfr_sgn(o.a) > 0) return j;
    }
    return -1;
}

// The precision the truth works at: 120 bits past the pixel's own (the program's orbits hold 112),
// taken from the scale's decimal.
long truthBits(const TruthView& view) {
    // MPFR writes a number as a fraction from 1/2 up to 1 times 2^exp, so -exp is the depth in
    // bits. 1e-20 is about 0.74 * 2^-66, which gives 66 + 133 = 199 bits; a scale of 2.5 has a
    // negative depth, taken as 0, and gets 133. The scale must not be zero, which has no exponent.
    BigReal scale(24);
    readDecimal(view.scale, 24, scale);
    const long depth = -static_cast<long>(mpfr_get_exp(scale.get()));
    return std::max(depth, 0L) + 120 + 13;
}

}  // namespace

ViewSettings settingsOf(const TruthView& view) {
    ViewSettings out;
    out.formula = view.formula;
    // The scale has to be read before the centre, because readCentreText takes it as an argument.
    WideScale wide;
    readScale(view.scale, wide);
    out.scale = wide.mantissa;
    out.scaleExponent = wide.exponent;
    readCentreText(view.re, view.im, wide, out.deepCentre);
    roundCentre(out.deepCentre, out.centre);
    out.julia = view.julia;
    out.palette = pictures::testPalette(11, 7);
    return out;
}

// Each wanted pixel is computed twice, the second time with 64 bits more. The count returned is
// the first round's, and it is stable only if both rounds agree and neither came near the escape
// limit. Results follow the order of the request; an index is y * width + x, and an empty list
// asks for the whole picture.
std::vector<TruthPixel> truthPixels(const TruthView& view, const std::vector<int>& pixels) {
    std::vector<int> wanted = pixels;
    if (wanted.empty())
        for (int i = 0; i < view.width * view.height; ++i) wanted.push_back(i);
    std::vector<TruthPixel> out(wanted.size());
    const long low = truthBits(view);
    for (int round = 0; round < 2; ++round) {
        const long bits = low + 64 * round;
        Orbit o(bits);
        // The centre is read from its decimal text anew in each round, so the second round has
        // more true digits of it, not the first round's rounding padded with zeros.
        BigReal re(bits), im(bits), scale(24);
        readDecimal(view.re, bits, re);
        readDecimal(view.im, bits, im);
        readDecimal(view.scale, 24, scale);  // the scale a float's 24 bits hold, as the view's
        mpfr_set_d(o.k.re, view.julia.re, MPFR_RNDN);
        mpfr_set_d(o.k.im, view.julia.im, MPFR_RNDN);
        for (size_t i = 0; i < wanted.size(); ++i) {
            const int x = wanted[i] % view.width, y = wanted[i] / view.width;
            // c = centre + (x / width - 1/2) scale, on each axis with its own side
            mpfr_mul_si(o.c.re, scale.get(), 2 * x - view.width, MPFR_RNDN);
            // x / width - 1/2 is written as (2x - width) / (2 width) to keep the factors whole
            // numbers: at width 40, x = 0 gives -40/80, x = 20 gives 0 and x = 39 gives 38/80. The
            // offset is finished before the centre is added, while it still has its full relative
            // precision.
            mpfr_div_ui(o.c.re, o.c.re, 2 * static_cast<unsigned long>(view.width), MPFR_RNDN);
            mpfr_add(o.c.re, o.c.re, re.get(), MPFR_RNDN);
            mpfr_mul_si(o.c.im, scale.get(), 2 * y - view.height, MPFR_RNDN);
            mpfr_div_ui(o.c.im, o.c.im, 2 * static_cast<unsigned long>(view.height), MPFR_RNDN);
            mpfr_add(o.c.im, o.c.im, im.get(), MPFR_RNDN);
            bool near = false;
            const int32_t count = countOf(o, view.formula, view.steps, near);
            if (round == 0) {
                out[i].count = count;
                out[i].stable = !near;
            } else if (count != out[i].count || near) {
                // The second round can only take stability away, never give it back.
                out[i].stable = false;
            }
        }
    }
    return out;
}

// The comparison ends with the shorter list, but pixels is the size of the truth: 100 truths
// against 90 counts can reach at most 90 in same, so missing counts show up as a shortfall there
// and not as mismatches.
Agreement compare(const std::vector<TruthPixel>& truth, const std::vector<int32_t>& counts, int width) {
    Agreement a;
    a.pixels = truth.size();
    int listed = 0;
    for (size_t i = 0; i < truth.size() && i < counts.size(); ++i) {
        const bool same = truth[i].count == counts[i];
        a.same += same;
        a.stable += truth[i].stable;
        if (same) continue;
        a.stableMismatches += truth[i].stable;
        // Only the first eight differences are spelled out, unstable ones included; the totals
        // cover them all.
        if (listed++ < 8)
            a.firstMismatches += std::to_string(i % width) + "," + std::to_string(i / width) + ": " +
                                 std::to_string(counts[i]) + " against " + std::to_string(truth[i].count) +
                                 (truth[i].stable ? "" : " (unstable)") + "\n";
    }
    return a;
}

// Writes the form readFixture reads, so the keys and their order must stay the same in both.
// Centre and scale go out as the text they came in, with no digit lost. A pixel is its count, -1
// if it did not escape, with a "?" behind it when unstable, as in "12?".
std::string fixtureText(const FixtureView& f) {
    const TruthView& v = f.view;
    char julia[80];
    // 17 significant digits are enough for a double to read back to the same value.
    std::snprintf(julia, sizeof julia, "%.17g,%.17g", v.julia.re, v.julia.im);
    std::string out = "view " + v.name + "\nformula " + v.formula + "\ncentre " + v.re + "," + v.im + "\nscale " +
                      v.scale + "\njulia " + julia + "\nsize " + std::to_string(v.width) + " " +
                      std::to_string(v.height) + "\nsteps " + std::to_string(v.steps) + "\n";
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) {
            const TruthPixel& p = f.pixels[static_cast<size_t>(y) * v.width + x];
            if (x > 0) out += ' ';
            out += std::to_string(p.count);
            if (!p.stable) out += '?';
        }
        out += "\n";
    }
    return out + "end\n";
}

// All or nothing: a file that cannot be opened or a view that breaks the form gives an empty list,
// even if earlier views were read well. Blank lines and "#" lines are skipped only between views,
// not inside one.
std::vector<FixtureView> readFixture(const std::string& path) {
    std::ifstream in(path);
    std::vector<FixtureView> out;
    std::string line;
    // Takes the next line and keeps what follows the key and one space: "formula julia" gives
    // "julia". A different key fails.
    auto value = [&](const char* key, std::string& to) {
        if (!std::getline(in, line) || line.rfind(std::string(key) + " ", 0) != 0) return false;
        to = line.substr(std::string(key).size() + 1);
        return true;
    };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("view ", 0) != 0) return {};
        FixtureView f;
        f.view.name = line.substr(5);
        std::string centre, julia, size, steps;
        // The || chain runs from left to right, and each call consumes a line, so this order is
        // the order of the lines in the file.
        if (!value("formula", f.view.formula) || !value("centre", centre) || !value("scale", f.view.scale) ||
            !value("julia", julia) || !value("size", size) || !value("steps", steps))
            return {};
        const size_t comma = centre.find(',');
        if (comma == std::string::npos) return {};
        f.view.re = centre.substr(0, comma);
        f.view.im = centre.substr(comma + 1);
        if (std::sscanf(julia.c_str(), "%lf,%lf", &f.view.julia.re, &f.view.julia.im) != 2 ||
            std::sscanf(size.c_str(), "%d %d", &f.view.width, &f.view.height) != 2 ||
            std::sscanf(steps.c_str(), "%d", &f.view.steps) != 1 || f.view.width <= 0 || f.view.height <= 0)
            return {};
        for (int y = 0; y < f.view.height; ++y) {
            if (!std::getline(in, line)) return {};
            std::istringstream row(line);
            std::string word;
            for (int x = 0; x < f.view.width; ++x) {
                if (!(row >> word)) return {};
                TruthPixel p;
                p.stable = word.back() != '?';
                p.count = std::stoi(p.stable ? word : word.substr(0, word.size() - 1));
                f.pixels.push_back(p);
            }
        }
        // The closing word also catches a view with more rows than its size says.
        if (!std::getline(in, line) || line != "end") return {};
        out.push_back(std::move(f));
    }
    return out;
}

// Goes through decimal text because truthPixels reads its view that way. The centre is settled on
// local copies at the precision for this scale, which leaves the caller's view as it was. The
// stable marks are dropped.
std::vector<int32_t> truthCounts(const ViewSettings& view, int width, int height, int steps) {
    TruthView t;
    t.formula = view.formula;
    const WideScale wide{view.scale, view.scaleExponent};
    BigComplex centre = view.deepCentre;
    Complex rounded = view.centre;
    settleCentre(centre, rounded, precisionFor(wide));
    t.re = decimalText(centre.re, true);
    t.im = decimalText(centre.im, true);
    t.scale = scaleText(wide);
    t.julia = view.julia;
    t.width = width;
    t.height = height;
    t.steps = steps;
    std::vector<int32_t> out;
    for (const TruthPixel& p : truthPixels(t)) out.push_back(p.count);
    return out;
}

namespace {
// What record() needs to place a count, handed through deepPass as an untyped pointer; it must
// outlive the passes.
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
    // -1 stands for a point that was never recorded, the same mark countOf gives, so the lists can
    // be compared directly.
    std::vector<int32_t> counts(points.size(), -1);
    Recorder recorder{&counts, width};
    size_t left = points.size();
    for (int step = 0; step < steps && left > 0; ++step) {
        // The reference orbits are extended before each pass over the points. The next pass gets
        // only the first `left` entries, so this relies on deepPass keeping the unfinished points
        // at the front.
        extendViewOrbits(refs);
        left = deepPass(points.data(), left, refs, kEscapeLimit, record, &recorder);
    }
    return counts;
}

// Runs each pixel to its end before the next, where deepCounts moves all of them on pass by pass.
// Both out pointers may be null; moves is added to, not reset, so it can gather several views.
std::vector<int32_t> aheadCounts(const ViewSettings& view, int width, int height, int steps, double* skipped,
                                 DeepRunStats* moves) {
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
            // The bound is steps - 1 because countOf, too, applies the formula at most that often.
            deepRunAhead(p, refs, kEscapeLimit, steps - 1, &stats);
            applications += p.iterations;
            stepped += stats.steps;
            if (moves) {
                moves->steps += stats.steps;
                moves->runs += stats.runs;
            }
            // Written as a negated <= so that a NaN magnitude counts as escaped, in line with
            // countOf.
            if (!(p.squaredMagnitude <= kEscapeLimit) && p.iterations <= steps - 1)
                counts[static_cast<size_t>(y) * width + x] = p.iterations;
        }
    }
    // The share of applications that were not stepped singly: 250 steps for 1000 applications give
    // 0.75. With no applications at all it is 0, which avoids dividing by zero.
    if (skipped) *skipped = applications > 0 ? 1.0 - static_cast<double>(stepped) / static_cast<double>(applications) : 0.0;
    return counts;
}

// The counts come from the global fractal that steppedPicture leaves behind, so they must be
// copied out before anything else renders. Points missing from escapedPoints keep -1.
std::vector<int32_t> programCounts(const ViewSettings& view, int width, int height, int steps) {
    pictures::steppedPicture(view, width, height, steps);
    std::vector<int32_t> counts(static_cast<size_t>(width) * height, -1);
    for (const FractalPoint& p : fractal.escapedPoints) counts[static_cast<size_t>(p.y) * width + p.x] = p.iterations;
    return counts;
}

}  // namespace deeptruth
