// Deep views: the deep pass against the shallow one per point and step; the reference orbit's cost
// per step at 1e-300 and 1e-1000; --render of 800 x 600 at 1e-300 around c = i with 3,000 steps
// against the same picture computed pixel by pixel in MPFR (a sample of pixels, scaled to the
// whole picture); and the program's frame at depth against the start view's (headless). Timings
// are wall-clock: run on a quiet machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <vector>

#include "app/app.h"
#include "fractal/batchrender.h"
#include "fractal/formulas.h"
#include "platform/platform.h"
#include "bench/minibrot404.h"
#include "tests/fractal/deep_truth.h"

namespace {

// CPU time of this thread: the machine is shared, wall time is not the pass's.
double threadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

ViewSettings iView(const char* scale, long bits) {
    return deeptruth::deepView("mandelbrot", deeptruth::centreOf("0", "1", bits), scale);
}

long bitsOf(const char* scale) {
    WideScale s;
    readScale(scale, s);
    return precisionFor(s);
}

// The 64 x 64 points of a shallow view at scale 1e-6 around (re, im), fresh (z = c).
std::vector<FractalPoint> shallowGrid(double re, double im) {
    std::vector<FractalPoint> grid;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            FractalPoint p;
            p.x = static_cast<int16_t>(x);
            p.y = static_cast<int16_t>(y);
            p.c = viewMapping(x, y, 64, 64, re, im, 1e-6);
            p.z = p.c;
            grid.push_back(p);
        }
    return grid;
}

// Per point and step: 4,096 points of a 64 x 64 view around c = i, 40 steps from fresh points
// (none escapes that early at these scales). Shallow: the program's pass at a scale of 1e-6.
void BM_ShallowPassPerPointStep(benchmark::State& state) {
    const Formula* formula = findFormula("mandelbrot");
    const std::vector<FractalPoint> start = shallowGrid(0.0, 1.0);
    int64_t pointSteps = 0;
    double ns = 0;
    for (auto _ : state) {
        std::vector<FractalPoint> points = start;
        const double t0 = threadNs();
        size_t count = points.size();
        for (int step = 0; step < 40; ++step) {
            pointSteps += static_cast<int64_t>(count);
            count = formula->pass(points.data(), count, Complex{}, kEscapeLimit, PassMode::PaintAndIterate,
                                  [](const FractalPoint&, void*) {}, nullptr, nullptr);
        }
        ns += threadNs() - t0;
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["ns_per_point_step"] = ns / static_cast<double>(pointSteps);
}
BENCHMARK(BM_ShallowPassPerPointStep)->Unit(benchmark::kMillisecond);

// The deep pass over the points' arrays (range: depth, 30, 300 or 1000; 0 or 1: threads of the
// window's step not used, one thread).
void BM_DeepPassPerPointStep(benchmark::State& state) {
    const char* scale = state.range(0) == 30 ? "1e-30" : state.range(0) == 300 ? "1e-300" : "1e-1000";
    const ViewSettings view = iView(scale, bitsOf(scale));
    DeepReferences refs;
    startReferences(refs, deepViewOf(view.formula, view.deepCentre, WideScale{view.scale, view.scaleExponent},
                                     view.julia, 64, 64));
    extendOrbit(*refs.orbits[0], refs.view, 60);
    DeepPoints start;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) start.push(deepPointAt(refs.view, x, y), refs.view);
    int64_t pointSteps = 0;
    double ns = 0;
    for (auto _ : state) {
        DeepPoints points = start;
        const double t0 = threadNs();
        size_t count = points.size();
        for (int step = 0; step < 40; ++step) {
            pointSteps += static_cast<int64_t>(count);
            count = deepPassRange(points, 0, count, refs, kEscapeLimit, [](const DeepPoint&, void*) {}, nullptr, nullptr);
        }
        ns += threadNs() - t0;
        benchmark::DoNotOptimize(points.dr.data());
    }
    state.counters["ns_per_point_step"] = ns / static_cast<double>(pointSteps);
}
BENCHMARK(BM_DeepPassPerPointStep)->Arg(30)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// The velorine (range 0) and polynom (1) per point and step: 4,096 points of a 64 x 64 view around
// the truth's repelling fixed point of each (the 1e-300 view's centre), 40 steps from fresh
// points. Range 1: the depth, 0 for the shallow pass at 1e-6 (the program's pass in double), or
// 30, 300 or 1000. Range 2: 0 for the one-thread pass that moves each point alone (deepPassRange),
// 1 for the window's pass over one chunk (deepPassShared and deepPassDeferred), whose ordinary
// steps go in vectors. The orbits are computed before the clock starts.
ViewSettings repellingView(int64_t formula, const char* scale) {
    const char* wanted = formula == 0 ? "velorine around a repelling fixed point at 1e-300"
                                      : "polynom around its repelling fixed c at 1e-300";
    for (const deeptruth::FixtureView& f : deeptruth::readFixture(FRAKTAL_SOURCE_DIR "/tests/fractal/deep_truth_views.txt"))
        if (f.view.name == wanted) {
            const ViewSettings view = deeptruth::settingsOf(f.view);
            return deeptruth::deepView(view.formula, view.deepCentre, scale, view.julia);
        }
    return ViewSettings{};
}

