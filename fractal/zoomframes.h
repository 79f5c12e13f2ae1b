// The scales of a zoom movie: frame k of n at S0 x (S / S0)^(k / (n - 1)), a constant rate from the
// start scale S0 to the end scale S, each rounded to the form the program holds every scale in (a
// float mantissa, and below FLT_MIN a wide exponent: deepview.h), so that a frame's scale is one a
// place line can name and --render can be given.
#pragma once

#include <cstdint>

#include "fractal/deepview.h"

// Frame k (0 to frames - 1) of a zoom of that many frames (at least 2). The first frame is start and
// the last end, exactly. The value is computed in MPFR, every operation correctly rounded, so it is
// the same on every machine and build; and since each operation is a monotone function of its input,
// the scales never turn back (a zoom in never grows, a zoom out never shrinks), though neighbours may
// be equal when the rate is below a float's resolution.
WideScale zoomFrameScale(WideScale start, WideScale end, int64_t frame, int64_t frames);
