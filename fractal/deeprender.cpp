// The deep render's set-up with carry-over, its step, and the centre's moves at full precision.
// Mirrors startRender and stepRender (render.cpp) step for step; only the numbers differ.
#include "fractal/deeprender.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <system_error>
#include <thread>

#include "fractal/deeprebase.h"
#include "fractal/render.h"
#include "platform/platform.h"

namespace {

struct Painter {
    int32_t iterations = -1;
    uint32_t colour = 0;
};

// An escaped deep point as the program records it: c is its offset from the render's centre in
// units of 2^E, z its value in double.
void paintAndRecord(const FractalPoint& p, Painter& painter) {
    if (p.iterations != painter.iterations) {
        painter.iterations = p.iterations;
        painter.colour = colourValue(pointColour(p, fractal.colourPeriod));
    }
    platform::plot(p.x, p.y, painter.colour);
    fractal.escapedPoints.push_back(p);
}

FractalPoint recordOf(const DeepPoint& d, const DeepReferences& refs) {
    FractalPoint p;
    p.x = d.x;
    p.y = d.y;
    p.iterations = d.iterations;
    p.c = deepPointAt(refs.view, d.x, d.y).dc;
    p.z = deepPointZ(d, refs);
    p.squaredMagnitude = d.squaredMagnitude;
    return p;
}

void onDeepEscape(const DeepPoint& d, void* context) {
    paintAndRecord(recordOf(d, fractal.deep.references), *static_cast<Painter*>(context));
}

int32_t pixelOf(double offset, double mantissa, int32_t extent) {
    const double v = std::round((offset / mantissa + 0.5) * extent);
    if (!(v >= 0.0 && v < static_cast<double>(extent))) return -1;
    return static_cast<int32_t>(v);
}

// (a - b) x 2^-exponent in double.
double differenceIn(const BigReal& a, const BigReal& b, int32_t exponent) {
    BigReal t(std::max(a.precision(), b.precision()) + 64);
    mpfr_sub(t.get(), a.get(), b.get(), MPFR_RNDN);
    mpfr_mul_2si(t.get(), t.get(), -exponent, MPFR_RNDN);
    return t.toDouble();
}

WideScale currentScale() { return WideScale{fractal.viewScale, fractal.viewScaleExponent}; }

}  // namespace

bool viewIsDeep() { return scaleIsDeep(currentScale(), fractal.viewCentre); }

DeepView deepViewOf(const std::string& formula, const BigComplex& centre, WideScale scale, const Complex& k,
                    int32_t width, int32_t height) {
    DeepView view;
    deepFormulaOf(formula, view.formula);
    view.precision = precisionFor(scale);
    view.centre = centre;
    view.centre.re.setPrecision(view.precision);
    view.centre.im.setPrecision(view.precision);
    view.scale = scale;
    view.k = k;
    view.width = width;
    view.height = height;
    return view;
}

void settleDeepCentre() { settleCentre(fractal.deepCentre, fractal.viewCentre, precisionFor(currentScale())); }

