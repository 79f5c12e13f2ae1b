// The renderer's passes over the point list, one per formula (see PointPass in formulas.h). Each
// runs vector code for the best instruction set of the processor it runs on, chosen at run time,
// and gives the same bits, the same order and the same handler calls on every one of them.
#pragma once

#include "fractal/formulas.h"

size_t mandelbrotPass(FractalPoint* points, size_t count, const Complex& k, double escapeLimit, PassMode mode,
                      EscapeHandler onEscape, const CycleCheck* cycles, void* context);
size_t juliaPass(FractalPoint* points, size_t count, const Complex& k, double escapeLimit, PassMode mode,
                 EscapeHandler onEscape, const CycleCheck* cycles, void* context);
size_t velorinePass(FractalPoint* points, size_t count, const Complex& k, double escapeLimit, PassMode mode,
                    EscapeHandler onEscape, const CycleCheck* cycles, void* context);
size_t polynomPass(FractalPoint* points, size_t count, const Complex& k, double escapeLimit, PassMode mode,
                   EscapeHandler onEscape, const CycleCheck* cycles, void* context);
size_t unchangedPass(FractalPoint* points, size_t count, const Complex& k, double escapeLimit, PassMode mode,
                     EscapeHandler onEscape, const CycleCheck* cycles, void* context);
