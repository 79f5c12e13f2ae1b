// The deep passes: perturbation against reference orbits computed in MPFR, for views deeper than
// double precision resolves. Each point iterates only its difference from a reference in double,
// with an exponent of its own so that differences far below 1e-308 keep their digits. The program's
// step and the windowless render run the same pass (see DEEP.md beside this file).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fractal/bigreal.h"
#include "fractal/bilinear.h"
#include "fractal/complex.h"
#include "fractal/deepview.h"

enum class DeepFormula { Mandelbrot, Julia, Velorine, Polynom };

// The formula of that name; false for an unknown one.
bool deepFormulaOf(const std::string& name, DeepFormula& out);

// One value of a reference orbit, rounded to double, with what the velorine's difference needs of
// it (its square, z - z^2/2, that squared, 1 - z^3/6), filled once the next value is known.
struct ReferenceValue {
    Complex z;
    Complex s, d1, dd, n;
};

// A reference orbit: the values so far in double, the last one in full precision.
struct ReferenceOrbit {
    BigComplex z;                        // the last value, full precision
    BigComplex c;                        // the orbit's c (mandelbrot and polynom)
    Complex cRounded;                    // c in double
    std::vector<ReferenceValue> values;  // Z_0, Z_1, ...
    bool ended = false;                  // left every bound: no value follows the last
    bool skips = false;                  // points on it may skip runs of steps with the table
    BilinearTable table;                 // its runs, extended with the values (bilinear.h)
};

// What the deep pass knows of the view: the same for the program and the windowless render.
struct DeepView {
    DeepFormula formula = DeepFormula::Mandelbrot;
    BigComplex centre;      // at `precision` bits
    long precision = 128;
    WideScale scale;
    Complex k;              // the Julia constant
    int32_t width = 0, height = 0;
};

// A point of a deep view: z = Z_index + d x 2^exponent on its orbit, c = orbit's c + dc x 2^E with
// E the scale's exponent. 64 bytes.
struct DeepPoint {
    int16_t x = 0, y = 0;            // pixel
    int32_t iterations = 0;          // formula applications so far
    int32_t orbit = 0;               // reference orbit (DeepReferences::orbits)
    int32_t index = 0;               // the point's place on that orbit
    int32_t exponent = 0;            // of d
    int32_t level = 0;               // 0: the view's orbits, 1: its tile's, 2: its own
    Complex dc;                      // c's difference from the orbit's c, in units of 2^E
    Complex d;                       // z's difference from Z_index, in units of 2^exponent
    double squaredMagnitude = 0.0;   // |z|^2 after the last application; 0 at creation
};

// The reference orbits of one deep render: 0 at the view's centre, 1 at the critical point (julia
// only), then orbits of tiles and pixels that points were moved to (velorine, polynom), by key.
struct DeepReferences {
    DeepView view;
    std::vector<std::shared_ptr<ReferenceOrbit>> orbits;
    std::unordered_map<int64_t, int32_t> orbitOfKey;
};

// The references of a view, each holding its first values.
void startReferences(DeepReferences& refs, const DeepView& view);
// Computes an orbit's values until it holds `length` of them or has ended.
void extendOrbit(ReferenceOrbit& orbit, const DeepView& view, size_t length);
// Extends each of the view's own orbits (not the tiles') by one value; how many were computed.
int extendViewOrbits(DeepReferences& refs);
// Extends each of the view's own orbits towards `length` values, by at most `most` each; how many
// were computed.
int extendViewOrbitsTo(DeepReferences& refs, size_t length, int most);
// Gives the view's own orbits bilinear tables (mandelbrot, julia, polynom), so that points on them
// may skip runs of steps; the tables grow with the orbits from then on.
void enableSkips(DeepReferences& refs);

// The point a render gives pixel (x, y): its offset from the centre is (x / width - 0.5) x scale.
DeepPoint deepPointAt(const DeepView& view, int32_t x, int32_t y);
// z of a point in double.
Complex deepPointZ(const DeepPoint& point, const DeepReferences& refs);

using DeepEscapeHandler = void (*)(const DeepPoint& point, void* context);

// stepRender's pass number `step` over deep points: a point whose count is `step` and that has
// escaped (|z|^2 above the limit, or not a number) goes to the handler and leaves; one that has not
// moves on by one application, or by a run of them where its orbit's table holds one valid for it;
// a point whose count is ahead of `step` waits for the passes to catch up. So a pixel is painted
// at the pass of its count, however far ahead its point ran. Survivors are compacted to the front
// in their order; returns how many. New orbits for tiles and pixels are added to refs as points
// need them, and the view's orbits are extended as far as a point's choice of run needs.
size_t deepPass(DeepPoint* points, size_t count, DeepReferences& refs, double escapeLimit, int32_t step,
                DeepEscapeHandler onEscape, void* context);

struct DeepRunStats {
    int64_t steps = 0, runs = 0;  // single steps taken, runs skipped
};
// Moves one point on as the passes would, run after run and step after step, until it has
// escaped or reached `limit` applications: the same states the passes give it. The view's orbits
// are extended as far as needed; one thread at a time per set of references unless they already
// hold twice `limit` values (or have ended).
void deepRunAhead(DeepPoint& p, DeepReferences& refs, double escapeLimit, int32_t limit, DeepRunStats* stats = nullptr);
// Runs points from `first` on ahead of the passes, each up to `limit` applications, with the
// orbits' values as they are (a point that needs more waits for them), until the deadline;
// returns where to go on from (count when all were done). Nothing for the velorine.
size_t deepRunPointsAhead(DeepPoint* points, size_t count, DeepReferences& refs, double escapeLimit, int32_t limit,
                          size_t first, std::chrono::steady_clock::time_point deadline);
