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

// One value of a reference orbit, rounded to double: 16 bytes, all the quadratic formulas need.
struct ReferenceValue {
    Complex z;
};
static_assert(sizeof(ReferenceValue) == sizeof(Complex), "the deep kernel reads the values as Complex");
// What the velorine's difference needs of a value besides it: its square, z - z^2/2, that
// squared, 1 - z^3/6 (filled once the next value is known).
struct VelorineParts {
    Complex s, d1, dd, n;
};
// A value of the orbit too small for a double to hold with its digits (|re| and |im| below
// kTinyReference): m x 2^exponent, with the max of |m.re|, |m.im| in [1, 2) or m = 0.
struct TinyValue {
    int32_t index = 0;
    Complex m;
    int64_t exponent = 0;
};
constexpr double kTinyReference = 0x1p-899;
// Where a value of a velorine or polynom orbit lies against a critical point, from MPFR: the
// velorine's Z - w for each of its critical points w (and Z - 2, from its pole 2), the polynom's V = iZ + c/2 (0 at its
// critical point z = ic/2) and Z itself. `value` is the double (0 or subnormal far below the range), m x 2^e the
// same with its digits (max(|m.re|, |m.im|) in [1, 2), or m = 0 and e = 0). See deeprebase.h.
struct CriticalOffset {
    Complex value;
    Complex m;
    int64_t e = 0;
};
struct CriticalPoints;

// A reference orbit: the values so far in double, the last one in full precision.
struct ReferenceOrbit {
    BigComplex z;                        // the last value, full precision
    BigComplex c;                        // the orbit's c (mandelbrot and polynom)
    Complex cRounded;                    // c in double
    std::vector<ReferenceValue> values;  // Z_0, Z_1, ...
    std::vector<VelorineParts> parts;    // the velorine's, one per value but the last
    std::vector<TinyValue> tiny;         // the tiny values with their exponents, by index
    std::vector<CriticalOffset> offsets; // velorine Z - w1, Z - w2, Z - 2; polynom iZ + c/2, Z (each value)
    bool ended = false;                  // left every bound: no value follows the last
    bool skips = false;                  // points on it may skip runs of steps with the table
    BilinearTable table;                 // its runs, extended with the values (bilinear.h)
    // Mandelbrot and julia: an orbit whose value (in full precision) comes back exactly is periodic
    // from then on. It stops growing: values[wrapAt] equals values[periodFrom], and a point that
    // reaches index wrapAt goes on from periodFrom (the same values follow). Found on Brent's
    // schedule against the value kept at the last power of two.
    int32_t periodFrom = -1, wrapAt = -1;
    BigComplex kept;
    int32_t keptIndex = -1;
    bool periodic() const { return wrapAt >= 0; }
};

// What the deep pass knows of the view: the same for the program and the windowless render.
struct DeepView {
    DeepFormula formula = DeepFormula::Mandelbrot;
    BigComplex centre;      // at `precision` bits
    long precision = 128;
    WideScale scale;
    Complex k;              // the Julia constant
    int32_t width = 0, height = 0;
    // The velorine's critical points and the coefficients of its step from them (deeprebase.h);
    // set by startReferences.
    std::shared_ptr<const CriticalPoints> critical;
};

// A point of a deep view: z = Z_index + d x 2^exponent on its orbit, c = orbit's c + dc x 2^E with
// E the scale's exponent. The mandelbrot and julia passes hold d plainly (exponent 0) wherever it
// and its products stay normal, and scaled otherwise (DEEP.md, "The two forms").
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

// The points of a deep render as a structure of arrays, in creation order: the step reads and
// writes only the fields it changes. `t` (2^exponent, or 0 where d x 2^exponent is negligible
// beside every reference value it meets) and `cr`, `ci` (c's term in units of 2^exponent) follow
// from the exponent and dc; they are kept so that the step computes no power of two. The saved
// state is the cycle test's (Brent's schedule, as in the shallow passes), on the clock of `moves`:
// the point's operations so far, a step or a run each (runs jump over counts, never over moves).
struct DeepPoints {
    std::vector<int16_t> x, y;
    std::vector<int32_t> iterations, orbit, index, exponent, level, moves;
    std::vector<double> dr, di, t, cr, ci, gr, gi, m;
    std::vector<int64_t> savedPlace;   // orbit << 32 | index at the last saved move; -1: none
    std::vector<int32_t> savedExponent;
    std::vector<double> savedRe, savedIm;

    size_t size() const { return x.size(); }
    void resize(size_t n);
    void reserve(size_t n);
    void clear() { resize(0); }
    DeepPoint get(size_t i) const;
    // Stores a point's state; t, cr and ci are derived from it for the view (quadratic formulas).
    void set(size_t i, const DeepPoint& p, const struct DeepView& view);
    void push(const DeepPoint& p, const struct DeepView& view);
    void moveDown(size_t from, size_t to);  // point `from` into slot `to` (to < from), saved state too
    void moveRange(size_t from, size_t to, size_t count);  // points [from, from + count) to `to` on (to <= from)
};

// The reference orbits of one deep render: 0 at the view's centre, then the orbits of the critical
// points (julia and polynom: 1, velorine: 1 and 2; ownOrbitCount in all), then orbits of tiles and
// pixels that velorine points were moved to as a last resort, by key (an empty slot where one was
// released).
struct DeepReferences {
    DeepView view;
    std::vector<std::shared_ptr<ReferenceOrbit>> orbits;
    std::unordered_map<int64_t, int32_t> orbitOfKey;
    int64_t extraOrbitsBuilt = 0;  // tile and pixel orbits started since startReferences
    // Every slot from the view's own orbits up to this one (or to the end) is in use: the search for
    // an empty one starts here, so that building one orbit per pixel does not take quadratic time.
    size_t firstFree = 0;
};