void startDeepRender(int32_t width, int32_t height, int32_t sprite, bool reset) {
    FractalState& f = fractal;
    DeepRenderState& deep = f.deep;
    settleDeepCentre();
    const size_t pixels = beginRender(width, height, reset);
    deep.points.clear();
    deep.retired.clear();
    deep.points.reserve(pixels);
    platform::createSprite(sprite, width, height);

    const WideScale scale = currentScale();
    const DeepView view = deepViewOf(f.formulaName, f.deepCentre, scale, f.juliaConstant, width, height);
    const double mantissa = static_cast<double>(scale.mantissa);

    // Carry-over: each painted point's offset from the new centre, in units of 2^E.
    Complex shift;      // old frame's centre minus the new one, in the new units
    double factor = 1;  // old units into new ones
    const bool wasRelative = deep.relative;
    Complex roundedCentre;
    roundCentre(view.centre, roundedCentre);
    Complex residue;    // the new centre minus its double, in the new units
    if (wasRelative) {
        shift = Complex{differenceIn(deep.frameCentre.re, view.centre.re, scale.exponent),
                        differenceIn(deep.frameCentre.im, view.centre.im, scale.exponent)};
        factor = std::ldexp(1.0, deep.frameExponent - scale.exponent);
    } else {
        BigReal r(64), i(64);
        r.set(roundedCentre.re);
        i.set(roundedCentre.im);
        residue = Complex{differenceIn(view.centre.re, r, scale.exponent), differenceIn(view.centre.im, i, scale.exponent)};
    }
    for (const FractalPoint& p : f.escapedPoints) {
        Complex offset;
        if (wasRelative) {
            offset = Complex{p.c.re * factor + shift.re, p.c.im * factor + shift.im};
        } else {
            // Near the threshold the point and the centre are doubles within a factor of two: the
            // difference is exact.
            offset = Complex{std::ldexp(p.c.re - roundedCentre.re, -scale.exponent) - residue.re,
                             std::ldexp(p.c.im - roundedCentre.im, -scale.exponent) - residue.im};
        }
        const int32_t px = pixelOf(offset.re, mantissa, width);
        const int32_t py = pixelOf(offset.im, mantissa, height);
        if (px < 0 || py < 0) continue;
        uint8_t& flag = f.pointMap.at(px, py);
        if (flag != 0) continue;
        FractalPoint kept = p;
        kept.x = static_cast<int16_t>(px);
        kept.y = static_cast<int16_t>(py);
        kept.c = offset;
        f.keptPoints.push_back(kept);
        flag = 1;
    }
    deep.relative = true;
    deep.frameCentre = view.centre;
    deep.frameExponent = scale.exponent;
    deep.active = true;
    startReferences(deep.references, view);
    enableSkips(deep.references);
    deep.referenceIterationsLastStep = 0;
    deep.step = 0;
    deep.aheadFrom = 0;

    uint8_t* flag = f.pointMap.flags.data();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, ++flag) {
            if (*flag != 0) continue;
            deep.points.push(deepPointAt(view, x, y), view);
            *flag = 1;
        }
    }

    f.escapedPoints.clear();
    f.escapedPoints.reserve(pixels);
    Painter painter;
    platform::startDrawing(sprite);
    for (const FractalPoint& p : f.keptPoints) paintAndRecord(p, painter);
    platform::stopDrawing();
}

namespace {

void retireDeep(const DeepPoint& p, void*) { fractal.deep.retired.push_back(p); }

// What a chunk of points left for the merge: its escaped and retired points in their order, where
// its survivors end, and (velorine, polynom) the points whose move is left to the main thread.
struct ChunkResult {
    const DeepReferences* references = nullptr;  // read only, to record the escaped points
    std::vector<FractalPoint> escaped;  // as the program records them, made on the chunk's thread
    std::vector<DeepPoint> retired;
    size_t end = 0;
    int64_t moved = 0;   // moves made ahead
    bool swept = false;  // every point of the chunk went as far ahead as it could
    std::vector<size_t> deferred;  // their slots, in order
};
void collectEscaped(const DeepPoint& p, void* context) {
    ChunkResult& result = *static_cast<ChunkResult*>(context);
    result.escaped.push_back(recordOf(p, *result.references));
}
void collectRetired(const DeepPoint& p, void* context) { static_cast<ChunkResult*>(context)->retired.push_back(p); }

// Runs `work` on this thread and on up to one more thread a core (never more than `chunks` in
// all, nor than `most` where that is not 0), each taking chunks until none is left; returns when
// all are done.
template <typename Work>
void onEveryCore(size_t chunks, Work& work, unsigned most) {
    const unsigned cores = most > 0 ? most : std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min<size_t>(chunks, cores);
    std::vector<std::thread> pool;
    for (size_t i = 1; i < threads; ++i) {
        try {
            pool.emplace_back(std::ref(work));
        } catch (const std::system_error&) {
            break;  // the threads there are share the chunks
        }
    }
    work();
    for (std::thread& t : pool) t.join();
}

// Moves each chunk's survivors down behind the last one's, in the chunks' order, on another thread
// while `paint` runs on this one (where the step may use two); returns where they end.
template <typename Paint>
size_t mergeChunks(DeepRenderState& deep, const std::vector<ChunkResult>& results, size_t chunk, Paint&& paint) {
    size_t out = 0;
    std::vector<std::array<size_t, 3>> spans;  // from, to, count
    for (size_t c = 0; c < results.size(); ++c) {
        const size_t begin = c * chunk, count = results[c].end - begin;
        if (out != begin && count > 0) spans.push_back({begin, out, count});
        out += count;
    }
    auto move = [&deep, &spans] {
        for (const auto& [from, to, count] : spans) deep.points.moveRange(from, to, count);
    };
    std::thread mover;
    if (!spans.empty() && deep.threads != 1 && std::thread::hardware_concurrency() > 1) {
        try {
            mover = std::thread(move);
        } catch (const std::system_error&) {
        }
    }
    paint();
    if (mover.joinable()) {
        mover.join();
    } else {
        move();
    }
    return out;
}

// `body(c, begin, end)` for every chunk c of the n points, on every core (deep.threads of them when
// a test sets it), each chunk once.
template <typename Body>
void eachChunk(const DeepRenderState& deep, size_t n, size_t chunk, Body body) {
    const size_t chunks = (n + chunk - 1) / chunk;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) body(c, c * chunk, std::min(n, c * chunk + chunk));
    };
    onEveryCore(chunks, work, deep.threads);
}

