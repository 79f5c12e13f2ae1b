// The formula family (mandelbrot, julia, velorine, polynom) and the Julia constant picker.
// Formulas are a table of (name, step function); the renderer looks a name up once per step.
#pragma once

#include <string>

#include "fractal/render.h"

using FormulaStep = void (*)(Complex& z, const Complex& c, const Complex& k);

struct Formula {
    const char* name;
    FormulaStep step;
};

// The table, in the order the "fraktals" window lists them; nullptr step for an unknown name.
const Formula* findFormula(const std::string& name);

void applyFormula(FractalPoint& point, const std::string& formula);
void pickJuliaConstant();
