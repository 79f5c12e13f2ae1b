// One application of each formula to one point: z <- f(z, c, k), written with the complex helpers in
// a fixed order of operations. The vector passes in pointpass.cpp repeat these operations lane by
// lane in the same order, so both give the same bits (the project builds without fused
// multiply-adds for that reason).
#pragma once

#include "fractal/complex.h"

namespace formula_steps {

inline void mandelbrot(Complex& z, const Complex& c, const Complex&) {
    complexMul(z, z, z);
    complexAdd(z, c, z);
}

inline void julia(Complex& z, const Complex&, const Complex& k) {
    complexMul(z, z, z);
    complexAdd(z, k, z);
}

// (1 - z^3/6) / (z - z^2/2)^2 + k; where the divisor is 0 the quotient is left as the numerator.
inline void velorine(Complex& z, const Complex&, const Complex& k) {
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
inline void polynom(Complex& z, const Complex& c, const Complex& k) {
    Complex a, b, r;
    complexMul(z, z, a);
    complexMul(a, Complex{0.0, 1.0}, a);
    complexMul(z, c, b);
    complexAdd(a, b, r);
    complexAdd(k, r, r);
    z = r;
}

// An unknown formula name changes nothing in z; the renderer still counts the iteration.
inline void unchanged(Complex&, const Complex&, const Complex&) {}

}  // namespace formula_steps