// The references of a view, each holding its first values.
void startReferences(DeepReferences& refs, const DeepView& view);
// Computes an orbit's values until it holds `length` of them or has ended.
void extendOrbit(ReferenceOrbit& orbit, const DeepView& view, size_t length);
// The orbits a render of this formula holds from the start: the view's and its critical points'.
size_t ownOrbitCount(DeepFormula formula);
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
size_t deepPass(DeepPoint* points, size_t count, DeepReferences& refs, double escapeLimit,
                DeepEscapeHandler onEscape, void* context, int32_t step = INT32_MAX);

struct DeepRunStats {
    int64_t steps = 0, runs = 0;  // single steps taken, runs skipped
};
// Moves one point on as the passes would, run after run and step after step, until it has
// escaped or reached `limit` applications: the same states the passes give it. The view's orbits
// are extended as far as needed; one thread at a time per set of references unless they already
// hold twice `limit` values (or have ended).
// A point that retires (an exact cycle) comes back with its count at `limit` and not escaped.
void deepRunAhead(DeepPoint& p, DeepReferences& refs, double escapeLimit, int32_t limit, DeepRunStats* stats = nullptr);
// The same pass over points [begin, end) of a structure of arrays, survivors compacted to begin;
// returns the new end. With onRetire, a point whose state repeats exactly on Brent's schedule (it
// can never escape) goes there and leaves. The mandelbrot and julia passes read refs only (the
// view's orbits must hold index + 2 values for every point) and may run on several ranges at once.
// A point whose count is ahead of `step` (it skipped a run) waits there for the passes to catch up;
// it is painted at the pass of its count.
size_t deepPassRange(DeepPoints& points, size_t begin, size_t end, DeepReferences& refs, double escapeLimit,
                     DeepEscapeHandler onEscape, DeepEscapeHandler onRetire, void* context,
                     int32_t step = INT32_MAX);
// deepPassRange of the mandelbrot and julia formulas (deepkernel.cpp).
size_t deepQuadraticPass(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs, double escapeLimit,
                         DeepEscapeHandler onEscape, DeepEscapeHandler onRetire, void* context,
                         int32_t step = INT32_MAX);
// Point i of the arrays (mandelbrot, julia) on its own, as the passes would move it, until it has
// escaped, retired (with `retire`) or reached `limit` applications; how it ended. The view's orbits
// must hold twice `limit` values or have ended. deepkernel.cpp.
enum class DeepRunEnd { Escaped, Retired, Limit };
DeepRunEnd deepQuadraticRun(DeepPoints& points, size_t i, const DeepReferences& refs, double escapeLimit, int32_t limit,
                            bool retire, DeepRunStats& stats);
// Points [begin, end) each on its own, moved as the passes up to pass `last` would move them: one
// that escapes at a count up to `last` goes to onEscape, one whose state repeats (with onRetire)
// to onRetire; the others stop once their count passes `last`. So the handlers see what the
// window shows after last + 1 steps, point by point, without the passes. The mandelbrot and julia
// read refs only: their view orbits must hold twice last + 6 values (or have ended); the velorine
// and polynom extend orbits and add new ones as the passes do.
void deepRunPoints(DeepPoints& points, size_t begin, size_t end, DeepReferences& refs, double escapeLimit, int32_t last,
                   DeepEscapeHandler onEscape, DeepEscapeHandler onRetire, void* context, DeepRunStats* stats = nullptr);
// deepRunPoints of the mandelbrot and julia formulas (deepkernel.cpp).
void deepQuadraticRunPoints(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs, double escapeLimit,
                            int32_t last, DeepEscapeHandler onEscape, DeepEscapeHandler onRetire, void* context,
                            DeepRunStats* stats);
// Work ahead of the passes (mandelbrot, julia, where the view's orbits have tables): each point of
// [begin, end) that the pass of `step` has moved past it and that has not escaped moves on, steps
// and runs as the passes would move it, while its count is at most `horizon` and its orbit holds
// what its next move reads, until the deadline. It is painted at the pass of its count all the
// same. Retiring points go to onRetire (with onRetire) and leave; survivors are compacted to begin;
// returns the new end. The moves made are added to `moved`.
size_t deepQuadraticAhead(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs, double escapeLimit,
                          DeepEscapeHandler onRetire, void* context, int32_t step, int32_t horizon,
                          std::chrono::steady_clock::time_point deadline, int64_t& moved);
// Whether deepPassRange of this formula only reads the references.
bool deepPassReadsOnly(DeepFormula formula);
// The velorine and polynom pass over [begin, end) reading refs only, so that several ranges may
// run at once: deepPassRange's pass, but a point whose move would change refs (its orbit lacks
// the values it reads, or its step is refused and it must move to an orbit of a tile or a pixel)
// is left as it was and its slot, after the compaction, appended to `deferred`. deepPassDeferred
// then moves those points, in their order, once every range is done: together the same states,
// escapes and orbits as deepPassRange over all the points. (Mandelbrot and julia: nothing done.)
size_t deepPassShared(DeepPoints& points, size_t begin, size_t end, const DeepReferences& refs, double escapeLimit,
                      DeepEscapeHandler onEscape, void* context, int32_t step, std::vector<size_t>& deferred);
void deepPassDeferred(DeepPoints& points, const std::vector<size_t>& slots, DeepReferences& refs, double escapeLimit);
// Extends the view's own orbits as far as the points of [begin, end) due at pass `step` read in
// them (the values the pass would compute on its way), so that deepPassShared leaves behind only
// points on orbits of tiles and pixels (rare: a pole's pixel) that lack a value.
void extendOrbitsForPass(const DeepPoints& points, size_t begin, size_t end, DeepReferences& refs, double escapeLimit,
                         int32_t step);
