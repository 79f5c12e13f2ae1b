// Platform primitives, headless: plotting a whole 800 x 600 sprite pixel by pixel, and a plain
// frame of clear, full-screen display, 100 translucent 32-pixel quads and flip.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/platform.h"

namespace {

// Sprite numbers chosen by the caller: each is passed to createSprite first, and every later call
// names the sprite by it.
constexpr int kPicture = 1;
constexpr int kArt = 5;

// Runs before the timed loop; each benchmark pairs it with platform::shutdown() at its end, so the
// next one starts from a fresh init.
void startScreen() {
    platform::init(true);
    platform::openScreen(800, 600);
    platform::clearScreen(0);
}

void BM_PlotWholeSprite(benchmark::State& state) {
    startScreen();
    platform::createSprite(kPicture, 800, 600);
    // Added to every pixel's value, so each iteration writes a different picture from the one
    // before.
    uint32_t pass = 0;
    for (auto _ : state) {
        platform::startDrawing(kPicture);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) platform::plot(x, y, static_cast<uint32_t>(x * y) + pass);
        platform::stopDrawing();
        ++pass;
    }
    // Counts pixels, 480,000 an iteration, so the reported rate is pixels per second, with
    // startDrawing and stopDrawing included in the time.
    state.SetItemsProcessed(state.iterations() * 800 * 600);
    platform::shutdown();
}
BENCHMARK(BM_PlotWholeSprite)->Unit(benchmark::kMillisecond);

void BM_PlainFrame(benchmark::State& state) {
    startScreen();
    platform::createSprite(kPicture, 800, 600);
    platform::createSprite(kArt, 32, 32);
    platform::startDrawing(kArt);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) platform::plot(x, y, static_cast<uint32_t>(40 + 20 * x + 256 * (40 + 20 * y)));
    platform::stopDrawing();
    platform::makeQuad(kArt);
    platform::drawQuad(kArt, 0, 0, 128);  // the texture is made once, outside the timing
    for (auto _ : state) {
        platform::clearScreen(0);
        platform::displaySprite(kPicture, 0, 0);
        platform::beginQuads();
        // Positions step by (7, 5) up to (693, 495), within the 800 x 600 screen; neighbouring
        // quads overlap by 25 x 27 pixels, so most of the blending falls on earlier quads.
        for (int i = 0; i < 100; ++i)
            platform::drawQuad(kArt, static_cast<float>(i * 7), static_cast<float>(i * 5), 128);
        platform::endQuads();
        platform::flip();
    }
    platform::shutdown();
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond);

}  // namespace
