// The bilinear tables: building one per million reference values (time and memory), and the share
// of the applications that runs cover in views at depth (c = i, and a minibrot of period 404 at
// about 1e-302 with 50,000 steps), each point run on its own as --render runs it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "fractal/bilinear.h"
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

// The nucleus of a minibrot of period 404 and size about 6.4e-303 near c = i (Newton's method in
// 1,300 bits from i + 1e-150 (1 + i)).
const char* const kMinibrotRe =
    "1.3899039532943688805255654403147303442015562189973291806953867990344280181687594368377902101779359143574"
    "589367131213950009080427360859525225676145670744127537892273212022798135311628451673001569815342935188585"
    "047461839132165545097661569761843479701852987014927190321100892674721592869532713016123595346525997337538"
    "6951878721527749e-150";
const char* const kMinibrotIm =
    "0.9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
    "999999999999999999999999999999999999999999999998889801590169108043582208382785588440889939177200824126733"
    "824827057675371572720487925359371586722498201904446330337777423847798294960039580417313839498046297501851"
    "04881667521732382";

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