// The pass over every point on every core: fixed chunks, each compacted in place, merged in their
// order (escaped points painted, survivors moved down) on this thread.
size_t parallelDeepPass(DeepRenderState& deep, Painter& painter, bool retire) {
    DeepPoints& points = deep.points;
    const size_t n = points.size(), chunk = std::max<size_t>(1, deep.chunk);
    const size_t chunks = (n + chunk - 1) / chunk;
    std::vector<ChunkResult> results(chunks);
    for (ChunkResult& r : results) r.references = &deep.references;
    eachChunk(deep, n, chunk, [&](size_t c, size_t begin, size_t end) {
        results[c].end = deepPassRange(points, begin, end, deep.references, fractal.escapeLimit, collectEscaped,
                                       retire ? collectRetired : nullptr, &results[c], deep.step);
    });
    return mergeChunks(deep, results, chunk, [&] {
        for (const ChunkResult& r : results) {
            for (const FractalPoint& p : r.escaped) paintAndRecord(p, painter);
            for (const DeepPoint& p : r.retired) deep.retired.push_back(p);
        }
    });
}

// The velorine and polynom pass on every core: the orbits first grown on this thread as far as the
// pass reads them, then fixed chunks that only read them, merged in their order; last, on this
// thread and in their order, the points whose move changes the orbits (a refused step: an orbit of
// a tile or a pixel found or built). Each point's move is the one-thread pass's, and so are the
// orbits it builds, in the same order.
size_t parallelFormulaPass(DeepRenderState& deep, Painter& painter) {
    DeepPoints& points = deep.points;
    DeepReferences& refs = deep.references;
    const size_t n = points.size(), chunk = std::max<size_t>(1, deep.chunk);
    extendOrbitsForPass(points, 0, n, refs, fractal.escapeLimit, deep.step);
    const size_t chunks = (n + chunk - 1) / chunk;
    std::vector<ChunkResult> results(chunks);
    for (ChunkResult& r : results) r.references = &deep.references;
    eachChunk(deep, n, chunk, [&](size_t c, size_t begin, size_t end) {
        results[c].end = deepPassShared(points, begin, end, refs, fractal.escapeLimit, collectEscaped, &results[c],
                                        deep.step, results[c].deferred);
    });
    std::vector<size_t> deferred;
    size_t out = 0;
    for (size_t c = 0; c < chunks; ++c) {
        for (const size_t slot : results[c].deferred) deferred.push_back(out + (slot - c * chunk));
        out += results[c].end - c * chunk;
    }
    mergeChunks(deep, results, chunk, [&] {
        for (const ChunkResult& r : results)
            for (const FractalPoint& p : r.escaped) paintAndRecord(p, painter);
    });
    deepPassDeferred(points, deferred, refs, fractal.escapeLimit);
    return out;
}

// Work ahead of the passes: every kAheadEvery-th frame spends what is left of kAheadBudget after
// its pass moving points on beyond it (deepQuadraticAhead), so that the passes to come find most
// of their points' moves made (without it, points that share their index all run in the same
// pass); at most kAheadReach counts beyond twice the pass, where the orbits reach. Not every frame:
// a sweep looks at every point, most of which cannot move yet.
constexpr auto kAheadBudget = std::chrono::milliseconds(8);
constexpr int32_t kAheadReach = 64;
constexpr int32_t kAheadEvery = 8;

bool worksAhead(const DeepReferences& refs) {
    return deepPassReadsOnly(refs.view.formula) && !refs.orbits.empty() && refs.orbits[0]->skips;
}

// The work ahead over fixed chunks on every core, until the deadline; retired points and survivors
// merged in the chunks' order.
void workAhead(DeepRenderState& deep, bool retire, std::chrono::steady_clock::time_point deadline) {
    DeepPoints& points = deep.points;
    const size_t n = points.size(), chunk = std::max<size_t>(1, deep.chunk);
    const size_t chunks = (n + chunk - 1) / chunk;
    const int32_t step = deep.step;
    const auto horizon = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{step} + kAheadReach, INT32_MAX / 2));
    std::vector<ChunkResult> results(chunks);
    for (ChunkResult& r : results) r.references = &deep.references;
    for (size_t c = 0; c < chunks; ++c) results[c].end = std::min(n, (c + 1) * chunk);
    eachChunk(deep, n, chunk, [&](size_t c, size_t begin, size_t end) {
        if (std::chrono::steady_clock::now() >= deadline) return;  // left as it is, not swept
        results[c].end = deepQuadraticAhead(points, begin, end, deep.references, fractal.escapeLimit,
                                            retire ? collectRetired : nullptr, &results[c], step, horizon, deadline,
                                            results[c].moved);
        results[c].swept = std::chrono::steady_clock::now() < deadline;
    });
    size_t out = 0;
    int64_t moved = 0;
    bool swept = true;
    for (size_t c = 0; c < chunks; ++c) {
        swept = swept && results[c].swept;
        for (const DeepPoint& p : results[c].retired) deep.retired.push_back(p);
        points.moveRange(c * chunk, out, results[c].end - c * chunk);
        out += results[c].end - c * chunk;
        moved += results[c].moved;
    }
    points.resize(out);
    // No point could move (all escaped, or at the horizon): none looks again for a while.
    if (swept && moved == 0 && out == n) deep.aheadFrom = deep.step + kAheadReach / 2;
}

}  // namespace

