// The windowless render (--render) against the program's own way to the same picture, at the start
// view, 800 x 600, with the start palette drawn from a fixed seed:
// - BM_BatchRender/steps/threads: renderBatch on 1 thread and on every core (threads 0);
// - BM_SteppedRender/steps: a render with reset and that many stepRender calls, headless (the steps
//   alone, as fast as the program could ever reach the same picture);
// - BM_ProgramFrames/steps: that many whole headless frames of the running program (start-up, tool
//   windows, composition and overlay included; no presenting).
// Wall time (UseRealTime), since the batch runs on several threads; each is run few times, so read
// medians of --benchmark_repetitions on a quiet machine. "process_cpu_ms" is the CPU time of every
// thread of the process together: on a busy machine, where the wall time of several threads says
// little, it shows whether sharing the work added any (the work divides over free cores in runs
// of a few hundred microseconds).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include "fractal/batchrender.h"
#include "app/app.h"
#include "platform/picturefile.h"
#include "platform/platform.h"

namespace {

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::vector<PaletteColour> startPalette() {
    resetFractalState();
    platform::seedRandom(7);
    randomizePalette();
    std::vector<PaletteColour> palette = fractal.palette;
    resetFractalState();
    return palette;
}

void BM_BatchRender(benchmark::State& state) {
    BatchRender job;
    job.view = viewOf(FractalState{});
    job.view.palette = startPalette();
    job.steps = static_cast<int32_t>(state.range(0));
    job.threads = static_cast<unsigned>(state.range(1));
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuMs();
        // Into a BMP in memory, as the render wrote before it streamed to the file.
        platform::MemorySink memory;
        const auto encoder = platform::startPicture(platform::PictureFormat::Bmp, memory, job.width, job.height);
        const BatchStatus status =
            renderBatch(job, [&](const uint8_t* rgb, int32_t rows) { return encoder->writeRows(rgb, rows); });
        cpu += processCpuMs() - before;
        if (status != BatchStatus::Done) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(memory.bytes.data());
    }
    state.counters["process_cpu_ms"] = cpu / static_cast<double>(state.iterations());
    state.counters["threads"] =
        job.threads != 0 ? job.threads : std::max(1u, std::thread::hardware_concurrency());
}

void BM_SteppedRender(benchmark::State& state) {
    if (!platform::isHeadless()) platform::init(true);
    const auto steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        resetFractalState();
        app = AppState{};
        fractal.palette = startPalette();
        platform::createSprite(fractal.fractalSprite, app.screenWidth, app.screenHeight);
        startRenderOfView(true);
        for (int i = 0; i < steps; ++i) stepRender(fractal.fractalSprite);
        benchmark::DoNotOptimize(fractal.activePoints.data());
    }
    resetFractalState();
}

void BM_ProgramFrames(benchmark::State& state) {
    std::filesystem::current_path(FRAKTAL_SOURCE_DIR);
    if (!platform::isHeadless()) platform::init(true);
    const auto steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        resetAll();
        platform::seedRandom(7);
        startApplication();
        for (int i = 0; i < steps; ++i) runFrame();
        if (fractal.iterationCount != steps) state.SkipWithError("a frame did not step");
    }
    resetAll();
}

}  // namespace

BENCHMARK(BM_BatchRender)
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({20000, 1})
    ->Args({20000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_SteppedRender)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ProgramFrames)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
