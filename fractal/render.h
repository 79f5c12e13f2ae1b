// The progressive escape-time renderer: the view, the point lists, the pixel map, the palette and
// the colouring. One step per frame advances every unfinished pixel by one formula application.
// See RENDERER.md beside this file for the algorithm and the reasons for the data layout.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fractal/complex.h"
#include "fractal/deeprender.h"

// No value an orbit can hold while it iterates: a z with a NaN part has escaped.
constexpr double kNoOrbitValue = std::numeric_limits<double>::quiet_NaN();

// 48 bytes with no padding: the count sits beside the pixel, so a step moves no empty bytes.
struct FractalPoint {
    int16_t x = 0;                 // pixel column in the view
    int16_t y = 0;                 // pixel row in the view
    int32_t iterations = 0;        // formula applications so far
    Complex c;                     // coordinate of the pixel the point was created at
    Complex z;                     // orbit value; starts at c
    double squaredMagnitude = 0.0; // |z|^2 after the last application; 0 at creation
};

// A point whose orbit was found periodic: it left the active points and is no longer iterated. It
// comes back, exactly where its orbit would be, if the formula or the constant changes mid-render.
struct RetiredPoint {
    FractalPoint point;
    int64_t passesBefore = 0;  // iterating passes the render had run before the one that retired it
};

struct PaletteColour {
    int16_t r = 0, g = 0, b = 0;
};

struct RGB16 {
    int16_t r = 0, g = 0, b = 0;
};

// One flag per pixel of the current view: 1 once the pixel has a point in the current render.
struct PointMap {
    int32_t width = 0;
    int32_t height = 0;
    // A byte array for speed, not a flag field: the render walks it by pointer, one byte a pixel.
    std::vector<uint8_t> flags;    // row-major, width * height
    void clear() { width = height = 0; flags.clear(); }
    uint8_t& at(int x, int y) { return flags[static_cast<size_t>(y) * width + x]; }
    size_t size() const { return flags.size(); }
};

// Settings that never change while the program runs; FractalState starts with them, and a picture
// rendered without a window uses them too.
constexpr int32_t kMaxIterations = 1000000;  // steps after which a render stops for good
constexpr double kEscapeLimit = 10.0;         // squared magnitude above which a point has escaped
constexpr int16_t kColourPeriod = 10;         // iterations per unit of colour phase

struct FractalState {
    std::vector<FractalPoint> activePoints;   // still iterating, in creation order
    std::vector<FractalPoint> escapedPoints;  // painted, in painting order
    std::vector<FractalPoint> keptPoints;     // scratch of startRender: the points carried over
    std::vector<RetiredPoint> retiredPoints;  // in an exact cycle: never painted, never iterated
    // By pixel, row-major: each active point's z after its last power-of-two count (1, 2, 4, ...);
    // an orbit that comes back to it bit for bit can never escape (see RENDERER.md). NaN: none yet.
    std::vector<Complex> savedOrbit;
    PointMap pointMap;                        // which pixels of the view already have a point
    std::vector<PaletteColour> palette;       // 11 entries after every build, black first
    Complex viewCentre;                       // complex coordinate of the view's centre
    float viewScale = 3.0f;                   // extent of the view in complex units, both axes
    int32_t viewScaleExponent = 0;            // the extent is viewScale x 2^this (0 but at depth; deepview.h)
    BigComplex deepCentre;                    // the centre at full precision, for deep views (deeprender.h)
    int32_t fractalSprite = 1;                // sprite holding the picture
    int32_t viewWidth = 800, viewHeight = 600; // pixel size of the view, from the last startRender
    int32_t iterationCount = 0;               // steps since the last startRender
    int32_t maxIterations = kMaxIterations;   // cap on iterationCount
    double escapeLimit = kEscapeLimit;        // squared magnitude above which a point has escaped
    int16_t colourPeriod = kColourPeriod;     // iterations per unit of colour phase
    std::string formulaName = "mandelbrot";   // current formula
    Complex juliaConstant{-0.76, -0.3375};    // k of the julia, velorine and polynom formulas
    bool retireCycles = true;                 // drop points in an exact cycle (false: iterate them all)
    int64_t iteratingPasses = 0;              // passes that advanced the points since the last startRender
    std::string cycleFormula = "mandelbrot";  // the formula and constant the saved orbit values and
    Complex cycleConstant;                    //   the retired points' cycles were found under
    DeepRenderState deep;                     // the render's points and orbits at depth
};

extern FractalState fractal;

void resetFractalState();  // back to the start values; frees the point lists

// Complex coordinate of pixel (x, y) in a width x height view with the given centre and scale.
Complex viewMapping(double x, double y, double width, double height, double centreRe, double centreIm,
                    double scale);
// One axis of the pointer's position relative to the view centre, in complex units:
// (m / screen size - 0.5) x view scale, every step taken in Real. The Julia constant takes it in
// double (pointerOffset); the overlay's read-out takes it in float, the precision of the view scale,
// which is what it has always printed.
template <typename Real>
Real offsetFromCentre(int m, int screenSize, float viewScale) {
    return (static_cast<Real>(m) / static_cast<Real>(screenSize) - static_cast<Real>(0.5)) *
           static_cast<Real>(viewScale);
}
// Pointer position relative to the view centre in complex units, in double.
Complex pointerOffset(int mx, int my);

void startRender(double centreRe, double centreIm, int32_t width, int32_t height, int32_t sprite,
                 double scale, bool reset);
// What every render begins with, shallow or deep: the view's size (negative sides taken as 0), the
// step count, the pixel map (rebuilt by a reset or a new size, else cleared in place) and every
// list but the painted points emptied. Returns the view's pixel count.
size_t beginRender(int32_t& width, int32_t& height, bool reset);
void startRenderOfView(bool reset);  // startRender of the current view into fractalSprite
void zoomView(float factor);
void stepRender(int32_t sprite);  // one step: paint and drop escaped points, advance the rest
void fillPointMap(int32_t width, int32_t height);
// The two halves of the step's pass, run by the same loop as the step.
void paintEscaped(int32_t sprite);                 // paint and drop escaped points, the rest unchanged
void iteratePoints(const std::string& formula);    // advance every active point once
RGB16 pointColour(const FractalPoint& point, int32_t period);  // from the program's palette
uint32_t colourValue(const RGB16& c);  // the platform's colour value of r, g, b
// The colour of a point painted after that many iterations, from the given palette; black when the
// palette is empty.
RGB16 paletteColour(const std::vector<PaletteColour>& palette, int32_t iterations, int32_t period);
void addPaletteColour(int16_t r, int16_t g, int16_t b);
void randomizePalette();
