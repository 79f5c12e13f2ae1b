// Benchmarks of the renderer's step over the start view (800 x 600, 480,000 points) against two
// baselines on the same points: a plain loop over 48-byte records and a vectorisable
// structure-of-arrays loop, both doing the step's arithmetic (escape test, z <- z^2 + c, count, |z|^2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fractal/render.h"
#include "app/app.h"
#include "platform/platform.h"

namespace {

void ensurePlatform() {
    if (!platform::isHeadless()) platform::init(true);
}

// The renderer's state just before step `step` of a render of the start view.
struct Snapshot {
    std::vector<FractalPoint> active;
    size_t escaped = 0;
    int32_t iterationCount = 0;
};

Snapshot prepare(int step) {
    ensurePlatform();
    resetFractalState();
    app = AppState{};
    platform::seedRandom(7);
    randomizePalette();
    platform::createSprite(fractal.fractalSprite, app.screenWidth, app.screenHeight);
    startRenderOfView(true);
    for (int i = 1; i < step; ++i) stepRender(fractal.fractalSprite);
    return Snapshot{fractal.activePoints, fractal.escapedPoints.size(), fractal.iterationCount};
}

void restore(const Snapshot& s) {
    fractal.activePoints.assign(s.active.begin(), s.active.end());  // within the reserved capacity
    fractal.escapedPoints.resize(s.escaped);
    fractal.iterationCount = s.iterationCount;
}

void BM_StepRender(benchmark::State& state) {
    const Snapshot snap = prepare(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        restore(snap);
        state.ResumeTiming();
        stepRender(fractal.fractalSprite);
        benchmark::DoNotOptimize(fractal.activePoints.data());
    }
    state.counters["points"] = static_cast<double>(snap.active.size());
    state.counters["escaping"] = static_cast<double>(snap.active.size() - fractal.activePoints.size());
    resetFractalState();
}

struct Record {  // the same 48 bytes as a point, as a plain record
    int16_t x, y;
    int32_t iterations;
    double cre, cim, zre, zim;
    double squaredMagnitude;
};
static_assert(sizeof(Record) == 48 && sizeof(FractalPoint) == 48);

void BM_PlainAoSLoop(benchmark::State& state) {
    const Snapshot snap = prepare(static_cast<int>(state.range(0)));
    std::vector<Record> start;
    for (const FractalPoint& p : snap.active)
        start.push_back(Record{p.x, p.y, p.iterations, p.c.re, p.c.im, p.z.re, p.z.im, p.squaredMagnitude});
    std::vector<Record> records = start;
    const double limit = fractal.escapeLimit;
    for (auto _ : state) {
        state.PauseTiming();
        records.assign(start.begin(), start.end());
        state.ResumeTiming();
        for (Record& r : records) {
            if (!(r.squaredMagnitude <= limit)) continue;
            const double re = r.zre * r.zre - r.zim * r.zim + r.cre;
            const double im = r.zre * r.zim + r.zim * r.zre + r.cim;
            r.zre = re;
            r.zim = im;
            r.iterations += 1;
            r.squaredMagnitude = re * re + im * im;
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    state.counters["points"] = static_cast<double>(records.size());
    resetFractalState();
}

struct Columns {
    std::vector<double> cre, cim, zre, zim, squaredMagnitude;
    std::vector<double> iterations;  // a double lane like the rest, so the loop vectorises whole
};

void BM_SoALoop(benchmark::State& state) {
    const Snapshot snap = prepare(static_cast<int>(state.range(0)));
    Columns start;
    for (const FractalPoint& p : snap.active) {
        start.cre.push_back(p.c.re);
        start.cim.push_back(p.c.im);
        start.zre.push_back(p.z.re);
        start.zim.push_back(p.z.im);
        start.squaredMagnitude.push_back(p.squaredMagnitude);
        start.iterations.push_back(p.iterations);
    }
    Columns col = start;
    const double limit = fractal.escapeLimit;
    const size_t n = snap.active.size();
    for (auto _ : state) {
        state.PauseTiming();
        col.zre = start.zre;
        col.zim = start.zim;
        col.squaredMagnitude = start.squaredMagnitude;
        col.iterations = start.iterations;
        state.ResumeTiming();
        const double* __restrict cre = col.cre.data();
        const double* __restrict cim = col.cim.data();
        double* __restrict zre = col.zre.data();
        double* __restrict zim = col.zim.data();
        double* __restrict mag = col.squaredMagnitude.data();
        double* __restrict its = col.iterations.data();
        // Branch-free, so that it vectorises with plain SSE2: w is 1 for a live point and 0 for an
        // escaped one, and x + w * (y - x) moves x to y only for live points. (A ternary, or
        // y * w + x * (1 - w), is folded back into a branch by the compiler; an integer counter
        // beside the double lanes defeats the vectoriser, hence the double column.) The blend can
        // differ from y in the last bit: this loop measures throughput, not results.
        for (size_t i = 0; i < n; ++i) {
            const double zr = zre[i], zi = zim[i], m = mag[i];
            const double w = m <= limit ? 1.0 : 0.0;
            const double re = zr * zr - zi * zi + cre[i];
            const double im = zr * zi + zi * zr + cim[i];
            zre[i] = zr + w * (re - zr);
            zim[i] = zi + w * (im - zi);
            mag[i] = m + w * (re * re + im * im - m);
            its[i] += w;
        }
        benchmark::DoNotOptimize(zre);
        benchmark::ClobberMemory();
    }
    state.counters["points"] = static_cast<double>(n);
    resetFractalState();
}

// Step 1: all 480,000 points iterate and none escapes. Step 2: 480,000 points, those that escaped
// on the first application are painted and removed. Step 30: the steady set that remains later.
BENCHMARK(BM_StepRender)->Arg(1)->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAoSLoop)->Arg(1)->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoALoop)->Arg(1)->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
