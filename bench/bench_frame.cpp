// The frame of the running program by phase, at the start view with both tool windows and the
// overlay, over 200 frames after the argument's number of frames of a render (30: points still
// escaping by the hundred each frame; 1500: the steady state after the first second, a few a
// frame): the toolkit, the step, the picture (with the black around it), the quad phase, the
// overlay text and the flip, each timed around the program's own call and reported as the median
// over the frames (counters, in milliseconds). The picture, quad and overlay phases record what is
// drawn; the flip draws what differs from the frame before and presents it. BM_FramePhases runs
// headless; BM_FramePhasesWindowed opens the real window and needs a display (bench/compare_fps.sh
// runs it under Xvfb). Timing is wall-clock: run on a quiet machine, or compare alternately.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fractal/render.h"
#include "app/app.h"
#include "app/compose.h"
#include "app/hotkeys.h"
#include "platform/platform.h"
#include "toolkit/manager.h"
#include "app/toolwindows.h"

namespace {

double now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

enum Phase { Toolkit, Step, Picture, Quads, Overlay, Flip, Frame, PhaseCount };
constexpr const char* kPhaseNames[PhaseCount] = {"toolkit", "step", "picture", "quads", "overlay", "flip", "frame"};

void runPhases(benchmark::State& state, bool windowed) {
    std::filesystem::current_path(FRAKTAL_SOURCE_DIR);
    if (!platform::init(!windowed)) {
        state.SkipWithError("no display");
        return;
    }
    std::array<std::vector<double>, PhaseCount> samples;
    for (auto _ : state) {
        resetAll();
        startApplication();
        for (int64_t i = 0; i < state.range(0); ++i) {
            while (platform::pollEvent() != platform::WindowEvent::None) {}
            runFrame();
        }
        for (int i = 0; i < 200; ++i) {
            while (platform::pollEvent() != platform::WindowEvent::None) {}
            // runFrame's own order, each call timed.
            const double t0 = now();
            updateToolkit();
            navigateActions();
            fraktalsActions();
            const double t1 = now();
            stepRender(fractal.fractalSprite);
            handleHotKeys();
            const double t2 = now();
            composePicture();
            const double t3 = now();
            composeWindows();
            const double t4 = now();
            composeOverlay();
            const double t5 = now();
            platform::flip();
            const double t6 = now();
            countFrames();
            samples[Toolkit].push_back(t1 - t0);
            samples[Step].push_back(t2 - t1);
            samples[Picture].push_back(t3 - t2);
            samples[Quads].push_back(t4 - t3);
            samples[Overlay].push_back(t5 - t4);
            samples[Flip].push_back(t6 - t5);
            samples[Frame].push_back(now() - t0);
        }
    }
    for (int p = 0; p < PhaseCount; ++p) state.counters[kPhaseNames[p]] = median(samples[p]);
    resetAll();
    platform::shutdown();
}

void BM_FramePhases(benchmark::State& state) { runPhases(state, false); }
void BM_FramePhasesWindowed(benchmark::State& state) { runPhases(state, true); }

BENCHMARK(BM_FramePhases)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(30)->Arg(1500)->Arg(5000);
BENCHMARK(BM_FramePhasesWindowed)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(30)->Arg(1500)->Arg(5000);

}  // namespace
