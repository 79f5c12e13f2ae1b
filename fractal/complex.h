// Complex numbers as two doubles and the helpers the formulas are written with.
// Every helper takes its operands and an output by reference; the output may be an operand.
#pragma once

struct Complex {
    double re = 0.0;
    double im = 0.0;
};

inline void complexSet(Complex& out, double re, double im) { out.re = re; out.im = im; }
inline void complexAdd(const Complex& a, const Complex& b, Complex& out) {
    const double re = a.re + b.re, im = a.im + b.im;
    out.re = re; out.im = im;
}
inline void complexSub(const Complex& a, const Complex& b, Complex& out) {
    const double re = a.re - b.re, im = a.im - b.im;
    out.re = re; out.im = im;
}
inline void complexMul(const Complex& a, const Complex& b, Complex& out) {
    const double re = a.re * b.re - a.im * b.im;
    const double im = a.re * b.im + a.im * b.re;
    out.re = re; out.im = im;
}
// Division by 0 + 0i is refused: false, out untouched.
inline bool complexDiv(const Complex& a, const Complex& b, Complex& out) {
    if (b.re == 0.0 && b.im == 0.0) return false;
    const double m = b.re * b.re + b.im * b.im;
    const double re = (a.re * b.re + a.im * b.im) / m;
    const double im = (a.im * b.re - a.re * b.im) / m;
    out.re = re; out.im = im;
    return true;
}
