// The formula family and the Julia constant picker. Owns the formula table: each entry pairs a name
// with its step (formula_steps.h) and with the pass over the point list compiled for that step alone
// (pointpass.cpp).
#include "fractal/formulas.h"

#include "fractal/formula_steps.h"
#include "fractal/pointpass.h"


namespace {

constexpr Formula kFormulas[kFormulaCount] = {
    {"mandelbrot", formula_steps::mandelbrot, mandelbrotPass, false},
    {"julia", formula_steps::julia, juliaPass, true},
    {"velorine", formula_steps::velorine, velorinePass, true},
    {"polynom", formula_steps::polynom, polynomPass, true},
};

constexpr Formula kUnknownFormula = {"", nullptr, unchangedPass, false};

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
                               nullptr, nullptr, nullptr);
    point.z = advanced.z;
}
