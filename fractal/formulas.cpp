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

// The hot loop of the renderer. `!(m <= limit)` is the escape test: above the limit or not a number.
// Survivors are compacted to the front as the pass goes, so removal costs no second pass.
// The record is read field by field and written field by field to its (possibly lower) slot;
// copying it whole through the stack, or re-reading it right after writing it in pieces, stalls on
// store-to-load forwarding at every point. Until the first escape only z, the count and |z|^2 are
// written back.
template <FormulaStep kStep, PassMode kMode>
size_t modePass(FractalPoint* points, size_t count, const Complex& kIn, double escapeLimit, EscapeHandler onEscape,
                void* context) {
    constexpr bool kPaint = kMode != PassMode::IterateOnly;
    constexpr bool kIterate = kMode != PassMode::PaintOnly;
    const Complex k = kIn;  // a local copy: the handler cannot alias it
    FractalPoint* out = points;
    for (const FractalPoint* src = points; src != points + count; ++src) {
        if (kPaint && !(src->squaredMagnitude <= escapeLimit)) {
            onEscape(*src, context);
            continue;
        }
        Complex z = src->z;
        int32_t iterations = src->iterations;
        double squaredMagnitude = src->squaredMagnitude;
        if (kIterate) {
            kStep(z, src->c, k);
            iterations += 1;
            squaredMagnitude = z.re * z.re + z.im * z.im;
        }
        if (kPaint && out != src) {  // a gap has opened: the record moves down
            out->x = src->x;
            out->y = src->y;
            out->c = src->c;
        }
        out->z = z;
        out->iterations = iterations;
        out->squaredMagnitude = squaredMagnitude;
        ++out;
    }
    return static_cast<size_t>(out - points);
}

template <FormulaStep kStep>
size_t pointPass(FractalPoint* points, size_t count, const Complex& k, double escapeLimit, PassMode mode,
                 EscapeHandler onEscape, void* context) {
    switch (mode) {
    case PassMode::PaintAndIterate:
        return modePass<kStep, PassMode::PaintAndIterate>(points, count, k, escapeLimit, onEscape, context);
    case PassMode::PaintOnly:
        return modePass<kStep, PassMode::PaintOnly>(points, count, k, escapeLimit, onEscape, context);
    case PassMode::IterateOnly:
        return modePass<kStep, PassMode::IterateOnly>(points, count, k, escapeLimit, onEscape, context);
    }
    return count;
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
    FractalPoint advanced = point;
    findFormula(formula)->pass(&advanced, 1, fractal.juliaConstant, fractal.escapeLimit, PassMode::IterateOnly,
                               nullptr, nullptr);
    point.z = advanced.z;
}

void pickJuliaConstant() { fractal.juliaConstant = pointerOffset(platform::mouseX(), platform::mouseY()); }
