// The progressive renderer at depth: a render whose scale is below kDeepScaleLimit runs the deep
// passes (deeppass.h) over its own point list, paints into the same sprite and records its escaped
// points in fractal.escapedPoints like a shallow render, so carry-over works across the threshold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fractal/deeppass.h"

// Points per chunk of the window's step on every core: fixed, so that the chunks (and the picture)
// never depend on the number of threads.
constexpr size_t kDeepChunk = 8192;

// The deep half of FractalState (fractal.deep).
struct DeepRenderState {
    bool active = false;             // the current render runs the deep passes
    DeepPoints points;               // still iterating, in creation order
    std::vector<DeepPoint> retired;  // in an exact cycle (never escape): never painted, never iterated
    DeepReferences references;       // the render's reference orbits
    // escapedPoints' c while `relative`: offsets from frameCentre in units of 2^frameExponent (a
    // double cannot tell the pixels of a deep view apart); otherwise the points' own c.
    bool relative = false;
    BigComplex frameCentre;
    int32_t frameExponent = 0;
    int referenceIterationsLastStep = 0;  // reference values the last step computed
    int32_t step = 0;                // passes so far: the count of the points painted next
    int32_t aheadFrom = 0;           // the pass from which points work ahead again (none could)
    // How the step runs on every core: threads (0: one a core) and points per chunk (at least 1; a
    // step over one chunk or less runs on this thread). Neither changes the picture (tested).
    unsigned threads = 0;
    size_t chunk = kDeepChunk;
};

struct FractalState;
struct ViewSettings;

bool viewIsDeep();  // the current view's scale is below kDeepScaleLimit
// The deep view of a view at width x height; the centre rounded to the precision of its depth.
DeepView deepViewOf(const std::string& formula, const BigComplex& centre, WideScale scale, const Complex& k,
                    int32_t width, int32_t height);
// The centre at full precision for the current scale: taken from viewCentre when that was changed
// as a double (a shallow view, or a test), rounded to the precision of the depth.
void settleDeepCentre();
// startRender of the current (deep) view.
void startDeepRender(int32_t width, int32_t height, int32_t sprite, bool reset);
// stepRender's pass at depth: one new value of the view's orbits, then the deep pass.
void stepDeepRender(int32_t sprite);
// escapedPoints back to their own c, before a shallow render takes them over.
void leaveDeepRender();
// Moves the centre by (dx, dy) x 2^viewScaleExponent in full precision.
void panDeepView(double dx, double dy);
