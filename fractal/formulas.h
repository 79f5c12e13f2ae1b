// The formula family (mandelbrot, julia, velorine, polynom) and the Julia constant picker.
// Formulas are a table of (name, step function); the renderer looks a name up once per step.
#pragma once

#include <string>

#include "fractal/render.h"

using FormulaStep = void (*)(Complex& z, const Complex& c, const Complex& k);

// Called by a pass for each escaped point, in list order, before the point leaves the list;
// context is the pointer given to the pass.
using EscapeHandler = void (*)(const FractalPoint& point, void* context);
// One pass over points[0, count), compiled once per formula so the inner loop has no branch on the
// formula. With an onEscape handler, escaped points go to it and are dropped; the others are
// iterated and compacted to the front in their order. Without one, every point is iterated.
// Returns the number of points left at the front.
using PointPass = size_t (*)(FractalPoint* points, size_t count, const Complex& k, double escapeLimit,
                             EscapeHandler onEscape, void* context);

struct Formula {
    const char* name;
    FormulaStep step;
    PointPass pass;  // always set; for an unknown name it counts iterations and leaves z alone
};

// The formula of that name in the table; for an unknown name an entry with a nullptr step.
const Formula* findFormula(const std::string& name);
// The four formulas, the one list of their names (the "fraktals" window takes its captions from it,
// in an order of its own).
const Formula* formulaTable();
constexpr int kFormulaCount = 4;

void applyFormula(FractalPoint& point, const std::string& formula);
void pickJuliaConstant();