void BM_FormulaPassPerPointStep(benchmark::State& state) {
    const int64_t depth = state.range(1);
    const char* scale = depth == 0 ? "1e-6" : depth == 30 ? "1e-30" : depth == 300 ? "1e-300" : "1e-1000";
    const ViewSettings view = repellingView(state.range(0), scale);
    if (view.formula.empty()) {
        state.SkipWithError("view not in the fixture");
        return;
    }
    int64_t pointSteps = 0;
    double ns = 0;
    if (depth == 0) {
        const Formula* formula = findFormula(view.formula);
        const std::vector<FractalPoint> start = shallowGrid(view.centre.re, view.centre.im);
        std::vector<FractalPoint> points;
        for (auto _ : state) {
            points = start;  // (into the same memory each time: no page faults in the next pass)
            const double t0 = threadNs();
            size_t count = points.size();
            for (int step = 0; step < 40; ++step) {
                pointSteps += static_cast<int64_t>(count);
                count = formula->pass(points.data(), count, view.julia, kEscapeLimit, PassMode::PaintAndIterate,
                                      [](const FractalPoint&, void*) {}, nullptr, nullptr);
            }
            ns += threadNs() - t0;
            benchmark::DoNotOptimize(points.data());
        }
        state.counters["ns_per_point_step"] = ns / static_cast<double>(pointSteps);
        return;
    }
    DeepReferences refs;
    startReferences(refs, deepViewOf(view.formula, view.deepCentre, WideScale{view.scale, view.scaleExponent},
                                     view.julia, 64, 64));
    for (size_t i = 0; i < refs.orbits.size(); ++i) extendOrbit(*refs.orbits[i], refs.view, 60);
    DeepPoints start;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) start.push(deepPointAt(refs.view, x, y), refs.view);
    const bool shared = state.range(2) == 1;
    std::vector<size_t> deferred;
    DeepPoints points;
    for (auto _ : state) {
        points = start;
        const double t0 = threadNs();
        size_t count = points.size();
        for (int step = 0; step < 40; ++step) {
            pointSteps += static_cast<int64_t>(count);
            if (shared) {
                deferred.clear();
                count = deepPassShared(points, 0, count, refs, kEscapeLimit, [](const DeepPoint&, void*) {}, nullptr,
                                       step, deferred);
                deepPassDeferred(points, deferred, refs, kEscapeLimit);
            } else {
                count = deepPassRange(points, 0, count, refs, kEscapeLimit, [](const DeepPoint&, void*) {}, nullptr,
                                      nullptr, step);
            }
        }
        ns += threadNs() - t0;
        benchmark::DoNotOptimize(points.dr.data());
    }
    state.counters["ns_per_point_step"] = ns / static_cast<double>(pointSteps);
}
BENCHMARK(BM_FormulaPassPerPointStep)
    ->ArgsProduct({{0, 1}, {0}, {0}})
    ->ArgsProduct({{0, 1}, {30, 300, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The same points over a whole render's range of steps: from the first until every point has
// escaped (about 80, 800 and 2,700 steps at the three depths; the escapes themselves included),
// so that the steps where the points change their form weigh as much as they do in a render. As in
// a render, points in an exact cycle retire (the pixel at c = i itself).
void BM_DeepPassWholeRange(benchmark::State& state) {
    const char* scale = state.range(0) == 30 ? "1e-30" : state.range(0) == 300 ? "1e-300" : "1e-1000";
    const ViewSettings view = iView(scale, bitsOf(scale));
    DeepReferences refs;
    startReferences(refs, deepViewOf(view.formula, view.deepCentre, WideScale{view.scale, view.scaleExponent},
                                     view.julia, 64, 64));
    constexpr int kSteps = 4000;
    extendOrbit(*refs.orbits[0], refs.view, kSteps + 2);
    DeepPoints start;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) start.push(deepPointAt(refs.view, x, y), refs.view);
    int64_t pointSteps = 0;
    double ns = 0;
    int steps = 0;
    for (auto _ : state) {
        DeepPoints points = start;
        const double t0 = threadNs();
        size_t count = points.size();
        for (steps = 0; steps < kSteps && count > 0; ++steps) {
            pointSteps += static_cast<int64_t>(count);
            count = deepPassRange(points, 0, count, refs, kEscapeLimit, [](const DeepPoint&, void*) {},
                                  [](const DeepPoint&, void*) {}, nullptr);
        }
        ns += threadNs() - t0;
        benchmark::DoNotOptimize(points.dr.data());
    }
    state.counters["ns_per_point_step"] = ns / static_cast<double>(pointSteps);
    state.counters["steps"] = steps;
}
BENCHMARK(BM_DeepPassWholeRange)->Arg(30)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// One value of the view's reference orbit, as every step computes it (range: depth, formula).
void BM_ReferenceOrbitPerStep(benchmark::State& state) {
    const char* scale = state.range(0) == 300 ? "1e-300" : "1e-1000";
    const char* formula = state.range(1) == 0 ? "mandelbrot" : "velorine";
    const long bits = bitsOf(scale);
    // Centres with digits to the last bit: an orbit of c = i holds small exact numbers only.
    const ViewSettings view =
        state.range(1) == 0 ? deeptruth::deepView(formula,
                                                  deeptruth::centreOf("-1.754877666246692760049508896358528691894606617"
                                                                      "7727931439892839706460806551280810907382270928"
                                                                      "422503036",
                                                                      "0", bits),
                                                  scale)
                            : deeptruth::deepView(formula,
                                                  deeptruth::velorineFixedPoint(Complex{-0.671184539, 0.46249463},
                                                                                Complex{-0.76, -0.3375}, bits),
                                                  scale);
    DeepReferences refs;
    startReferences(refs, deepViewOf(view.formula, view.deepCentre, WideScale{view.scale, view.scaleExponent},
                                     view.julia, 64, 64));
    for (auto _ : state) {
        if (extendViewOrbits(refs) == 0) state.SkipWithError("the orbit ended");
    }
    state.SetLabel(std::string(formula) + " at " + scale + ", " + std::to_string(bits) + " bits");
}
BENCHMARK(BM_ReferenceOrbitPerStep)->Args({300, 0})->Args({1000, 0})->Args({300, 1})->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

// --render 800 x 600 at 1e-300 around c = i, 3,000 steps, on every core.
void BM_RenderDeep800x600(benchmark::State& state) {
    BatchRender job;
    job.view = iView("1e-300", bitsOf("1e-300"));
    job.width = 800;
    job.height = 600;
    job.steps = 3000;
    for (auto _ : state) {
        // the picture's rows are taken and dropped: the render alone is measured
        const BatchStatus status = renderBatch(job, [](const uint8_t*, int32_t) { return true; });
        if (status != BatchStatus::Done) state.SkipWithError("not rendered");
    }
}
BENCHMARK(BM_RenderDeep800x600)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same picture pixel by pixel in MPFR: 48 pixels spread over it, one thread; the counter is
// the whole picture's time on one core, scaled from the sample.
void BM_RenderDeepInMpfrSample(benchmark::State& state) {
    const ViewSettings view = iView("1e-300", bitsOf("1e-300"));
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // an 8 x 6 picture of the same scale: pixels 100 apart in the 800 x 600 one
        ViewSettings sample = view;
        const std::vector<int32_t> counts = deeptruth::truthCounts(sample, 8, 6, 3000);
        benchmark::DoNotOptimize(counts.data());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["whole_picture_s"] = seconds * (800.0 * 600.0) / 48.0;
}
BENCHMARK(BM_RenderDeepInMpfrSample)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Frames of the headless program: the start view against c = i at 1e-300 (range), 200 frames
// after 30 of a render.
void BM_FramesAtDepth(benchmark::State& state) {
    std::filesystem::current_path(FRAKTAL_SOURCE_DIR);
    if (!platform::init(true)) {
        state.SkipWithError("no headless platform");
        return;
    }
    double perFrame = 0;
    for (auto _ : state) {
        resetAll();
        if (state.range(0) != 0) setStartPlace(iView("1e-300", bitsOf("1e-300")));
        startApplication();
        for (int i = 0; i < 30; ++i) runFrame();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) runFrame();
        perFrame = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 200.0;
    }
    state.counters["ms_per_frame"] = perFrame;
    state.counters["fps"] = 1000.0 / perFrame;
    state.SetLabel(state.range(0) != 0 ? "c = i at 1e-300" : "start view");
    platform::shutdown();
}
BENCHMARK(BM_FramesAtDepth)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The window at c = i, 1e-300 (every pixel escapes between 799 and 831 steps, one step a frame), and
// at the minibrot of period 404 at 2e-302: wall time from the start to the first painted pixel and
// to half the picture, headless, and the longest frame on the way.
void BM_DeepWindowFirstPixels(benchmark::State& state) {
    std::filesystem::current_path(FRAKTAL_SOURCE_DIR);
    if (!platform::init(true)) {
        state.SkipWithError("no headless platform");
        return;
    }
    const bool minibrot = state.range(0) == 1;
    double first = 0, half = 0, longest = 0, longestCpu = 0;
    int frames = 0;
    auto processCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    };
    for (auto _ : state) {
        resetAll();
        setStartPlace(minibrot ? deeptruth::deepView("mandelbrot",
                                                     deeptruth::centreOf(kMinibrotRe, kMinibrotIm, bitsOf("2e-302")),
                                                     "2e-302")
                               : iView("1e-300", bitsOf("1e-300")));
        const auto t0 = std::chrono::steady_clock::now();
        startApplication();
        const size_t pixels = static_cast<size_t>(fractal.viewWidth) * static_cast<size_t>(fractal.viewHeight);
        first = half = longest = longestCpu = 0;
        for (frames = 0; frames < 50000 && half == 0; ++frames) {
            const auto f0 = std::chrono::steady_clock::now();
            const double c0 = processCpu();
            runFrame();
            const double c1 = processCpu();
            const auto f1 = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(f1 - f0).count());
            longestCpu = std::max(longestCpu, c1 - c0);
            const double s = std::chrono::duration<double>(f1 - t0).count();
            if (first == 0 && !fractal.escapedPoints.empty()) first = s;
            if (fractal.escapedPoints.size() * 2 >= pixels) half = s;
        }
    }
    state.counters["first_pixel_s"] = first;
    state.counters["half_picture_s"] = half;
    state.counters["frames"] = frames;
    state.counters["longest_frame_ms"] = longest;
    state.counters["longest_frame_cpu_ms"] = longestCpu;  // on every core together
    state.SetLabel(minibrot ? "minibrot of period 404 at 2e-302" : "c = i at 1e-300");
    platform::shutdown();
}
BENCHMARK(BM_DeepWindowFirstPixels)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Inside the minibrot of period 3 at 1e-600 (every pixel inside it): frames per second once every
// point has retired, and the frames that took.
void BM_FramesInsideAMinibrot(benchmark::State& state) {
    std::filesystem::current_path(FRAKTAL_SOURCE_DIR);
    if (!platform::init(true)) {
        state.SkipWithError("no headless platform");
        return;
    }
    const char* nucleus = "-1.7548776662466927600495088963585286918946066177727931439892839706460806551280810907382270928422503036";
    double perFrame = 0;
    int frames = 0;
    for (auto _ : state) {
        resetAll();
        setStartPlace(deeptruth::deepView("mandelbrot", deeptruth::centreOf(nucleus, "0", bitsOf("1e-600")), "1e-600"));
        startApplication();
        for (frames = 0; frames < 5000 && (fractal.deep.points.size() > 0 || frames < 30); ++frames) runFrame();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) runFrame();
        perFrame = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 200.0;
    }
    state.counters["frames_until_all_retired"] = frames;
    state.counters["points_left"] = static_cast<double>(fractal.deep.points.size());
    state.counters["fps"] = 1000.0 / perFrame;
    platform::shutdown();
}
BENCHMARK(BM_FramesInsideAMinibrot)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The window at a deep velorine (0) or polynom (1) view whose centre escapes before most of its
// pixels (the truth's views at preimages of the critical points, 1e-300): the slowest frame, the
// frame's share spent on the orbits (the view's and any of tiles or pixels, thread CPU time), and
// the tile and pixel orbits built, until every pixel is painted or 3,000 frames.
void BM_DeepWindowEscapingCentre(benchmark::State& state) {
    std::filesystem::current_path(FRAKTAL_SOURCE_DIR);
    if (!platform::init(true)) {
        state.SkipWithError("no headless platform");
        return;
    }
    const char* wanted = state.range(0) == 0 ? "view velorine at a preimage of its critical point 1.3103 at 1e-300"
                                             : "view polynom at a preimage of its critical point at 1e-300";
    ViewSettings view;
    for (const deeptruth::FixtureView& f : deeptruth::readFixture("tests/fractal/deep_truth_views.txt"))
        if ("view " + f.view.name == wanted) view = deeptruth::settingsOf(f.view);
    if (view.formula.empty()) {
        state.SkipWithError("view not in the fixture");
        return;
    }
    double slowest = 0, slowestCpu = 0, wall = 0, mainCpu = 0, allCpu = 0;
    int frames = 0;
    int64_t orbits = 0, mostInAFrame = 0;
    for (auto _ : state) {
        resetAll();
        setStartPlace(view);
        startApplication();
        const size_t pixels = static_cast<size_t>(fractal.viewWidth) * static_cast<size_t>(fractal.viewHeight);
        slowest = slowestCpu = 0;
        orbits = mostInAFrame = 0;
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = threadNs();
        timespec p0{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
        for (frames = 0; frames < 3000 && fractal.escapedPoints.size() < pixels; ++frames) {
            const int64_t before = fractal.deep.references.extraOrbitsBuilt;
            const auto t0 = std::chrono::steady_clock::now();
            const double c0 = threadNs();
            runFrame();
            slowestCpu = std::max(slowestCpu, (threadNs() - c0) / 1e6);
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            const int64_t built = fractal.deep.references.extraOrbitsBuilt - before;
            orbits += std::max<int64_t>(built, 0);
            mostInAFrame = std::max(mostInAFrame, built);
        }
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        mainCpu = (threadNs() - startCpu) / 1e9;
        timespec p1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
        allCpu = static_cast<double>(p1.tv_sec - p0.tv_sec) + static_cast<double>(p1.tv_nsec - p0.tv_nsec) * 1e-9;
    }
    state.counters["frames"] = frames;
    state.counters["fps"] = frames / wall;
    state.counters["main_thread_cpu_s"] = mainCpu;
    state.counters["process_cpu_s"] = allCpu;
    state.counters["slowest_frame_ms"] = slowest;
    state.counters["slowest_frame_cpu_ms"] = slowestCpu;
    state.counters["tile_orbits"] = static_cast<double>(orbits);
    state.counters["most_tile_orbits_in_a_frame"] = static_cast<double>(mostInAFrame);
    platform::shutdown();
}
BENCHMARK(BM_DeepWindowEscapingCentre)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
