// Frame composition, headless: the whole composeFrame of the running program (picture, both tool
// windows with their skin and text, the status overlay, flip), after the picture has filled in a bit.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/app.h"
#include "app/compose.h"
#include "platform/platform.h"

static void BM_ComposeFrame(benchmark::State& state) {
    std::filesystem::current_path(FRAKTAL_SOURCE_DIR);
    platform::init(true);
    resetAll();
    startApplication();
    for (int i = 0; i < 20; ++i) runFrame();
    for (auto _ : state) composeFrame();
    resetAll();
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMillisecond);
