// The formula family and the Julia constant picker. Owns the formula table: each entry pairs a name
// with its step and with a pass over the point list compiled for that step alone.
// Every step is written with the complex helpers in a fixed order, so results are bit-exact.
#include "fractal/formulas.h"

#include "shell/app.h"
#include "shell/platform.h"

namespace {

void mandelbrotStep(Complex& z, const Complex& c, const Complex&) {
    complexMul(z, z, z);
    complexAdd(z, c, z);
}

void juliaStep(Complex& z, const Complex&, const Complex& k) {
    complexMul(z, z, z);
    complexAdd(z, k, z);
}

// (1 - z^3/6) / (z - z^2/2)^2 + k; where the divisor is 0 the quotient is left as the numerator.
void velorineStep(Complex& z, const Complex&, const Complex& k) {
    Complex s, q, n, d;
    complexMul(z, z, s);
    complexMul(z, s, q);
    complexSet(q, q.re / 6.0, q.im / 6.0);
    complexSet(s, s.re / 2.0, s.im / 2.0);
    complexSub(Complex{1.0, 0.0}, q, n);
    complexSub(z, s, d);
    complexMul(d, d, d);
    complexDiv(n, d, n);
    complexAdd(n, k, z);
}

// k + (i*z^2 + c*z)
void polynomStep(Complex& z, const Complex& c, const Complex& k) {
    Complex a, b, r;
    complexMul(z, z, a);
    complexMul(a, Complex{0.0, 1.0}, a);
    complexMul(z, c, b);
    complexAdd(a, b, r);
    complexAdd(k, r, r);
    z = r;
}

// An unknown formula name changes nothing in z; the renderer still counts the iteration.
void unchangedStep(Complex&, const Complex&, const Complex&) {}

template <FormulaStep kStep>
inline void advance(FractalPoint& p, const Complex& k) {
    kStep(p.z, p.c, k);
    p.iterations += 1;
    p.squaredMagnitude = p.z.re * p.z.re + p.z.im * p.z.im;
}

// The hot loop of the renderer. `!(m <= limit)` is the escape test: above the limit or not a number.
// Survivors are compacted to the front as the pass goes, so removal costs no second pass.
template <FormulaStep kStep>
size_t pointPass(FractalPoint* points, size_t count, const Complex& kIn, double escapeLimit,
                 EscapeHandler onEscape, void* context) {
    const Complex k = kIn;  // a local copy: the handler cannot alias it
    if (onEscape == nullptr) {
        for (size_t i = 0; i < count; ++i) advance<kStep>(points[i], k);
        return count;
    }
    // The record is read field by field and written field by field to its (possibly lower) slot;
    // copying it whole through the stack, or re-reading it right after writing it in pieces, stalls
    // on store-to-load forwarding at every point. Until the first escape only z, the count and |z|^2
    // are written back.
    FractalPoint* out = points;
    for (const FractalPoint* src = points; src != points + count; ++src) {
        if (!(src->squaredMagnitude <= escapeLimit)) {
            onEscape(*src, context);
            continue;
        }
        Complex z = src->z;
        const int32_t iterations = src->iterations + 1;
        kStep(z, src->c, k);
        if (out != src) {  // a gap has opened: the record moves down
            out->x = src->x;
            out->y = src->y;
            out->c = src->c;
        }
        out->z = z;
        out->iterations = iterations;
        out->squaredMagnitude = z.re * z.re + z.im * z.im;
        ++out;
    }
    return static_cast<size_t>(out - points);
}

constexpr Formula kFormulas[kFormulaCount] = {
    {"mandelbrot", mandelbrotStep, pointPass<mandelbrotStep>},
    {"julia", juliaStep, pointPass<juliaStep>},
    {"velorine", velorineStep, pointPass<velorineStep>},
    {"polynom", polynomStep, pointPass<polynomStep>},
};

constexpr Formula kUnknownFormula = {"", nullptr, pointPass<unchangedStep>};

}  // namespace

const Formula* formulaTable() { return kFormulas; }

const Formula* findFormula(const std::string& name) {
    for (const Formula& f : kFormulas)
        if (name == f.name) return &f;
    return &kUnknownFormula;
}

void applyFormula(FractalPoint& point, const std::string& formula) {
    const Formula* f = findFormula(formula);
    if (f->step != nullptr) f->step(point.z, point.c, fractal.juliaConstant);
}

void pickJuliaConstant() { fractal.juliaConstant = pointerOffset(platform::mouseX(), platform::mouseY()); }
