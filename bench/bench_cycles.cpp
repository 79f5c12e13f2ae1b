// The step far into a render, where the points inside the set are all that is left, and the step on
// a view with no inside at all, where the exact cycle test can only cost:
// - BM_StepAt/view/steps: 16 stepRender calls after `steps` steps of a render with reset at
//   800 x 600 (16, since the cycle test compares on one step in 16 and saves on powers of two),
//   headless; view 0 is the start view, view 1 the Julia set of k = 0.4 + 0.4i, dust (every point
//   escapes, none can cycle). Counters: the points still iterated ("live") and those found in a
//   cycle ("retired").
// The file builds against trees without the cycle test too (no retired points there), so that a
// build of an earlier commit can run the same cases beside this one.
#include <benchmark/benchmark.h>

#include "fractal/render.h"
#include "platform/platform.h"

namespace {

struct StepView {
    const char* formula;
    Complex k;
};
constexpr StepView kStepViews[] = {{"mandelbrot", {-0.76, -0.3375}}, {"julia", {0.4, 0.4}}};

template <class State>
size_t retiredCount(const State& f) {
    if constexpr (requires { f.retiredPoints; })
        return f.retiredPoints.size();
    else
        return 0;
}

void BM_StepAt(benchmark::State& state) {
    platform::init(true);
    const StepView& view = kStepViews[state.range(0)];
    resetFractalState();
    platform::seedRandom(7);
    randomizePalette();
    fractal.formulaName = view.formula;
    fractal.juliaConstant = view.k;
    startRenderOfView(true);
    for (int64_t i = 0; i < state.range(1); ++i) stepRender(fractal.fractalSprite);
    const FractalState snapshot = fractal;
    for (auto _ : state) {
        state.PauseTiming();
        fractal = snapshot;
        state.ResumeTiming();
        for (int i = 0; i < 16; ++i) stepRender(fractal.fractalSprite);
        benchmark::DoNotOptimize(fractal.activePoints.data());
    }
    state.counters["live"] = static_cast<double>(snapshot.activePoints.size());
    state.counters["retired"] = static_cast<double>(retiredCount(snapshot));
    resetFractalState();
}

}  // namespace

BENCHMARK(BM_StepAt)
    ->Args({0, 3})
    ->Args({0, 1000})
    ->Args({0, 5000})
    ->Args({0, 20000})
    ->Args({1, 3})
    ->Args({1, 10})
    ->Args({1, 40})
    ->Args({1, 120})
    ->Iterations(60)  // each one restores a 30 MB snapshot first
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
