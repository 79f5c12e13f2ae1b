// The velorine and polynom deep step in vectors (deepvpkernel.cpp): the ordinary step of many
// points side by side, the same operations in the same order as the scalar step (deeprebase.cpp),
// so a point gets the same bits either way. Every other move goes point by point (deeppass.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include "fractal/deeppass.h"

// One velorine or polynom point's move in the shared pass, alone (deeppass.cpp): point i is due at
// the pass and has not escaped. False (the point left as it was) when its move would change refs:
// its orbit lacks the values it reads, or its step is refused and it must move to an orbit of a
// tile or a pixel; deepPassDeferred moves it later.
bool deepFormulaMoveShared(DeepPoints& points, size_t i, const DeepReferences& refs, double escapeLimit);

// One velorine or polynom point's move, alone, as the passes take it, orbits extended and built as
// needed (deeppass.cpp's moveOn).
void deepFormulaMoveOn(DeepPoint& p, DeepReferences& refs, double escapeLimit, DeepRunStats& stats);

// deepPassShared of the velorine and the polynom: points that escaped go to onEscape in their
// order and leave, the others due at `step` move on; blocks of points whose step is the ordinary
// one (the difference and its exponent in range, the orbit's values there, no refused step, no
// critical point near, no rebase possible) step in vectors, the rest alone. Returns the new end;
// slots left for deepPassDeferred are appended to `deferred` in their order. The steps taken in
// vectors are added to `inVectors` where given.
size_t deepFormulaPassShared(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs,
                             double escapeLimit, DeepEscapeHandler onEscape, void* context, int32_t step,
                             std::vector<size_t>& deferred, size_t* inVectors = nullptr);

// deepRunPoints of the velorine and the polynom: each point of [begin, end) moved on alone until it
// escapes or its count passes `last`; points in their ordinary step go side by side in vectors.
// Escaped points go to onEscape in their order once all have ended.
void deepFormulaRunPoints(DeepPoints& points, size_t begin, size_t end, DeepReferences& refs, double escapeLimit,
                          int32_t last, DeepEscapeHandler onEscape, void* context, DeepRunStats& stats,
                          size_t* inVectors = nullptr);