void stepDeepRender(int32_t sprite) {
    const auto started = std::chrono::steady_clock::now();
    DeepRenderState& deep = fractal.deep;
    // No point left: the orbits stay as they are.
    if (deep.points.size() == 0) {
        deep.referenceIterationsLastStep = 0;
        return;
    }
    // The orbits run ahead of the points: one value where no point skips runs; where they do, as
    // far as every run a point at this pass could choose (its index at most one above its count,
    // a run from it ending by twice the index, plus 2), and where points work ahead, as far as
    // the runs of those up to the horizon.
    DeepReferences& refs = deep.references;
    const bool ahead = worksAhead(refs);
    const size_t reach = ahead ? 2 * (2 * static_cast<size_t>(deep.step) + kAheadReach + 1) + 3
                               : 2 * static_cast<size_t>(deep.step) + 6;
    deep.referenceIterationsLastStep = refs.view.formula == DeepFormula::Velorine
                                           ? extendViewOrbits(refs)
                                           : extendViewOrbitsTo(refs, reach, INT32_MAX);
    Painter painter;
    platform::startDrawing(sprite);
    const bool retire = fractal.retireCycles;
    size_t left;
    if (deepPassReadsOnly(deep.references.view.formula) && deep.points.size() > deep.chunk) {
        left = parallelDeepPass(deep, painter, retire);
    } else if (deep.points.size() > deep.chunk) {
        left = parallelFormulaPass(deep, painter);
    } else {
        left = deepPassRange(deep.points, 0, deep.points.size(), deep.references, fractal.escapeLimit, onDeepEscape,
                             retire ? retireDeep : nullptr, &painter, deep.step);
    }
    platform::stopDrawing();
    deep.points.resize(left);
    if (ahead && left > 0 && deep.step % kAheadEvery == 0 && deep.step >= deep.aheadFrom) workAhead(deep, retire, started + kAheadBudget);
    deep.step += 1;
    // Orbits of tiles and pixels that no point follows any more are let go.
    releaseUnusedOrbits(deep.references, deep.points);
}

void leaveDeepRender() {
    DeepRenderState& deep = fractal.deep;
    deep.active = false;
    deep.points.clear();
    deep.retired.clear();
    if (!deep.relative) return;
    // c = frameCentre + offset x 2^E, to the nearest double.
    Complex rounded;
    roundCentre(deep.frameCentre, rounded);
    BigReal r(64), i(64);
    r.set(rounded.re);
    i.set(rounded.im);
    const double residueRe = differenceIn(deep.frameCentre.re, r, 0);
    const double residueIm = differenceIn(deep.frameCentre.im, i, 0);
    for (FractalPoint& p : fractal.escapedPoints) {
        p.c = Complex{rounded.re + (residueRe + std::ldexp(p.c.re, deep.frameExponent)),
                      rounded.im + (residueIm + std::ldexp(p.c.im, deep.frameExponent))};
    }
    deep.relative = false;
}

void panDeepView(double dx, double dy) {
    FractalState& f = fractal;
    settleDeepCentre();
    BigReal t(64);
    mpfr_set_d(t.get(), dx, MPFR_RNDN);
    mpfr_mul_2si(t.get(), t.get(), f.viewScaleExponent, MPFR_RNDN);
    mpfr_add(f.deepCentre.re.get(), f.deepCentre.re.get(), t.get(), MPFR_RNDN);
    mpfr_set_d(t.get(), dy, MPFR_RNDN);
    mpfr_mul_2si(t.get(), t.get(), f.viewScaleExponent, MPFR_RNDN);
    mpfr_add(f.deepCentre.im.get(), f.deepCentre.im.get(), t.get(), MPFR_RNDN);
    roundCentre(f.deepCentre, f.viewCentre);
}
