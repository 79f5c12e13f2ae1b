// Rebasing of the velorine and the polynom at depth: their critical orbits, where each value of an
// orbit lies against the critical points, the steps taken against them, and the move of a point
// onto a critical orbit where its z comes nearer to a critical point than to its reference (see
// DEEP.md beside this file, "Rebasing").
#pragma once

#include <cstddef>

#include "fractal/deeppass.h"

// The velorine's critical points w (the roots of w^4 + 2w^3 - 24w + 24 inside the escape radius)
// and what its step from w + u needs: with N = 1 - z^3/6, D = (z - z^2/2)^2,
//   f(w + x) - f(w) = P(x) / (D(w + x) D(w)),  P(x) = N(w + x) D(w) - N(w) D(w + x) = x^2 (p2 + p3 x + p4 x^2)
// (P has no term in x: w is critical).
struct CriticalPoints {
    static constexpr int kCount = 2;
    BigReal w[kCount];         // at the view's precision
    double p2[kCount] = {}, p3[kCount] = {}, p4[kCount] = {};
    double d0[kCount] = {};    // D(w)
};

// The velorine's critical points at this precision, found by Newton's method in MPFR.
std::shared_ptr<const CriticalPoints> velorineCriticalPoints(long precision);

// The orbits of the critical points after the view's own (polynom: z = ic/2 with the view's c;
// velorine: w1, w2), each holding two values.
void startCriticalOrbits(DeepReferences& refs);
// Appends the critical offsets of the orbit's last value (velorine and polynom; nothing otherwise).
void noteCriticalOffsets(ReferenceOrbit& orbit, const DeepView& view);

// The polynom's step from Z_index to Z_index+1 against the orbit, delta' = delta (2V + i delta + dc) + dc Z
// (V = iZ + c/2 from the orbit's offsets: no digits are lost where z + Z nears the critical point twice).
void polynomStep(DeepPoint& p, const ReferenceOrbit& orbit, const DeepView& view);

// The velorine's step; Refused: the divisor vanished (RefusedHere: the point's own), nothing changed.
enum class VelorineStep { Done, Refused, RefusedHere };
VelorineStep velorineStep(DeepPoint& p, const ReferenceOrbit& orbit, const DeepView& view);

// A velorine step refused (the divisor vanished in double) where the point's z lies within 2^-40 of
// a pole, 0 or 2 (a reference on the pole or beside it at depth): f(z) is then more than 2^77 in
// size and the point escapes with this step whatever orbit it is on. Takes the step in double from
// z - pole with its exponent and puts the value (infinite beyond the range) on the first critical
// orbit's start, as its difference from w1; true when it did. A point on the pole itself, or
// farther from it, is left as it was.
bool velorineStepOffPole(DeepPoint& p, const DeepReferences& refs);

// After a step that left the point inside: moves it onto a critical orbit's start where its z lies
// nearer to a critical point than to its reference (|z - w| < |delta|), or where its orbit has no
// further value (`atEnd`). True when it moved.
bool rebaseOntoCritical(DeepPoint& p, const DeepReferences& refs, bool atEnd);

// Empties the slots of tile and pixel orbits that no point uses any more (the window's render).
// How many were released.
size_t releaseUnusedOrbits(DeepReferences& refs, const DeepPoints& points);
// Tile and pixel orbits the references hold (slots in use past the view's own).
size_t extraOrbitCount(const DeepReferences& refs);
