// The frame scales of a zoom movie, in MPFR: log of the ratio once, then for each frame the power
// by exp, rounded to 24 bits and split into a float mantissa and a wide exponent.
#include "fractal/zoomframes.h"

#include <cfloat>
#include <cmath>

#include "fractal/bigreal.h"

namespace {

// Far more bits than the 24 kept, so the rounding to 24 bits is the only one that matters.
constexpr long kWorkingBits = 160;

void setScale(BigReal& out, WideScale scale) {
    mpfr_set_flt(out.get(), scale.mantissa, MPFR_RNDN);
    mpfr_mul_2si(out.get(), out.get(), scale.exponent, MPFR_RNDN);
}

// A positive 24-bit value in the program's form: a normal float when one holds it, otherwise the
// mantissa at or above FLT_MIN and the exponent the largest multiple of kScaleExponentStep that
// leaves it there (the form readScale gives and zoomScale keeps).
WideScale wideScaleOf(const BigReal& value) {
    long exponent = 0;  // value = m x 2^exponent, m in [0.5, 1) with 24 bits
    const double m = mpfr_get_d_2exp(&exponent, value.get(), MPFR_RNDN);
    if (exponent >= FLT_MIN_EXP) return WideScale{std::ldexp(static_cast<float>(m), static_cast<int>(exponent)), 0};
    const long steps = (FLT_MIN_EXP - exponent + kScaleExponentStep - 1) / kScaleExponentStep;
    WideScale s{std::ldexp(static_cast<float>(m), static_cast<int>(exponent + steps * kScaleExponentStep)),
                static_cast<int32_t>(-steps * kScaleExponentStep)};
    // Lifted into the normal range: one step too many leaves it at or above FLT_MIN x 2^64.
    while (s.exponent < 0 && s.mantissa / 0x1p64f >= FLT_MIN) {
        s.mantissa /= 0x1p64f;
        s.exponent += kScaleExponentStep;
    }
    return s;
}

}  // namespace

WideScale zoomFrameScale(WideScale start, WideScale end, int64_t frame, int64_t frames) {
    if (frame <= 0 || frames < 2) return start;
    if (frame >= frames - 1) return end;
    BigReal a(kWorkingBits), b(kWorkingBits), power(kWorkingBits);
    setScale(a, start);
    setScale(b, end);
    // log(S / S0) x k / (n - 1), then S0 x exp of it.
    mpfr_div(power.get(), b.get(), a.get(), MPFR_RNDN);
    mpfr_log(power.get(), power.get(), MPFR_RNDN);
    mpfr_mul_si(power.get(), power.get(), static_cast<long>(frame), MPFR_RNDN);
    mpfr_div_si(power.get(), power.get(), static_cast<long>(frames - 1), MPFR_RNDN);
    mpfr_exp(power.get(), power.get(), MPFR_RNDN);
    mpfr_mul(power.get(), power.get(), a.get(), MPFR_RNDN);
    BigReal rounded(24);
    mpfr_set(rounded.get(), power.get(), MPFR_RNDN);
    return wideScaleOf(rounded);
}
