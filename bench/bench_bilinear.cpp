// The bilinear tables: building one per million reference values (time and memory), and the share
// of the applications that runs cover in views at depth (c = i, and a minibrot of period 404 at
// about 1e-302 with 50,000 steps), each point run on its own as --render runs it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "fractal/bilinear.h"
#include "bench/minibrot404.h"
#include "tests/fractal/deep_truth.h"

namespace {

// A million values of an orbit that stays bounded without settling: c near the boundary of the
// main cardioid, where |2Z| stays near 1 and the radii neither vanish nor all stay large.
std::vector<Complex> longOrbit(size_t length) {
    const Complex c{-0.7499, 0.0061};
    std::vector<Complex> z(length);
    Complex v;
    for (size_t n = 0; n < length; ++n) {
        z[n] = v;
        v = Complex{v.re * v.re - v.im * v.im + c.re, 2.0 * v.re * v.im + c.im};
    }
    return z;
}

void BM_BilinearTablePerMillionValues(benchmark::State& state) {
    const std::vector<Complex> z = longOrbit(1000000);
    BilinearSettings settings;
    settings.cRadius = wideNormalised(1.0, -1000);
    size_t bytes = 0;
    for (auto _ : state) {
        BilinearTable table;
        table.reset(settings);
        table.extend(z.data(), z.size());
        bytes = table.bytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB_per_million_values"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BilinearTablePerMillionValues)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BilinearSkippedShare(benchmark::State& state) {
    const bool minibrot = state.range(0) == 1;
    const ViewSettings view =
        minibrot ? deeptruth::deepView("mandelbrot", deeptruth::centreOf(kMinibrotRe, kMinibrotIm, 1200), "2e-302")
                 : deeptruth::deepView("mandelbrot", deeptruth::centreOf("0", "1", 1200), "1e-300");
    const int steps = minibrot ? 50000 : 3000;
    double skipped = 0.0;
    DeepRunStats moves;
    for (auto _ : state) {
        moves = DeepRunStats{};
        const std::vector<int32_t> counts = deeptruth::aheadCounts(view, 80, 60, steps, &skipped, &moves);
        benchmark::DoNotOptimize(counts.data());
    }
    state.counters["skipped_share"] = skipped;
    state.counters["steps_per_point"] = static_cast<double>(moves.steps) / (80.0 * 60.0);
    state.counters["runs_per_point"] = static_cast<double>(moves.runs) / (80.0 * 60.0);
    state.SetLabel(minibrot ? "minibrot of period 404, 2e-302, 50,000 steps" : "c = i, 1e-300, 3,000 steps");
}
BENCHMARK(BM_BilinearSkippedShare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
