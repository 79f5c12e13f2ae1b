// The formula family (mandelbrot, julia, velorine, polynom) and the Julia constant picker.
// Formulas are a table of (name, step function); the renderer looks a name up once per step.
#pragma once

#include <string>

#include "fractal/render.h"

using FormulaStep = void (*)(Complex& z, const Complex& c, const Complex& k);

// Called by a pass for each escaped point, in list order, before the point leaves the list;
// context is the pointer given to the pass.
using EscapeHandler = void (*)(const FractalPoint& point, void* context);

// Called by the program's step for each point whose orbit has come back to its saved value: it
// leaves the list without being painted or iterated. context is the pointer given to the pass.
using RetireHandler = void (*)(const FractalPoint& point, void* context);

// What a pass needs for the exact cycle test: one saved orbit value per point, kept apart from the
// records and found by the point's pixel, saved[y * rowStride + x + offset] (NaN: none yet).
struct CycleCheck {
    Complex* saved = nullptr;
    int64_t rowStride = 0;
    int64_t offset = 0;
    RetireHandler onRetire = nullptr;  // PaintAndIterate hands points found in a cycle here; none: kept
};
// The schedule of the cycle test. Values are saved after kCycleSaveFrom applications and after every
// power of two above it, and compared after every kCycleCheckEvery-th application from there on. A
// cycle of period p is found a little later than with a test at every step from the first (once
// p * 16 / gcd(p, 16) is at most the saved value's count), but the many points of the first steps,
// which mostly escape, cost nothing, and later steps read the saved values on one pass in 16.
constexpr int32_t kCycleSaveFrom = 32;
constexpr int32_t kCycleCheckEvery = 16;

// What a pass over the point list does. The program's step is PaintAndIterate; PaintOnly and
// IterateOnly are its two halves, run by the same loop, for callers that want one at a time.
enum class PassMode {
    PaintAndIterate,  // escaped points go to the handler and leave, so do points in an exact cycle
                      // (with a cycle check); the others advance once
    PaintOnly,        // escaped points go to the handler and leave; the others stay as they are
    IterateOnly,      // every point advances once; no escape test, the handler is not called
};

// One pass over points[0, count), compiled once per formula and mode so the inner loop has no
// branch on either. Points that stay are compacted to the front in their order; returns how many.
// An escaped point has |z|^2 above escapeLimit or not a number. Given a cycle check, every pass that
// advances the points keeps their saved orbit values on Brent's schedule; only PaintAndIterate
// compares and retires.
using PointPass = size_t (*)(FractalPoint* points, size_t count, const Complex& k, double escapeLimit,
                             PassMode mode, EscapeHandler onEscape, const CycleCheck* cycles, void* context);

struct Formula {
    const char* name;
    FormulaStep step;
    PointPass pass;       // always set; for an unknown name it counts iterations and leaves z alone
    bool readsConstant;   // the step reads the Julia constant k
};

// The formula of that name in the table; for an unknown name an entry with a nullptr step.
const Formula* findFormula(const std::string& name);
// The four formulas, the one list of their names (the "fraktals" window takes its captions from it,
// in an order of its own).
const Formula* formulaTable();
constexpr int kFormulaCount = 4;

// One application of the formula to the point's z alone (the count and |z|^2 stay), through the
// same pass the renderer runs.
void applyFormula(FractalPoint& point, const std::string& formula);
